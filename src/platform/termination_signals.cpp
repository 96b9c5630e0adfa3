/*
 * Forwards termination signals to the Qt event loop through a self-pipe: the handler writes one
 * byte per signal, and a QSocketNotifier on the read end calls readPipe, which drains the pipe and
 * emits received. The pipe and handlers are process-wide, so a second object, while one has the
 * pipe open, only logs a warning and watches nothing.
 */
#include "platform/termination_signals.h"

#include "platform/platform_log.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array kSignals = {SIGTERM, SIGINT, SIGHUP};
// One watcher per process: the handler reaches the pipe through these.
int g_pipe[2] = {-1, -1};

extern "C" void onSignal(int signalNumber) {
    // write may change errno, and the interrupted code could be in the middle of reading it.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

void setHandler(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : kSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent) {
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcPlatform) << "Cannot watch termination signals:" << std::strerror(errno);
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
    setHandler(&onSignal);
}

TerminationSignals::~TerminationSignals() {
    if (!m_notifier)
        return;
    // The default handlers come back before the pipe closes, so no handler writes to a closed
    // descriptor.
    setHandler(SIG_DFL);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void TerminationSignals::readPipe() {
    unsigned char byte = 0;
    int last = 0;
    // The pipe is non-blocking, so the loop stops once it is empty; after SIGTERM then SIGINT,
    // received reports SIGINT. No signal number is 0, so last stays 0 only when nothing was read.
    while (::read(g_pipe[0], &byte, 1) == 1)
        last = byte;
    if (last == 0)
        return;
    setHandler(SIG_DFL);
    emit received(last);
}
