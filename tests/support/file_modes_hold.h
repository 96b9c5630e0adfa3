#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

// Root writes files of any mode. For a read-only file to mean anything in a test, the thread
// gives up that power in its effective set while the object lives (threads started meanwhile
// inherit the reduced set); it stays permitted, so it is taken back at the end.
class TFileModesHold {
public:
    TFileModesHold() {
        if (::geteuid() != 0)
            return;
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, m_saved, sizeof reduced);
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_FOWNER));
        m_changed = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~TFileModesHold() {
        if (m_changed)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    TFileModesHold(const TFileModesHold &) = delete;
    TFileModesHold &operator=(const TFileModesHold &) = delete;
    // File modes apply to this thread now.
    bool holds() const { return ::geteuid() != 0 || m_changed; }

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_changed = false;
};
