/*
 * Out-of-line destructor for the window watcher interface.
 */
#include "platform/window_watcher.h"

WindowWatcher::~WindowWatcher() = default;
