/*
 * Polls the main window with the event loop running until it is idle, or until no capture is out,
 * giving up at a timeout.
 */
#include "main_window_idle.h"

#include "ui/main_window.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QTest>

bool WaitUntilIdle(const TfrmMain &window, int timeoutMs) {
    const auto *stop = window.findChild<QAction *>(QStringLiteral("tlbStop"));
    const auto idle = [&] {
        // Idle is checked once more after the loop, so a state reached just as the deadline
        // expires still counts.
        return !window.IsCapturing() && window.IsIdle() && !stop->isEnabled();
    };
    QDeadlineTimer deadline(timeoutMs);
    while (!idle() && !deadline.hasExpired())
        QTest::qWait(10);
    return idle();
}

bool WaitForCapture(const TfrmMain &window, int timeoutMs) {
    return QTest::qWaitFor([&] { return !window.IsCapturing(); }, timeoutMs);
}
