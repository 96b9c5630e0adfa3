/*
 * Commands are collected under one mutex and run outside it, so a running command may post again
 * without deadlocking.
 */
#include "platform/command_queue.h"

bool CommandQueue::post(std::function<void()> command) {
    const std::lock_guard lock(m_mutex);
    if (m_closed)
        return false;
    m_commands.push_back(std::move(command));
    return true;
}

void CommandQueue::close() {
    const std::lock_guard lock(m_mutex);
    m_closed = true;
}

bool CommandQueue::runWaiting() {
    std::deque<std::function<void()>> taken;
    bool closed = false;
    {
        const std::lock_guard lock(m_mutex);
        // Commands posted while these run wait for the next call.
        taken.swap(m_commands);
        closed = m_closed;
    }
    for (const std::function<void()> &command : taken)
        command();
    return !closed;
}
