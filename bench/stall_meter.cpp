#include "stall_meter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <algorithm>

StallMeter::StallMeter(std::chrono::milliseconds interval) {
    m_timer.setInterval(interval);
    // A coarse timer may fire up to 5 % late by design; that slack is not the program's stall.
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
}

void StallMeter::start() {
    m_worstNs = 0;
    m_firings = 0;
    m_clock.start();
    m_lastNs = 0;
    m_timer.start();
}

void StallMeter::stop() {
    m_timer.stop();
    if (m_clock.isValid())
        m_worstNs = std::max(m_worstNs, m_clock.nsecsElapsed() - m_lastNs);
}

void StallMeter::tick() {
    const qint64 now = m_clock.nsecsElapsed();
    m_worstNs = std::max(m_worstNs, now - m_lastNs);
    m_lastNs = now;
    ++m_firings;
}

bool StallMeter::runUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    // Wakes the wait below when nothing else happens, so the deadline is seen.
    QTimer wake;
    wake.start(10);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}
