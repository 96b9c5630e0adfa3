/*
 * Captures real client windows with X11WindowCapture, both directly and through CaptureWorker,
 * whose answers collectAnswers gathers in arrival order. Test windows come from X11TestClient, and
 * patternMismatches checks a capture's client area pixel by pixel against x11TestPatternPixel.
 * openCoveredTarget places a second window over the target, so a correct capture must include
 * content that is hidden on screen. initTestCase requires a ready client, Qt's X11 context and
 * compositeAvailable; cleanup closes every opened window, so each test starts on an empty desktop.
 */
#include "capture_answers.h"
#include "platform/capture_worker.h"
#include "platform/x11/x11_context.h"
#include "platform/x11/x11_window_capture.h"
#include "x11_test_client.h"
#include "x11_test_pattern.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QTimer>

#include <memory>

// Captures of real clients under openbox through the worker thread, with the interface
// thread's event loop running meanwhile.
class TestX11CaptureWorker : public QObject {
    Q_OBJECT

private:
    // Pixels of the client area (at offset in the image) that differ from the test pattern.
    static int patternMismatches(const QImage &image, QPoint offset, QSize size) {
        // Counts over the whole client area, so 0 means every pixel matches the pattern, including
        // the covered part.
        int mismatches = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                // The top byte is forced to ff so the expected value compares with the opaque
                // pixels that pixel() returns.
                const QRgb expected = 0xff000000u | x11TestPatternPixel(x, y);
                if (image.pixel(offset.x() + x, offset.y() + y) != expected)
                    ++mismatches;
            }
        }
        return mismatches;
    }

    int patternMismatches(const QImage &image, quint32 window, QSize size) const {
        // Returns -1 for a null image, so a failed capture never equals the expected 0.
        if (image.isNull())
            return -1;
        // Captures hold the window's frame; offsetIn gives the position of the client area within
        // that frame.
        return patternMismatches(image, m_client.offsetIn(window, m_client.frameOf(window)), size);
    }

    // A 400x300 patterned window at (100, 100), half covered by a solid one on top.
    quint32 openCoveredTarget() {
        const quint32 target =
            m_client.openWindow({"--title", "Target", "--size", "400x300", "--pos", "100,100"});
        if (target == 0)
            return 0;
        const quint32 cover = m_client.openWindow(
            {"--title", "Cover", "--size", "400x300", "--pos", "300,200", "--solid", "203040"});
        // Waits until the cover is the active window before returning; any failure returns 0,
        // which callers check.
        if (cover == 0 || !QTest::qWaitFor([&] { return m_client.activeWindow() == cover; }))
            return 0;
        return target;
    }

    // Shared with every X11WindowCapture the tests build.
    std::shared_ptr<X11Context> m_context;
    X11TestClient m_client;

