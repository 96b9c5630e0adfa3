#pragma once

#include "platform/window_system.h"

#include <memory>

class X11Context;

// Window list and activation through EWMH and ICCCM properties.
class X11WindowSystem : public WindowSystem {
public:
    explicit X11WindowSystem(std::shared_ptr<X11Context> context);

    QList<TopLevelWindow> topLevelWindows() override;
    WId findWindow(const QString &className, const QString &title) override;
    std::optional<QRect> frameRect(WId window) override;
    bool isMinimized(WId window) override;
    bool activateWindow(WId window) override;
    bool setWindowClass(WId window, const QString &className) override;
    bool setWindowShape(WId window, const QRegion &region) override;
    using WindowSystem::activateWindow;

private:
    struct Facts;

    // Managed client windows from the top of the stacking order down.
    QList<quint32> clientsFromTop() const;
    QList<Facts> facts(const QList<quint32> &windows) const;

    std::shared_ptr<X11Context> m_context;
};
