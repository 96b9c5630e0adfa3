#include "capture/block_overlay.h"
#include "platform/window_capture.h"
#include "platform/x11/x11_platform.h"
#include "ui/overlay_form.h"
#include "x11_test_client.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

#include <memory>

// The overlay over a real client under openbox, checked on the screen itself.
class TestOverlayX11 : public QObject {
    Q_OBJECT

private:
    X11TestClient m_client;
    std::unique_ptr<X11Platform> m_platform;
    std::unique_ptr<TfrmOverlay> m_overlay;
    quint32 m_target = 0;

    const QList<TBoundingBox> m_blocks = {
        {{100, 100, 450, 300}, QStringLiteral("Hello there")},
        {{500, 550, 950, 700}, QStringLiteral("二つ目の長めの文です、折り返します")},
        {{80, 800, 400, 960}, QString()},
    };

    QRect frame() const { return m_client.geometryOnRoot(m_client.frameOf(m_target)); }

    // A box's rectangle on the screen, placed by the rule, not by the code under test:
    // coordinates run from 0 to 1000 across the frame as it was captured.
    QRect placed(const TBoundingBox &block, QSize captured) const {
        const auto at = [](int value, int extent) {
            return int(std::nearbyint(value / 1000.0 * extent)); // half to even
        };
        return QRect(QPoint(at(block.Bbox[0], captured.width()),
                            at(block.Bbox[1], captured.height())),
                     QPoint(at(block.Bbox[2], captured.width()) - 1,
                            at(block.Bbox[3], captured.height()) - 1))
            .translated(frame().topLeft());
    }

    // What the screen must show over the frame: the target's own pixels with the blocks drawn
    // over them as the capture view draws them on a capture of the captured size.
    QImage expectedScreen(const QList<TBoundingBox> &blocks, QSize captured) const {
        const QImage own = m_platform->windowCapture().captureWindow(m_target);
        QImage canvas(captured, QImage::Format_RGB32);
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        painter.drawImage(0, 0, own);
        painter.end();
        DrawBlockOverlay(canvas, blocks, 1000, 0,
                         m_overlay->logicalDpiY() * m_overlay->devicePixelRatioF());
        return canvas.copy(QRect(QPoint(0, 0), own.size()));
    }