private slots:
    void initTestCase() {
        QVERIFY(m_client.waitUntilReady());
        m_context = X11Context::fromQt();
        QVERIFY(m_context != nullptr);
        QVERIFY(X11WindowCapture(m_context).compositeAvailable());
    }

    void cleanup() { m_client.closeAll(); }

    void samePixelsAsDirect_data() {
        QTest::addColumn<bool>("sharedMemory");
        QTest::newRow("MIT-SHM") << true;
        QTest::newRow("GetImage") << false;
    }

    void samePixelsAsDirect() {
        QFETCH(bool, sharedMemory);

        const quint32 target = openCoveredTarget();
        QVERIFY(target != 0);
        X11WindowCapture capture(m_context);
        capture.setSharedMemoryEnabled(sharedMemory);
        // Only the MIT-SHM row can be skipped; the GetImage row always runs.
        if (sharedMemory && !capture.sharedMemoryAvailable())
            QSKIP("The X server offers no MIT-SHM");
        const QImage direct = capture.captureWindow(target);
        // Despite the cover, the direct capture matches the pattern over the whole client area.
        QCOMPARE(patternMismatches(direct, target, {400, 300}), 0);

        CaptureWorker worker(capture);
        QList<CaptureAnswer> answers;
        collectAnswers(worker, answers);
        const quint64 request = worker.request(target);
        QTRY_COMPARE(answers.size(), 1);
        QCOMPARE(answers[0].request, request);
        QCOMPARE(answers[0].image.format(), direct.format());
        // The worker must hand over exactly what a direct capture returns, format included.
        QCOMPARE(answers[0].image, direct);
    }

    // The first capture after the choice waits for the application to repaint what was
    // covered; the asking thread's event loop runs on meanwhile.
    void chosenJustNow() {
        const quint32 target = openCoveredTarget();
        QVERIFY(target != 0);
        X11WindowCapture capture(m_context);
        CaptureWorker worker(capture);
        QList<CaptureAnswer> answers;
        collectAnswers(worker, answers);
        int firingsBeforeAnswer = 0;
        // Fires every 5 ms on this thread; a count above 0 before the answer shows that the event
        // loop kept running while the worker waited.
        QTimer ticker;
        ticker.setInterval(5);
        connect(&ticker, &QTimer::timeout, [&] {
            if (answers.isEmpty())
                ++firingsBeforeAnswer;
        });
        ticker.start();

        capture.prepare(target);
        const quint64 request = worker.request(target);
        QTRY_COMPARE(answers.size(), 1);
        QCOMPARE(answers[0].request, request);
        QCOMPARE(patternMismatches(answers[0].image, target, {400, 300}), 0);
        QCOMPARE_GT(firingsBeforeAnswer, 0);
    }

    void answersInOrder() {
        const QList<QPair<QString, QRgb>> colours = {
            {"c03020", qRgb(0xc0, 0x30, 0x20)},
            {"20c030", qRgb(0x20, 0xc0, 0x30)},
            {"3020c0", qRgb(0x30, 0x20, 0xc0)},
        };
        QList<quint32> windows;
        for (const auto &[solid, rgb] : colours) {
            windows.append(m_client.openWindow(
                {"--title", "Solid " + solid, "--size", "120x80", "--solid", solid}));
            QVERIFY(windows.last() != 0);
        }
        // Opened and then closed before any request, so its capture must come back null.
        const quint32 gone = m_client.openWindow({"--title", "Gone"});
        QVERIFY(gone != 0);
        QVERIFY(m_client.closeWindow(gone));

        X11WindowCapture capture(m_context);
        CaptureWorker worker(capture);
        QList<CaptureAnswer> answers;
        collectAnswers(worker, answers);
        // Window indices, -1 for the gone one; the same window twice in a row as well.
        const QList<int> order = {0, 1, 1, -1, 2, 0};
        QList<quint64> numbers;
        for (int index : order)
            numbers.append(worker.request(index < 0 ? gone : windows[index]));
        // Allows 20 seconds for all six captures.
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), order.size(), 20000);

        for (qsizetype i = 0; i < order.size(); ++i) {
            QCOMPARE(answers[i].request, numbers[i]);
            if (i > 0)
                QCOMPARE_GT(numbers[i], numbers[i - 1]);
            if (order[i] < 0) {
                QVERIFY(answers[i].image.isNull());
                continue;
            }
            const quint32 window = windows[order[i]];
            // (60, 40) is the centre of the 120 x 80 client area, which is solid colour.
            const QPoint inside =
                m_client.offsetIn(window, m_client.frameOf(window)) + QPoint(60, 40);
            QCOMPARE(answers[i].image.pixel(inside), colours[order[i]].second);
        }
    }

    // The chooser changes its choice while the worker captures: every request is still answered
    // with its window's frame, and nothing breaks (races show in the sanitizer builds).
    void choiceChangesDuringCaptures() {
        const quint32 a =
            m_client.openWindow({"--title", "A", "--size", "200x100", "--pos", "20,20"});
        const quint32 b =
            m_client.openWindow({"--title", "B", "--size", "200x100", "--pos", "400,20"});
        QVERIFY(a != 0 && b != 0);
        X11WindowCapture capture(m_context);
        CaptureWorker worker(capture);
        QList<CaptureAnswer> answers;
        collectAnswers(worker, answers);

        constexpr int kRequests = 8;
        QList<quint64> numbers;
        for (int i = 0; i < kRequests; ++i)
            numbers.append(worker.request(i % 2 == 0 ? a : b));
        const QDeadlineTimer deadline(30000);
        for (int change = 0; answers.size() < kRequests && !deadline.hasExpired(); ++change) {
            // Alternates the choice between a and b and releases it on every third change (0, 3, 6
            // and so on) while requests are still being answered.
            capture.prepare(change % 2 == 0 ? a : b);
            if (change % 3 == 0)
                capture.release();
            // The 1 ms wait lets queued answers arrive, which is what ends the loop.
            QTest::qWait(1);
        }
        QCOMPARE(answers.size(), kRequests);

        for (int i = 0; i < kRequests; ++i) {
            const quint32 window = i % 2 == 0 ? a : b;
            QCOMPARE(answers[i].request, numbers[i]);
            // Each answer has its own window's frame size, whichever window was chosen at the time
            // it was captured.
            QCOMPARE(answers[i].image.size(),
                     m_client.geometryOnRoot(m_client.frameOf(window)).size());
        }
        // Whatever the interleaving left redirected, the next capture is whole again.
        QCOMPARE(patternMismatches(capture.captureWindow(a), a, {200, 100}), 0);
    }

    void goneWindow_data() {
        QTest::addColumn<QString>("situation");
        QTest::newRow("closed") << "closed";
        QTest::newRow("closed while chosen") << "closed while chosen";
        QTest::newRow("minimised") << "minimised";
        QTest::newRow("no such window") << "none";
    }

    void goneWindow() {
        QFETCH(QString, situation);

        X11WindowCapture capture(m_context);
        quint32 window = 0x7ffffff0; // no client holds such an id
        if (situation != "none") {
            window = m_client.openWindow(situation == "minimised"
                                             ? QStringList{"--title", "Gone", "--iconic"}
                                             : QStringList{"--title", "Gone"});
            QVERIFY(window != 0);
        }
        // The window is chosen first and then closed, so the capture holds a choice for a window
        // that no longer exists.
        if (situation == "closed while chosen")
            capture.prepare(window);
        if (situation.startsWith("closed"))
            QVERIFY(m_client.closeWindow(window));

        CaptureWorker worker(capture);
        QList<CaptureAnswer> answers;
        collectAnswers(worker, answers);
        const quint64 request = worker.request(window);
        QTRY_COMPARE(answers.size(), 1);
        QCOMPARE(answers[0].request, request);
        // Every situation (closed, closed while chosen, minimised, never existed) still gets an
        // answer for its request, with a null image.
        QVERIFY(answers[0].image.isNull());
    }

    // Destroyed while the first capture after the choice waits for the repaint, with more
    // requests behind it: none is answered, and the capture is whole for the next user.
    void destroyedWithQueuedRequests() {
        const quint32 target = openCoveredTarget();
        QVERIFY(target != 0);
        X11WindowCapture capture(m_context);
        QList<CaptureAnswer> answers;
        {
            CaptureWorker worker(capture);
            collectAnswers(worker, answers);
            capture.prepare(target);
            for (int i = 0; i < 3; ++i)
                worker.request(target);
        }
        // Delivers anything already posted, so an answer handed over before the worker was
        // destroyed would show up here.
        QCoreApplication::processEvents();
        QVERIFY(answers.isEmpty());
        // After the worker is gone, the same capture object still returns a whole, correct image.
        QCOMPARE(patternMismatches(capture.captureWindow(target), target, {400, 300}), 0);
    }
};

QTEST_MAIN(TestX11CaptureWorker)
#include "tst_x11_capture_worker.moc"
