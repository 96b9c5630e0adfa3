/*
 * Checks the X11 window watcher against real windows opened by a helper client, with one platform
 * made for all tests. Each test gets a fresh 300x200 target at 100,100, which is prepared for
 * capture and captured once before its watcher exists; cleanup undoes this in reverse order. After
 * watch(), a test waits for the single client-area report and only then draws or acts, so every
 * later report can be checked against the client's place inside its frame. Drawing reports are
 * gathered by queued spies and merged into one region for comparison.
 */
#include "platform/window_capture.h"
#include "platform/window_watcher.h"
#include "platform/x11/x11_platform.h"
#include "queued_spy.h"
#include "x11_test_client.h"

#include <QTest>

#include <memory>

// What real clients draw under openbox, as the display reports it.
class TestX11WindowWatcher : public QObject {
    Q_OBJECT

private:
    X11TestClient m_client;
    std::unique_ptr<X11Platform> m_platform;
    std::unique_ptr<WindowWatcher> m_watcher;
    quint32 m_target = 0;

    // The client area in frame coordinates is the target's offset within the frame the client
    // finds for it, with the target's own size on the root. With a frame that puts the client 4
    // pixels in and 24 down, this gives QRect(4, 24, 300, 200).
    QRect clientInFrame() const {
        return QRect(m_client.offsetIn(m_target, m_client.frameOf(m_target)),
                     m_client.geometryOnRoot(m_target).size());
    }

    // Unites the rectangle of every report so far into one region. Repeated or overlapping reports
    // add nothing, so the union can be compared with a single rectangle.
    static QRegion reported(const QueuedSpy &spy) {
        QRegion region;
        for (const QList<QVariant> &report : spy)
            region += report.at(0).toRect();
        return region;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_client.waitUntilReady());
        m_platform = X11Platform::create();
        QVERIFY(m_platform != nullptr);
    }

    void init() {
        m_target =
            m_client.openWindow({"--title", "Target", "--size", "300x200", "--pos", "100,100"});
        QVERIFY(m_target != 0);
        // The viewable wait keeps the capture below from running before the target is mapped.
        QTRY_VERIFY(m_client.isViewable(m_target));
        // Redirected as a chosen window is; the capture waits for the repaint that the
        // redirection asks for, so that it is over before watching starts.
        m_platform->windowCapture().prepare(m_target);
        QVERIFY(!m_platform->windowCapture().captureWindow(m_target).isNull());
        m_watcher = m_platform->createWindowWatcher();
    }

    void cleanup() {
        // The watcher goes first, then the capture's preparation is released and the windows are
        // closed, the reverse of the order in init.
        m_watcher.reset();
        m_platform->windowCapture().release();
        m_client.closeAll();
    }

    void reportsDrawingsInFrameCoordinates_data() {
        QTest::addColumn<QRect>("drawn"); // in the client
        QTest::newRow("a corner") << QRect(0, 0, 10, 10);
        QTest::newRow("a caret") << QRect(150, 90, 2, 20);
        QTest::newRow("a line of text") << QRect(20, 170, 260, 16);
    }

    void reportsDrawingsInFrameCoordinates() {
        QFETCH(QRect, drawn);
        QueuedSpy area(m_watcher.get(), &WindowWatcher::clientAreaChanged);
        QueuedSpy changed(m_watcher.get(), &WindowWatcher::changed);
        m_watcher->watch(m_target);
        QTRY_COMPARE(area.size(), 1);
        QCOMPARE(area.first().at(0).toRect(), clientInFrame());

        m_client.send(m_target, QStringLiteral("fill ff0000 %1 %2 %3 %4")
                                    .arg(drawn.x())
                                    .arg(drawn.y())
                                    .arg(drawn.width())
                                    .arg(drawn.height()));
        // The caret row, QRect(150, 90, 2, 20), with the client at (4, 24) in its frame, becomes
        // QRect(154, 114, 2, 20).
        const QRect expected = drawn.translated(clientInFrame().topLeft());
        QTRY_VERIFY(reported(changed).contains(expected));
        // Only where it was drawn.
        QCOMPARE(reported(changed), QRegion(expected));
    }

    // The window manager's decoration changes with the focus; the application drew nothing.
    void decorationIsNotReported() {
        QueuedSpy changed(m_watcher.get(), &WindowWatcher::changed);
        QueuedSpy area(m_watcher.get(), &WindowWatcher::clientAreaChanged);
        m_watcher->watch(m_target);
        QTRY_COMPARE(area.size(), 1);
        // A second window takes the focus and the target then gets it back, so the target's
        // decoration is redrawn twice while the application draws nothing.
        const quint32 other = m_client.openWindow(
            {"--title", "Other", "--size", "100x100", "--pos", "600,100", "--solid", "203040"});
        QVERIFY(other != 0);
        QTRY_COMPARE(m_client.activeWindow(), other);
        m_client.activate(m_target);
        QTRY_COMPARE(m_client.activeWindow(), m_target);

        // Reports come in order: once this drawing is in, anything before it would be too.
        m_client.send(m_target, QStringLiteral("fill 00ff00 5 5 4 4"));
        const QRect marker = QRect(5, 5, 4, 4).translated(clientInFrame().topLeft());
        QTRY_VERIFY(reported(changed).contains(marker));
        QCOMPARE(reported(changed), QRegion(marker));
    }

    void reportsTheClose() {
        QueuedSpy closed(m_watcher.get(), &WindowWatcher::targetClosed);
        QueuedSpy area(m_watcher.get(), &WindowWatcher::clientAreaChanged);
        m_watcher->watch(m_target);
        QTRY_COMPARE(area.size(), 1);
        QVERIFY(m_client.closeWindow(m_target));
        QTRY_COMPARE(closed.size(), 1);
        // Watching the closed window again reports its close a second time instead of staying
        // silent.
        m_watcher->watch(m_target);
        QTRY_COMPARE(closed.size(), 2);
    }
};

QTEST_MAIN(TestX11WindowWatcher)
#include "tst_x11_window_watcher.moc"
