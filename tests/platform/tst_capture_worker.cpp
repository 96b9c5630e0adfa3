#include "capture_answers.h"
#include "platform/capture_worker.h"
#include "platform/null/null_platform.h"
#include "platform/null/null_window_system.h"
#include "platform/window_capture.h"

#include <QTest>
#include <QThread>

#include <chrono>
#include <memory>
#include <mutex>
#include <semaphore>

namespace {

// A capture that holds every call until the test lets it through, and notes the windows it
// was asked for. Its image is one pixel whose colour is the window's handle.
class GatedCapture : public WindowCapture {
public:
    QImage captureWindow(WId window) override {
        {
            const std::lock_guard lock(m_mutex);
            m_calls.append(window);
        }
        m_entered.release();
        // Polls so that the worker's owner asking its thread to stop ends the wait.
        while (!m_gate.try_acquire_for(std::chrono::milliseconds(10))) {
            if (QThread::currentThread()->isInterruptionRequested())
                return {};
        }
        return imageOf(window);
    }
    void prepare(WId) override {}
    void release() override {}

    static QImage imageOf(WId window) {
        QImage image(1, 1, QImage::Format_RGB32);
        image.fill(QColor::fromRgb(0xff000000u | QRgb(window)));
        return image;
    }

    void letThrough(int captures) { m_gate.release(captures); }
    // Waits until the next capture has begun, the worker thread holding in it.
    bool waitEntered() { return m_entered.try_acquire_for(std::chrono::seconds(10)); }
    QList<WId> calls() const {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    std::counting_semaphore<> m_gate{0};
    std::counting_semaphore<> m_entered{0};
    mutable std::mutex m_mutex;
    QList<WId> m_calls;
};

} // namespace

// The worker's queue on a capture the test holds at will, and the in-memory desktop changed
// while it captures.
class TestCaptureWorker : public QObject {
    Q_OBJECT

private slots:
    void answersInOrderWithoutWaiting() {
        GatedCapture capture;
        CaptureWorker worker(capture);
        QList<CaptureAnswer> answers;
        collectAnswers(worker, answers);

        const QList<WId> windows = {0x11, 0x22, 0, 0x11};
        QList<quint64> numbers;
        numbers.append(worker.request(windows[0]));
        QVERIFY(capture.waitEntered());
        // The first capture holds the worker; these return while it does.
        for (qsizetype i = 1; i < windows.size(); ++i)
            numbers.append(worker.request(windows[i]));
        QCoreApplication::processEvents();
        QVERIFY(answers.isEmpty());
        QCOMPARE(capture.calls(), QList<WId>{windows[0]});

        capture.letThrough(int(windows.size()));
        QTRY_COMPARE(answers.size(), windows.size());
        QCOMPARE(capture.calls(), windows);
        QCOMPARE_GE(numbers[0], quint64(1));
        for (qsizetype i = 0; i < windows.size(); ++i) {
            if (i > 0)
                QCOMPARE_GT(numbers[i], numbers[i - 1]);
            QCOMPARE(answers[i].request, numbers[i]);
            QCOMPARE(answers[i].image, GatedCapture::imageOf(windows[i]));
        }

        // Nothing is answered twice: the next answer is the next request's.
        const quint64 last = worker.request(0x33);
        capture.letThrough(1);
        QTRY_COMPARE(answers.size(), windows.size() + 1);
        QCOMPARE(answers.last().request, last);
        QCOMPARE_GT(last, numbers.last());
    }

    void destructionDropsWhatIsLeft_data() {
        QTest::addColumn<bool>("captureRunning");
        // Destroyed while a capture runs and two wait behind it.
        QTest::newRow("capture running, two queued") << true;
        // Destroyed after the capture ended, its answer handed over but not yet delivered.
        QTest::newRow("answer not yet delivered") << false;
    }

    void destructionDropsWhatIsLeft() {
        QFETCH(bool, captureRunning);

        GatedCapture capture;
        auto worker = std::make_unique<CaptureWorker>(capture);
        QList<CaptureAnswer> answers;
        collectAnswers(*worker, answers);

        worker->request(0x11);
        QVERIFY(capture.waitEntered());
        if (captureRunning) {
            worker->request(0x22);
            worker->request(0x33);
        } else {
            capture.letThrough(1);
        }
        worker.reset(); // the running capture is asked to stop; the gate stays shut
        QCoreApplication::processEvents();

        QCOMPARE(capture.calls(), QList<WId>{0x11});
        QVERIFY(answers.isEmpty());
    }

    // The test changes the desktop while the worker reads it: an unguarded read shows now and
    // then as a wrong answer here, and every time under ThreadSanitizer.
    void desktopChangesDuringCaptures() {
        NullPlatform platform;
        NullWindowSystem &desktop = platform.nullWindowSystem();
        QImage red(40, 30, QImage::Format_RGB32);
        red.fill(Qt::red);
        QImage blue(40, 30, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        const WId steady = desktop.addWindow({"Steady", "Steady", {0, 0, 40, 30}, red});

        CaptureWorker worker(platform.windowCapture());
        QList<CaptureAnswer> answers;
        collectAnswers(worker, answers);

        QHash<quint64, WId> asked;
        constexpr int kRounds = 200;
        for (int round = 0; round < kRounds; ++round) {
            const WId passing = desktop.addWindow({"Passing", "Passing", {0, 0, 40, 30}, blue});
            asked.insert(worker.request(steady), steady);
            asked.insert(worker.request(passing), passing);
            desktop.activateWindow(passing);
            desktop.removeWindow(passing);
            QCoreApplication::processEvents();
        }
        QTRY_COMPARE(answers.size(), 2 * kRounds);

        quint64 previous = 0;
        for (const CaptureAnswer &answer : std::as_const(answers)) {
            QCOMPARE_GT(answer.request, previous);
            previous = answer.request;
            if (asked.value(answer.request) == steady)
                QCOMPARE(answer.image, red);
            else if (!answer.image.isNull()) // captured before it went
                QCOMPARE(answer.image, blue);
        }
    }
};

QTEST_MAIN(TestCaptureWorker)
#include "tst_capture_worker.moc"
