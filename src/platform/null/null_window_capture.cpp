/*
 * Captures return the image each in-memory window carries.
 */
#include "platform/null/null_window_capture.h"

#include "platform/null/null_window_system.h"

NullWindowCapture::NullWindowCapture(NullWindowSystem &windows) : m_windows(windows) {}

QImage NullWindowCapture::captureWindow(WId window) {
    const std::optional<NullWindow> w = m_windows.windowCopy(window);
    // A window that is gone or minimized gives a null image, which stands for a failed capture.
    if (!w || w->minimized)
        return {};
    return w->image;
}

void NullWindowCapture::prepare(WId) {}

void NullWindowCapture::release() {}
