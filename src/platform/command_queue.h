#pragma once

#include <deque>
#include <functional>
#include <mutex>

// Commands posted from any thread and run, in the order posted, on the one thread that owns
// the queue: the backends' event threads share it. Their owner wakes the thread after post()
// and close() in its own way (an eventfd, a thread message).
class CommandQueue {
public:
    // False once closed: the command is dropped.
    bool post(std::function<void()> command);
    // What was posted before still runs; nothing after.
    void close();
    // On the owning thread: runs what is waiting. False once the queue is closed.
    bool runWaiting();

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_commands; // guarded by m_mutex
    bool m_closed = false;                        // guarded by m_mutex
};
