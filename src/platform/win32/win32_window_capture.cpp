#include "platform/win32/win32_window_capture.h"

QImage Win32WindowCapture::captureWindow(WId window) {
    std::lock_guard lock(m_mutex);
    Win32::Grab grab = Win32::grabWindow(Win32::toHwnd(window), false);
    if (!grab.image.isNull())
        m_lastPath = grab.path;
    return std::move(grab.image);
}

void Win32WindowCapture::prepare(WId) {
    // PrintWindow has the window paint itself when asked: nothing to set up in advance.
}

void Win32WindowCapture::release() {}

Win32::GrabPath Win32WindowCapture::lastPath() const {
    std::lock_guard lock(m_mutex);
    return m_lastPath;
}
