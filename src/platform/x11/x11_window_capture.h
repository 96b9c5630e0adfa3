#pragma once

#include "platform/window_capture.h"

#include <memory>

class X11Context;

// Reads a window's whole frame from the Composite extension's off-screen copy, so covered
// parts come out as the application drew them. The chosen window's frame stays redirected
// until another one is captured or release() runs: right after a redirect its application
// still has to repaint what was covered, and keeping it redirected means that happens once.
// Keep one per connection: the server lets a client redirect a window only once.
//
// Thread-safe as WindowCapture asks. A capture running on a worker holds its own lock, so
// prepare() and release() on the interface thread wait at most for one X round trip, never
// for a capture's settling or its read. The settling pauses end early when the capturing
// QThread is asked to stop (QThread::requestInterruption), with the image read so far.
class X11WindowCapture : public WindowCapture {
public:
    explicit X11WindowCapture(std::shared_ptr<X11Context> context);
    ~X11WindowCapture() override;

    QImage captureWindow(WId window) override;
    void prepare(WId window) override;
    void release() override;

    // MIT-SHM reads the image through shared memory instead of the socket; it is used when
    // the server offers it and the display is local. Off forces plain GetImage.
    void setSharedMemoryEnabled(bool enabled);
    bool sharedMemoryAvailable() const;
    bool compositeAvailable() const;

private:
    struct Private;

    // The frame's off-screen pixmap (or the frame itself without Composite), 0 when gone.
    // Tells whether the frame was redirected just now. Both need the redirect lock held.
    quint32 redirect(quint32 frame, bool &fresh);
    void releaseRedirect();
    // These need the capture lock held.
    QImage read(quint32 drawable, quint32 frame);
    QImage readShared(quint32 drawable, int width, int height, int depth);
    QImage readPlain(quint32 drawable, int width, int height, int depth);
    bool ensureSegment(qsizetype bytes);
    void dropSegment();

    std::unique_ptr<Private> d;
};
