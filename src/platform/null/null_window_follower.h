#pragma once

#include "platform/window_follower.h"

class NullWindowSystem;

// Follows windows of the in-memory desktop: reports the target's state when following starts
// and again whenever a test calls refresh() after changing the desktop.
class NullWindowFollower : public WindowFollower {
    Q_OBJECT

public:
    explicit NullWindowFollower(NullWindowSystem &windows, QObject *parent = nullptr);

    void follow(WId target, WId own, QRect placement) override;
    void restack() override {}
    void stop() override;

    void refresh();

private:
    NullWindowSystem &m_windows;
    WId m_target = 0;
};
