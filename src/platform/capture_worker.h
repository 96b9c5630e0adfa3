#pragma once

#include <QImage>
#include <QObject>
#include <QWindow>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

class QThread;
class WindowCapture;

// Captures windows on a thread of its own, so that the thread that asks never waits for the
// repaint of a window chosen just now or for the read of a large one.
//
// request() queues a capture and answers its number at once; captured() reports it later on
// the thread the worker lives in (which needs a running event loop), with a null image when
// the capture failed. Requests run one after another, in the order made, and each is
// answered exactly once: a request for a window that is being captured already still gets
// its own capture, because it was made after what the other one shows.
//
// Destruction drops the queued requests without answering them and waits for the capture in
// progress, which is asked to stop early (QThread::requestInterruption); its image is
// dropped too. The WindowCapture must outlive the worker.
class CaptureWorker : public QObject {
    Q_OBJECT

public:
    explicit CaptureWorker(WindowCapture &capture, QObject *parent = nullptr);
    ~CaptureWorker() override;
    CaptureWorker(const CaptureWorker &) = delete;
    CaptureWorker &operator=(const CaptureWorker &) = delete;

    // Numbers start at 1 and increase, so 0 can stand for "none" with the caller.
    quint64 request(WId window);

signals:
    void captured(quint64 request, const QImage &image);

private:
    struct Request {
        quint64 number = 0;
        WId window = 0;
    };

    void run();

    WindowCapture &m_capture;
    // Standard locks rather than Qt's: ThreadSanitizer sees them, and not Qt's waits.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Request> m_queue; // guarded by m_mutex
    quint64 m_lastNumber = 0;    // guarded by m_mutex
    bool m_stopping = false;     // guarded by m_mutex
    std::unique_ptr<QThread> m_thread;
};
