/*
 * Defines the lock interface's virtual destructor out of line, in this one source file.
 */
#include "platform/single_instance_lock.h"

SingleInstanceLock::~SingleInstanceLock() = default;
