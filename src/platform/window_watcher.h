#pragma once

#include <QObject>
#include <QRect>
#include <QWindow>

// Tells when what another application's window shows has changed, as the display reports
// it: nothing is polled, and nothing runs while the window is still. Coordinates are those of
// a capture: device pixels from the top-left of the window's frame.
//
// The signals may be emitted on a thread of the watcher's own: connect them to receivers
// that live on another thread (queued), never directly.
class WindowWatcher : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~WindowWatcher() override;

    // Watches what the application draws into target; ends any previous watching. A target
    // that is gone reports targetClosed().
    virtual void watch(WId target) = 0;
    virtual void stop() = 0;

signals:
    // Where the application's own area lies in its frame; first when watching starts, then
    // whenever the frame changes around it.
    void clientAreaChanged(QRect area);
    // Something was drawn inside area; several drawings may come as one report.
    void changed(QRect area);
    void targetClosed();
};
