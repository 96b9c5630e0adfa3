#pragma once

#include <QImage>
#include <QWindow>

// Reads the image of another application's window, covered parts included.
class WindowCapture {
public:
    virtual ~WindowCapture();

    // The whole outer window, the window manager's frame included, in device pixels
    // (Format_RGB32, or Format_ARGB32_Premultiplied for a translucent window). A null
    // image when the window is gone, minimised or cannot be read.
    virtual QImage captureWindow(WId window) = 0;

    // Gets the window ready so that the next capture is quick and complete; call it when
    // the window is chosen. Harmless for a window that is gone.
    virtual void prepare(WId window) = 0;

    // Ends what prepare() or the last capture keeps up for the chosen window.
    virtual void release() = 0;
};
