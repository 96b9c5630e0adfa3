#pragma once

// Serves large blocks (captures and their copies, tens of megabytes each) from the heap
// instead of a mapping of their own. Otherwise every capture touches fresh pages and every
// release unmaps them, each longer than a frame at 3840x2160 on a virtual machine; from the
// heap, freed blocks are reused, and up to a few hundred megabytes stay with the process.
// Call once at start, before the first thread. Does nothing where the C library has no such
// settings.
void KeepImageMemoryInHeap();
