#pragma once

#include "platform/win32/win32_windows.h"

#include <QImage>

namespace Win32 {

enum class GrabPath { None, PrintWindow, DeviceContext };

struct Grab {
    QImage image; // Format_RGB32; null when the window could not be read
    GrabPath path = GrabPath::None;
};

// The window's pixels: its outer rectangle, or its client area alone. PrintWindow with
// full-content rendering draws the window as the system composes it, covered parts included.
// Where the system leaves the bitmap untouched (a window that does not answer, or a system
// that does not render other processes' windows), the pixels are copied from the window's
// device context instead, which holds what the screen shows of it. A caller that reads the same
// window again passes the path that worked, so a window PrintWindow cannot draw is not tried
// with it every time.
Grab grabWindow(HWND window, bool clientOnly, GrabPath known = GrabPath::None);

} // namespace Win32
