/*
 * Defines the abstract backend's virtual destructor out of line, in this one source file.
 */
#include "platform/platform.h"

Platform::~Platform() = default;
