#pragma once

#include "platform/window_system.h"

// EnumWindows with the filters of the window list. A Qt window cannot carry a window class of
// our choosing (Qt registers its own), so setWindowClass() marks the window with a property
// named after the class, and findWindow() looks for either.
class Win32WindowSystem : public WindowSystem {
public:
    QList<TopLevelWindow> topLevelWindows() override;
    WId findWindow(const QString &className, const QString &title) override;
    std::optional<QRect> frameRect(WId window) override;
    bool isMinimized(WId window) override;
    bool activateWindow(WId window) override;
    bool setWindowClass(WId window, const QString &className) override;
    bool setWindowShape(WId window, const QRegion &region) override;
    using WindowSystem::activateWindow;

    // The name of the property that setWindowClass() sets.
    static QString classPropertyName(const QString &className);
};
