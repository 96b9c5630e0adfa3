/*
 * Out-of-line destructor for the window capture interface.
 */
#include "platform/window_capture.h"

WindowCapture::~WindowCapture() = default;
