#pragma once

#include "platform/window_follower.h"

#include <memory>

// Follows from a thread of its own: the target's WinEvents (and, where the system sends none,
// a check of its rectangle ten times a second) move our window with SetWindowPos. The move is
// posted to the thread that owns our window (SWP_ASYNCWINDOWPOS), so the follower never waits
// for it; Windows makes every window's thread carry out its own moves.
class Win32WindowFollower : public WindowFollower {
    Q_OBJECT

public:
    explicit Win32WindowFollower(QObject *parent = nullptr);
    ~Win32WindowFollower() override;

    void follow(WId target, WId own, QRect placement) override;
    void restack() override;
    void stop() override;

    static constexpr int kCheckIntervalMs = 100;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
