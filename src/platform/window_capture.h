#pragma once

#include <QImage>
#include <QWindow>

// Reads the image of another application's window, covered parts included.
//
// Implementations are thread-safe: captureWindow() may run on a worker thread (see
// CaptureWorker) while prepare() and release() are called from the interface thread, and
// prepare() and release() never wait for a capture in progress. Captures from several
// threads run one after another. The object must outlive every thread that uses it.
class WindowCapture {
public:
    virtual ~WindowCapture();

    // The whole outer window, the window manager's frame included, in device pixels
    // (Format_RGB32, or Format_ARGB32_Premultiplied for a translucent window). A null
    // image when the window is gone, minimised or cannot be read. The first capture after
    // prepare() or of a newly chosen window may take several hundred milliseconds while the
    // application repaints what was covered: keep it off the interface thread.
    virtual QImage captureWindow(WId window) = 0;

    // Gets the window ready so that the next capture is quick and complete; call it when
    // the window is chosen. Harmless for a window that is gone.
    virtual void prepare(WId window) = 0;

    // Ends what prepare() or the last capture keeps up for the chosen window.
    virtual void release() = 0;
};
