// Another instance: takes the named lock, says "held" or "busy", and keeps it until its
// stdin closes or it is killed.
#include "platform/platform_factory.h"
#include "platform/single_instance_lock.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc != 2)
        return 2;
    const auto lock = createSingleInstanceLock(QString::fromLocal8Bit(argv[1]));
    if (!lock->tryAcquire()) {
        std::puts("busy");
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
