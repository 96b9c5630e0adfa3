#pragma once

#include <QRect>
#include <QWindow>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <optional>

// Small helpers shared by the Win32 backend.
namespace Win32 {

inline HWND toHwnd(WId window) {
    return reinterpret_cast<HWND>(window);
}

inline WId toWId(HWND window) {
    return reinterpret_cast<WId>(window);
}

// The outer rectangle in device pixels (the process is per-monitor DPI aware).
std::optional<QRect> windowRect(HWND window);

// Hidden by the desktop window manager: on another virtual desktop, or a suspended store
// application. False where the attribute cannot be read.
bool isCloaked(HWND window);

// Shown as a user sees it: visible, not minimised, not cloaked.
bool isShown(HWND window);

// Where the client area lies inside the outer rectangle.
std::optional<QRect> clientAreaInFrame(HWND window);

} // namespace Win32
