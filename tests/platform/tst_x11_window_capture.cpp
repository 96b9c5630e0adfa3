/*
 * Tests X11WindowCapture against real client windows under openbox. Each capture must be an image
 * the size of the target's frame, and its client area must match the shared test pattern pixel for
 * pixel, whether read through MIT-SHM or GetImage and whether or not another window covers half of
 * it. Other cases check that one capture object can alternate between two targets after preparing
 * one of them. They also check that closed, minimised or absent windows yield a null image.
 * initTestCase demands the composite extension before any case runs, and cleanup closes every
 * client so each row starts on an empty screen.
 */
#include "platform/x11/x11_context.h"
#include "platform/x11/x11_window_capture.h"
#include "x11_test_client.h"
#include "x11_test_pattern.h"

#include <QTest>

// Captures of real clients under openbox: the whole frame, covered parts included.
class TestX11WindowCapture : public QObject {
    Q_OBJECT

private:
    // Pixels of the client area (at offset in the image) that differ from the test pattern.
    static int patternMismatches(const QImage &image, QPoint offset, QSize size) {
        // Counts rather than stopping at the first difference, so a failing comparison shows how
        // much of the area is wrong.
        int mismatches = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                // The alpha byte is forced to 0xff because QImage::pixel reports pixels of an
                // RGB32 image as opaque ARGB; without it every pixel would count as a mismatch.
                const QRgb expected = 0xff000000u | x11TestPatternPixel(x, y);
                // The offset moves client coordinates into the frame image, which also holds the
                // decorations.
                if (image.pixel(offset.x() + x, offset.y() + y) != expected)
                    ++mismatches;
            }
        }
        return mismatches;
    }

    // Built once from Qt in initTestCase and handed to every X11WindowCapture a case constructs.
    std::shared_ptr<X11Context> m_context;
    X11TestClient m_client;

private slots:
    void initTestCase() {
        QVERIFY(m_client.waitUntilReady());
        m_context = X11Context::fromQt();
        QVERIFY(m_context != nullptr);
        // Every case depends on compositing, so the whole run stops here instead of failing
        // capture by capture.
        QVERIFY(X11WindowCapture(m_context).compositeAvailable());
    }

    // Closing all clients keeps one row's windows from covering the next row's target.
    void cleanup() { m_client.closeAll(); }

    void wholeFrame_data() {
        QTest::addColumn<bool>("sharedMemory");
        QTest::addColumn<bool>("covered");

        QTest::newRow("MIT-SHM, half covered") << true << true;
        QTest::newRow("GetImage, half covered") << false << true;
        QTest::newRow("MIT-SHM, in the open") << true << false;
    }

    void wholeFrame() {
        QFETCH(bool, sharedMemory);
        QFETCH(bool, covered);

        const QSize size(400, 300);
        const quint32 target =
            m_client.openWindow({"--title", "Target", "--size", "400x300", "--pos", "100,100"});
        QVERIFY(target != 0);
        QTRY_VERIFY(m_client.isViewable(target));
        if (covered) {
            const quint32 cover = m_client.openWindow(
                {"--title", "Cover", "--size", "400x300", "--pos", "300,200", "--solid", "203040"});
            QVERIFY(cover != 0);
            QTRY_COMPARE(m_client.activeWindow(), cover);
            const QRect overlap =
                m_client.geometryOnRoot(target) & m_client.geometryOnRoot(m_client.frameOf(cover));
            // With both windows where they were asked to be, the cover's frame from 300,200
            // overlaps about 200x200 of the client area spanning 100..500 by 100..400. That is
            // 40000 pixels, above the required quarter of 400*300 = 30000.
            QVERIFY(overlap.width() * overlap.height() >= size.width() * size.height() / 4);
        }

        X11WindowCapture capture(m_context);
        capture.setSharedMemoryEnabled(sharedMemory);
        // Only the MIT-SHM rows are skipped; the GetImage row still runs without the extension.
        if (sharedMemory && !capture.sharedMemoryAvailable())
            QSKIP("The X server offers no MIT-SHM");

        const quint32 frame = m_client.frameOf(target);
        // Where the client area starts inside its frame, since the image covers the frame.
        const QPoint offset = m_client.offsetIn(target, frame);
        const QImage first = capture.captureWindow(target);
        QCOMPARE(first.size(), m_client.geometryOnRoot(frame).size());
        // Strictly larger than the client in both directions, which proves the decorations are
        // part of the capture.
        QVERIFY(first.width() > size.width() && first.height() > size.height());
        // Zero mismatches in the covered half show the window's own contents were read, not the
        // screen.
        QCOMPARE(patternMismatches(first, offset, size), 0);

        // The chosen window stays redirected: the next capture needs no repaint.
        const QImage second = capture.captureWindow(target);
        QCOMPARE(patternMismatches(second, offset, size), 0);
        QCOMPARE(second.format(), QImage::Format_RGB32);
    }

    void switchingTargets() {
        const quint32 patterned = m_client.openWindow({"--title", "Pattern", "--size", "200x100"});
        const quint32 solid =
            m_client.openWindow({"--title", "Solid", "--size", "120x80", "--solid", "ff8000"});
        QVERIFY(patterned != 0 && solid != 0);
        X11WindowCapture capture(m_context);
        // Only the patterned window is prepared. The solid one becomes the target inside the loop,
        // and the second round switches back to a window captured before.
        capture.prepare(patterned);

        for (int round = 0; round < 2; ++round) {
            const QImage a = capture.captureWindow(patterned);
            QCOMPARE(patternMismatches(a, m_client.offsetIn(patterned, m_client.frameOf(patterned)),
                                       {200, 100}),
                     0);
            const QImage b = capture.captureWindow(solid);
            const QPoint inside =
                m_client.offsetIn(solid, m_client.frameOf(solid)) + QPoint(60, 40);
            // 60,40 is the centre of the 120x80 solid client area, clear of any border.
            QCOMPARE(b.pixel(inside), qRgb(0xff, 0x80, 0x00));
        }
    }

    void failsCleanly_data() {
        QTest::addColumn<QString>("situation");
        QTest::newRow("closed") << "closed";
        QTest::newRow("closed while chosen") << "closed while chosen";
        QTest::newRow("minimised") << "minimised";
        QTest::newRow("no window") << "none";
    }

    // In every situation the capture must return a null image and release must still succeed
    // afterwards.
    void failsCleanly() {
        QFETCH(QString, situation);

        X11WindowCapture capture(m_context);
        quint32 window = 0;
        if (situation != "none") {
            window = m_client.openWindow(situation == "minimised"
                                             ? QStringList{"--title", "Gone", "--iconic"}
                                             : QStringList{"--title", "Gone"});
            QVERIFY(window != 0);
        }
        if (situation == "closed while chosen")
            QVERIFY(!capture.captureWindow(window).isNull());
        if (situation.startsWith("closed"))
            QVERIFY(m_client.closeWindow(window));

        // Includes window 0 for the "none" row.
        QVERIFY(capture.captureWindow(window).isNull());
        capture.release();
    }
};

QTEST_MAIN(TestX11WindowCapture)
#include "tst_x11_window_capture.moc"
