#include "base/thread_priority.h"

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

void LowerCurrentThreadPriority() {
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
#if defined(__linux__)
    // Nice 5 gives the thread about a third of the weight of a normal one; a failure leaves it
    // as it was, which only costs smoothness.
    const auto tid = id_t(syscall(SYS_gettid));
    (void)setpriority(PRIO_PROCESS, tid, 5);
#endif
}
