/*
 * A worker thread with an X connection of its own loops in a fixed order: it drains the eventfd,
 * runs the queued commands, hands every pending event to the handler and flushes. It then sleeps
 * in poll() on the eventfd and the connection's socket. Other threads reach it only through the
 * command queue plus a write to the eventfd that wakes the poll. X11TargetThread builds on it,
 * posting setUp() first and end() last around its owner's lifetime.
 */
#include "platform/x11/x11_event_thread.h"

#include "platform/command_queue.h"
#include "platform/platform_log.h"
#include "platform/x11/x11_context.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

struct X11EventThread::Private {
    Handler handler;
    std::function<void()> broken;
    std::shared_ptr<X11Context> x;
    int wake = -1; // eventfd: commands are waiting
    std::thread thread;

    CommandQueue commands;

    // Set once and never cleared, so broken() runs at most once; afterwards the loop polls only
    // the eventfd and still runs commands.
    bool isBroken = false; // owned by the thread

    void signal() {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
    }

    void run() {
        xcb_connection_t *c = x->connection();
        pollfd fds[2] = {{wake, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
        for (;;) {
            quint64 count = 0;
            // Resets the eventfd counter; with EFD_NONBLOCK a read of a zero counter, as on the
            // first pass, returns at once instead of blocking.
            [[maybe_unused]] const ssize_t drained = ::read(wake, &count, sizeof count);
            // The loop ends here when runWaiting() reports false, which is how finish() stops the
            // thread after close() and signal().
            if (!commands.runWaiting())
                return;
            if (!isBroken) {
                // Round trips made while handling may queue further events; they are taken
                // here too, before the thread sleeps.
                while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
                    handler(*event);
                    std::free(event);
                }
                xcb_flush(c);
                if (xcb_connection_has_error(c) != 0) {
                    isBroken = true;
                    broken();
                }
            }
            poll(fds, isBroken ? 1 : 2, -1);
        }
    }
};

X11EventThread::X11EventThread(Handler handler, std::function<void()> broken)
    : d(std::make_unique<Private>()) {
    d->handler = std::move(handler);
    d->broken = std::move(broken);
    d->x = X11Context::connectToDisplay();
    d->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d->x && d->wake >= 0)
        d->thread = std::thread([this] { d->run(); });
}

X11EventThread::~X11EventThread() {
    finish();
    if (d->wake >= 0)
        ::close(d->wake);
}

void X11EventThread::finish() {
    if (d->thread.joinable()) {
        d->commands.close();
        d->signal();
        d->thread.join();
    }
}

bool X11EventThread::isRunning() const {
    return d->thread.joinable();
}

void X11EventThread::post(std::function<void()> command) {
    // A command is dropped when the thread never started; the eventfd is written only when the
    // queue accepted the command.
    if (isRunning() && d->commands.post(std::move(command)))
        d->signal();
}

X11Context &X11EventThread::context() {
    return *d->x;
}

bool X11EventThread::isBroken() const {
    return d->isBroken;
}

void X11TargetThread::startThread(const char *cannotStart) {
    thread = std::make_unique<X11EventThread>(
        [this](const xcb_generic_event_t &event) { handle(event); },
        [this] {
            // A lost connection counts as the target closing, but only while a target is being
            // followed.
            if (target != 0)
                closed();
        });
    if (!thread->isRunning()) {
        qCWarning(lcPlatform) << cannotStart;
        return;
    }
    thread->post([this] { setUp(); });
}

void X11TargetThread::finishThread() {
    thread->post([this] { end(); });
    thread->finish();
}
