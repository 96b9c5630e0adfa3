#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QWindow>

// Keeps a top-level window of ours (the overlay) on another application's window: moves it
// with the target's frame as soon as the window manager has moved the frame, keeps it
// directly above the frame in the stacking order (so whatever covers the target covers it
// too), and reports when the target is hidden, shown again or closed.
//
// The moves are made off the interface thread: a busy interface never lets the overlay lag.
// The signals may be emitted on a thread of the follower's own: connect them to receivers
// that live on another thread (queued), never directly.
class WindowFollower : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~WindowFollower() override;

    // Follows target (the application's window, as the window list names it) with own, which
    // is kept at placement relative to the top-left of the target's frame (device pixels),
    // cut at the frame's edges: own is moved and sized by the follower, not by its owner. Ends any
    // previous following. A target that is gone reports targetClosed().
    virtual void follow(WId target, WId own, QRect placement) = 0;
    // Puts own directly above the target again; call it after own has been mapped.
    virtual void restack() = 0;
    virtual void stop() = 0;

signals:
    // The target's frame (device pixels on the desktop), after own has been moved with it.
    void frameChanged(QRect frame);
    // Shown: mapped, not minimised, and on the current desktop.
    void visibilityChanged(bool shown);
    void targetClosed();
};
