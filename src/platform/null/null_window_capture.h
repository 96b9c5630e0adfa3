#pragma once

#include "platform/window_capture.h"

class NullWindowSystem;

// Captures the images the in-memory desktop's windows carry.
class NullWindowCapture : public WindowCapture {
public:
    explicit NullWindowCapture(NullWindowSystem &windows);

    QImage captureWindow(WId window) override;
    void prepare(WId window) override;
    void release() override;

private:
    NullWindowSystem &m_windows;
};
