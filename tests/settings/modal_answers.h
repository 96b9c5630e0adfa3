#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

// Answers the modal windows a test expects, in order, from timer callbacks: each step runs on
// the next modal widget that inherits its class. The step runs from a call of its own, so it
// may open further modal windows that later steps answer. A step whose window does not come
// within the time-out is recorded as missed and the open modal window is closed, so that a
// test never hangs.
class ModalAnswers : public QObject {
public:
    explicit ModalAnswers(int timeoutMs = 10000);

    void then(const char *className, std::function<void(QWidget *)> act);
    // All steps have run to their end.
    bool done() const { return m_steps.isEmpty() && m_running == 0; }
    QStringList missed() const { return m_missed; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Step {
        QByteArray className;
        std::function<void(QWidget *)> act;
    };
    void poll();

    int m_timeoutMs;
    QTimer m_timer;
    QElapsedTimer m_waiting;
    QList<Step> m_steps;
    QList<QPointer<QWidget>> m_answered; // still shown after their step ran
    QStringList m_missed;
    int m_running = 0;
};
