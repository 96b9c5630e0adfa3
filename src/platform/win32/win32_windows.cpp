/*
 * Implements the shared Win32 window helpers. A RECT's right and bottom lie outside the rectangle,
 * while a QRect's lie inside it.
 */
#include "platform/win32/win32_windows.h"

#include <dwmapi.h>

namespace Win32 {

std::optional<QRect> windowRect(HWND window) {
    RECT r;
    if (!IsWindow(window) || !GetWindowRect(window, &r))
        return std::nullopt;
    // A RECT from (0,0) to (800,600) becomes an 800 by 600 QRect ending at (799,599).
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

bool isCloaked(HWND window) {
    DWORD cloaked = 0;
    return SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof cloaked)) &&
           cloaked != 0;
}

bool isShown(HWND window) {
    return IsWindowVisible(window) && !IsIconic(window) && !isCloaked(window);
}

std::optional<QRect> clientAreaInFrame(HWND window) {
    RECT client;
    POINT origin{0, 0};
    const std::optional<QRect> frame = windowRect(window);
    if (!frame || !GetClientRect(window, &client) || !ClientToScreen(window, &origin))
        return std::nullopt;
    // The client origin (0,0) is mapped to the screen, then made relative to the frame. A client
    // at (108,231) in a frame at (100,200) lies at (8,31).
    return QRect(origin.x - frame->x(), origin.y - frame->y(), client.right - client.left,
                 client.bottom - client.top);
}

} // namespace Win32
