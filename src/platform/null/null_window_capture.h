#pragma once

#include "platform/window_capture.h"

class NullWindowSystem;

// Captures the images the in-memory desktop's windows carry. It keeps no state of its own and
// reads the desktop through its lock, so it is thread-safe as WindowCapture asks.
class NullWindowCapture : public WindowCapture {
public:
    explicit NullWindowCapture(NullWindowSystem &windows);

    QImage captureWindow(WId window) override;
    void prepare(WId window) override;
    void release() override;

private:
    NullWindowSystem &m_windows;
};
