#pragma once

#include <QList>
#include <QObject>
#include <QVariant>

// Records a signal's arguments on the test's own thread. Signals of the platform's watchers
// and followers are emitted on their own threads; QSignalSpy would record them there, while
// the test reads on its thread. Here each emission is queued to this object and recorded when
// the test's event loop runs (QTRY_* and waits do).
class QueuedSpy : public QObject {
public:
    template<typename Sender, typename... Args>
    QueuedSpy(const Sender *sender, void (Sender::*signal)(Args...)) {
        connect(
            sender, signal, this,
            [this](Args... args) { m_calls.append(QVariantList{QVariant::fromValue(args)...}); },
            Qt::QueuedConnection);
    }

    qsizetype size() const { return m_calls.size(); }
    bool isEmpty() const { return m_calls.isEmpty(); }
    const QVariantList &first() const { return m_calls.first(); }
    const QVariantList &last() const { return m_calls.last(); }
    QList<QVariantList>::const_iterator begin() const { return m_calls.begin(); }
    QList<QVariantList>::const_iterator end() const { return m_calls.end(); }
    void clear() { m_calls.clear(); }

private:
    QList<QVariantList> m_calls;
};
