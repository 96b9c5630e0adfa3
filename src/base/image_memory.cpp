#include "base/image_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void KeepImageMemoryInHeap() {
#if defined(__GLIBC__)
    // Above the largest image the program holds (3840x2160 at 4 bytes is 33 MB; a scaled
    // screen doubles each side), and kept in the heap up to a few such images.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}
