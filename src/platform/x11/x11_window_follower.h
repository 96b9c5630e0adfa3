#pragma once

#include "platform/window_follower.h"

#include <memory>

// Follows on a connection and a thread of its own: the window manager's ConfigureNotify for
// the target's frame is answered by moving our window from that thread, whatever the
// interface thread is busy with. Qt learns our window's new place from its own
// ConfigureNotify, as it does when a window manager moves a window.
class X11WindowFollower : public WindowFollower {
    Q_OBJECT

public:
    explicit X11WindowFollower(QObject *parent = nullptr);
    ~X11WindowFollower() override;

    void follow(WId target, WId own, QRect placement) override;
    void restack() override;
    void stop() override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
