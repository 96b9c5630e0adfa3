#pragma once

// Lets the interface thread win the processor over the calling thread: background work
// (encoding, reading a window) then never holds up a frame on a machine with few cores. Each
// thread asks once, from itself; later calls do nothing. Linux keeps a nice value per thread.
void LowerCurrentThreadPriority();
