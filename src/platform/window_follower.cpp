/*
 * Out-of-line destructor for the window follower interface.
 */
#include "platform/window_follower.h"

WindowFollower::~WindowFollower() = default;
