#include "platform/capture_worker.h"

#include "base/thread_priority.h"
#include "platform/window_capture.h"

#include <QMetaObject>
#include <QThread>

CaptureWorker::CaptureWorker(WindowCapture &capture, QObject *parent)
    : QObject(parent), m_capture(capture) {
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->setObjectName(QStringLiteral("Capture"));
    m_thread->start();
}

CaptureWorker::~CaptureWorker() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    m_thread->requestInterruption();
    m_thread->wait();
    // The worker's last unlock comes before the members go (QThread::wait() alone does not
    // tell ThreadSanitizer so).
    const std::lock_guard lock(m_mutex);
    // Answers handed over but not yet delivered go with this object's posted events.
}

quint64 CaptureWorker::request(WId window) {
    quint64 number = 0;
    {
        const std::lock_guard lock(m_mutex);
        number = ++m_lastNumber;
        m_queue.push_back({number, window});
    }
    m_wake.notify_one();
    return number;
}

void CaptureWorker::run() {
    LowerCurrentThreadPriority();
    for (;;) {
        Request next;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
            if (m_stopping)
                return;
            next = m_queue.front();
            m_queue.pop_front();
        }
        QImage image = m_capture.captureWindow(next.window);
        const std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        // Queued hand-overs to one receiver arrive in the order they were posted. Posted under
        // the lock: once the destructor has set the flag, nothing more is handed over.
        QMetaObject::invokeMethod(
            this,
            [this, number = next.number, image = std::move(image)] {
                emit captured(number, image);
            },
            Qt::QueuedConnection);
    }
}
