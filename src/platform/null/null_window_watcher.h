#pragma once

#include "platform/window_watcher.h"

class NullWindowSystem;

// Watches windows of the in-memory desktop: a test reports their drawing with draw(). The
// whole frame counts as the application's own area.
class NullWindowWatcher : public WindowWatcher {
    Q_OBJECT

public:
    explicit NullWindowWatcher(NullWindowSystem &windows, QObject *parent = nullptr);

    void watch(WId target) override;
    void stop() override;

    // Reports a drawing when the window is watched; a window gone reports its close.
    void draw(const QRect &area);
    WId target() const { return m_target; }

private:
    NullWindowSystem &m_windows;
    WId m_target = 0;
};
