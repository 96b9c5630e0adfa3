/*
 * Polls every 10 ms for the active modal widget and hands it to the first queued step whose class
 * it inherits. m_answered keeps a still-shown window from being answered twice, and the Hide
 * filter clears it. m_waiting measures how long nothing matching has come, and that drives the
 * time-out.
 */
#include "modal_answers.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>

ModalAnswers::ModalAnswers(int timeoutMs) : m_timeoutMs(timeoutMs) {
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswers::poll);
    m_timer.start(10);
    m_waiting.start();
}

void ModalAnswers::then(const char *className, std::function<void(QWidget *)> act) {
    // Restarting only when the queue was empty makes the time-out count from the first step added,
    // not from construction or from an idle stretch before it.
    if (m_steps.isEmpty())
        m_waiting.restart();
    m_steps.append({className, std::move(act)});
}

bool ModalAnswers::eventFilter(QObject *watched, QEvent *event) {
    // A window shown again (the same dialog opened twice) is a new window to answer.
    if (event->type() == QEvent::Hide) {
        m_answered.removeAll(static_cast<QWidget *>(watched));
        watched->removeEventFilter(this);
    }
    return false;
}

void ModalAnswers::poll() {
    QWidget *modal = QApplication::activeModalWidget();
    const bool unanswered = modal && !m_answered.contains(modal);
    if (unanswered && !m_steps.isEmpty() && modal->inherits(m_steps.first().className)) {
        const Step step = m_steps.takeFirst();
        m_waiting.restart();
        m_answered.append(modal);
        modal->installEventFilter(this);
        ++m_running;
        QPointer<QWidget> target(modal);
        QTimer::singleShot(0, this, [this, step, target] {
            // The QPointer skips the step if the window was deleted before the deferred call ran;
            // m_running still drops either way, so done() can turn true.
            if (target)
                step.act(target);
            --m_running;
        });
        return;
    }
    // With no steps left and no new modal window the test is idle, so the clock is kept fresh and
    // nothing is reported.
    if (m_steps.isEmpty() && !unanswered) {
        m_waiting.restart();
        return;
    }
    if (m_waiting.elapsed() < m_timeoutMs)
        return;
    // Nothing came that a step expects, or something came that none expects.
    if (m_steps.isEmpty())
        m_missed
            << QStringLiteral("unexpected %1").arg(QLatin1String(modal->metaObject()->className()));
    for (const Step &step : m_steps)
        m_missed << QString::fromLatin1(step.className);
    m_steps.clear();
    m_waiting.restart();
    if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->reject();
    else if (modal)
        modal->close();
}
