#pragma once

#include "platform/window_system.h"

#include <QImage>

#include <mutex>
#include <optional>

// A window of the in-memory desktop.
struct NullWindow {
    QString className;
    QString title;
    QRect frame;
    QImage image; // what a capture of it gives
    bool minimized = false;
    bool listed = true; // false: hidden, owned or on another desktop
};

// An in-memory desktop: the fallback without a windowing system (empty), and a test double
// that tests fill with windows. Every call is serialised, so a capture on a worker may read
// it while the test changes it.
class NullWindowSystem : public WindowSystem {
public:
    // Adds the window on top of the others and answers its handle.
    WId addWindow(const NullWindow &window);
    void removeWindow(WId window);
    // Valid until the desktop changes: for the thread that changes it.
    const NullWindow *window(WId window) const;
    // A copy, for any thread.
    std::optional<NullWindow> windowCopy(WId window) const;
    WId activeWindow() const;

    QList<TopLevelWindow> topLevelWindows() override;
    WId findWindow(const QString &className, const QString &title) override;
    std::optional<QRect> frameRect(WId window) override;
    bool isMinimized(WId window) override;
    bool activateWindow(WId window) override;
    bool setWindowClass(WId window, const QString &className) override;
    bool setWindowShape(WId window, const QRegion &region) override;
    using WindowSystem::activateWindow;

private:
    NullWindow *find(WId window);
    const NullWindow *findLocked(WId window) const;

    mutable std::mutex m_mutex;
    QList<std::pair<WId, NullWindow>> m_windows; // top first
    WId m_nextHandle = 1;
    WId m_active = 0;
};
