#pragma once

#include "platform/win32/win32_grab.h"
#include "platform/window_capture.h"

#include <mutex>

// The window's outer rectangle through grabWindow(). Captures run one after another.
class Win32WindowCapture : public WindowCapture {
public:
    QImage captureWindow(WId window) override;
    void prepare(WId window) override;
    void release() override;

    // How the last successful capture was made; for tests and diagnostics.
    Win32::GrabPath lastPath() const;

private:
    mutable std::mutex m_mutex;
    Win32::GrabPath m_lastPath = Win32::GrabPath::None; // guarded by m_mutex
};