    static int mismatches(const QImage &a, const QImage &b) {
        if (a.size() != b.size())
            return -1;
        int count = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                count += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF) ? 1 : 0;
        return count;
    }

    int screenMismatches(const QList<TBoundingBox> &blocks, QSize captured) const {
        return mismatches(m_client.grabScreen(frame()), expectedScreen(blocks, captured));
    }

    // Pixels of the box colour inside rect on the screen.
    int boxPixels(const QRect &rect) const {
        const QImage screen = m_client.grabScreen(rect);
        int count = 0;
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x)
                count += (screen.pixel(x, y) & 0xFFFFFF) == 0xF5F5F5 ? 1 : 0;
        return count;
    }

    QSize showOverTarget() {
        const QSize captured = frame().size();
        m_overlay->ShowBlocks(m_target, captured, m_blocks, 1000, 0);
        return captured;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_client.waitUntilReady());
        m_platform = X11Platform::create();
        QVERIFY(m_platform != nullptr);
    }

    void init() {
        m_target = m_client.openWindow(
            {"--title", "Target", "--size", "400x300", "--pos", "200,150", "--record-input"});
        QVERIFY(m_target != 0);
        QTRY_VERIFY(m_client.isViewable(m_target));
        m_overlay = std::make_unique<TfrmOverlay>(*m_platform);
    }

    void cleanup() {
        m_overlay.reset();
        m_platform->windowCapture().release();
        m_client.closeAll();
    }

    void boxesOverTheTarget() {
        const QImage before = m_client.grabScreen(frame());
        const QSize captured = showOverTarget();
        QTRY_COMPARE(screenMismatches(m_blocks, captured), 0);
        QVERIFY(m_overlay->isVisible());

        // The fill at each box's corners, the target's own pixels right beside them.
        const QImage screen = m_client.grabScreen(frame());
        for (const TBoundingBox &block : m_blocks) {
            const QRect box = placed(block, captured).translated(-frame().topLeft());
            for (const QPoint corner : {box.bottomLeft(), box.bottomRight()}) {
                QCOMPARE(screen.pixel(corner) & 0xFFFFFF, 0xF5F5F5u);
                const QPoint below = corner + QPoint(0, 1);
                QCOMPARE(screen.pixel(below) & 0xFFFFFF, before.pixel(below) & 0xFFFFFF);
            }
        }
        // Not a window of the task bar or the window list.
        QVERIFY(!m_client.clientList().contains(quint32(m_overlay->winId())));
    }

    // Captures read the target's own pixels: the overlay is never in them.
    void capturesDoNotSeeTheOverlay() {
        const QImage before = m_platform->windowCapture().captureWindow(m_target);
        const QSize captured = showOverTarget();
        QTRY_COMPARE(screenMismatches(m_blocks, captured), 0);
        const QImage during = m_platform->windowCapture().captureWindow(m_target);
        QCOMPARE(mismatches(during, before), 0);
    }

    void clicksAndTheWheelReachTheTarget() {
        const QSize captured = showOverTarget();
        QTRY_COMPARE(screenMismatches(m_blocks, captured), 0);
        const QPoint onBox = placed(m_blocks[0], captured).center();
        const QPoint inClient = onBox - m_client.geometryOnRoot(m_target).topLeft();
        m_client.takeOutput(m_target);
        m_client.movePointer(onBox);
        for (const int button : {1, 4, 5}) {
            m_client.pressButton(button);
            m_client.releaseButton(button);
        }
        QStringList lines;
        QTRY_VERIFY((lines += m_client.takeOutput(m_target)).size() >= 3);
        const QString at = QStringLiteral(" %1 %2").arg(inClient.x()).arg(inClient.y());
        QCOMPARE(lines, QStringList({"press 1" + at, "press 4" + at, "press 5" + at}));
    }

    void followsTheTarget_data() {
        QTest::addColumn<QRect>("client"); // the target's new place and size
        QTest::newRow("moved") << QRect(700, 400, 400, 300);
        QTest::newRow("moved and made smaller") << QRect(600, 200, 200, 150);
    }

    void followsTheTarget() {
        QFETCH(QRect, client);
        const QSize captured = showOverTarget();
        QTRY_COMPARE(screenMismatches(m_blocks, captured), 0);
        const QRect oldFrame = frame();

        m_client.configure(m_target, client);
        QTRY_VERIFY(frame() != oldFrame);
        QTRY_COMPARE(screenMismatches(m_blocks, captured), 0);
        // Nothing stays behind, and nothing hangs beyond the edges of a smaller frame.
        QRegion elsewhere = QRegion(oldFrame) - frame();
        for (const TBoundingBox &block : m_blocks)
            elsewhere += QRegion(placed(block, captured)) - frame();
        for (const QRect &rect : elsewhere)
            QTRY_COMPARE(boxPixels(rect), 0);
    }

    void hidesWithTheTargetAndComesBack_data() {
        QTest::addColumn<bool>("minimise"); // else: another desktop
        QTest::newRow("minimised and restored") << true;
        QTest::newRow("another desktop and back") << false;
    }

    void hidesWithTheTargetAndComesBack() {
        QFETCH(bool, minimise);
        const QSize captured = showOverTarget();
        QTRY_COMPARE(screenMismatches(m_blocks, captured), 0);
        const QRect onScreen = frame();

        if (minimise)
            m_client.iconify(m_target);
        else
            m_client.setCurrentDesktop(1);
        QTRY_VERIFY(!m_overlay->isVisible());
        QTRY_COMPARE(boxPixels(onScreen), 0);

        if (minimise)
            m_client.activate(m_target);
        else
            m_client.setCurrentDesktop(0);
        // The window manager animates the frame back from the task bar; the boxes are cut to
        // it meanwhile, so the screen is compared once the frame is whole again.
        QTRY_COMPARE(frame(), onScreen);
        QTRY_COMPARE(screenMismatches(m_blocks, captured), 0);
    }

    void goesAwayWhenTheTargetCloses() {
        const QSize captured = showOverTarget();
        QTRY_COMPARE(screenMismatches(m_blocks, captured), 0);
        const QRect onScreen = frame();
        const quint32 overlay = quint32(m_overlay->winId());
        QSignalSpy closed(m_overlay.get(), &TfrmOverlay::targetClosed);

        QVERIFY(m_client.closeWindow(m_target));
        QTRY_COMPARE(closed.size(), 1);
        QVERIFY(!m_overlay->isVisible());
        QVERIFY(!m_client.isViewable(overlay));
        QCOMPARE(boxPixels(onScreen), 0);
    }

    // A new result replaces the boxes in the same window, where the old ones were.
    void newResultReplacesTheBoxes() {
        const QSize captured = showOverTarget();
        QTRY_COMPARE(screenMismatches(m_blocks, captured), 0);
        const WId window = m_overlay->winId();

        const QList<TBoundingBox> next = {{{600, 100, 900, 250}, QStringLiteral("Next line")}};
        m_overlay->ShowBlocks(m_target, captured, next, 1000, 0);
        QTRY_COMPARE(screenMismatches(next, captured), 0);
        QCOMPARE(m_overlay->winId(), window);
        QCOMPARE(boxPixels(placed(m_blocks[0], captured)), 0);
    }
};

QTEST_MAIN(TestOverlayX11)
#include "tst_overlay_x11.moc"
