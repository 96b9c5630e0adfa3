// The capture view on a screen scaled by two (QT_SCALE_FACTOR=2, set by CTest), on a real X
// server with openbox: the capture is in device pixels and must reach the screen one to one,
// drags and wheel steps count the capture's pixels, and block labels have the size text of
// that many points has on this screen. What the screen shows is read back from the root.
#include "capture/block_overlay.h"
#include "capture/capture_selection.h"
#include "capture_windows.h"
#include "platform/platform.h"
#include "platform/platform_factory.h"
#include "settings/app_settings.h"
#include "test_profile.h"
#include "ui/capture_form.h"
#include "ui/capture_image.h"
#include "ui/main_window.h"
#include "ui/select_window_form.h"
#include "x11_test_client.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

Q_DECLARE_METATYPE(TRect)

char *toString(const TRect &r) {
    return QTest::toString(
        QStringLiteral("(%1,%2)-(%3,%4)").arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom));
}

namespace {

constexpr quint32 kShift = 0xffe1;
constexpr int kWheelDown = 5;

QImage pattern(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 5 % 256, (x + y) % 2 ? 40 : 220));
    return image;
}

QImage outlined(QImage image, const TRect &rect) {
    InvertRectOutline(image, rect);
    return image;
}

// Pixels that differ; -1 when the sizes differ.
int mismatches(const QImage &a, const QImage &b) {
    if (a.size() != b.size())
        return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
    return count;
}

// Rows that hold ink (dark pixels): the height of what is written.
int inkHeight(const QImage &image) {
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
        }
    }
    return top < 0 ? 0 : bottom - top + 1;
}

// Quillmere's windows on a fresh profile; the tests show the capture view with a capture of a
// target.
using Fixture = CaptureWindows;

} // namespace

class TestCaptureScaled : public QObject {
    Q_OBJECT

private:
    X11TestClient m_client;

    // Shows the view with a capture of a fresh target window, as "範囲選択" does.
    bool selectRange(Fixture &f) {
        if (m_client.openWindow({"--title", "Target", "--size", "400x300", "--pos", "60,60"}) ==
                0 ||
            !f.choose(QStringLiteral("Target")))
            return false;
        f.action("actSelectRange")->trigger();
        return QTest::qWaitFor([&] { return f.view->isActiveWindow() && f.view->HasPicture(); },
                               10000);
    }

    // Where the capture's pixel (0, 0) is on the screen, in device pixels.
    QPoint imageOrigin(const Fixture &f) const {
        const QRect frame = m_client.geometryOnRoot(quint32(f.view->winId()));
        const QPoint offset = f.view->imgCapture()->mapTo(f.view, QPoint(0, 0));
        return frame.topLeft() + offset * f.view->devicePixelRatioF();
    }

    QImage onScreen(const Fixture &f, QPoint imagePixel, QSize size) const {
        return m_client.grabScreen(QRect(imageOrigin(f) + imagePixel, size));
    }

private slots:
    void initTestCase() {
        QVERIFY(m_client.waitUntilReady());
        QVERIFY(platformStartupProblem().isEmpty());
        QCOMPARE(qApp->devicePixelRatio(), 2.0);
    }

    void cleanup() { m_client.closeAll(); }

    // The capture as taken reaches the screen unchanged: neither magnified nor smoothed.
    void captureShownOneToOne() {
        Fixture f;
        QVERIFY(selectRange(f));
        const QImage capture = f.window->Capture();
        QVERIFY(capture.width() > 400 && capture.height() > 300); // the frame, in device pixels
        QCOMPARE(f.view->Picture(), capture);
        QTRY_COMPARE(mismatches(onScreen(f, {0, 0}, capture.size()), capture), 0);
    }

    // A drag between two screen pixels selects the capture's pixels between them, at odd
    // coordinates too, which lie between two logical pixels.
    void dragSelectsTheDraggedPixels_data() {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<TRect>("expected");
        QTest::newRow("forward, odd pixels")
            << QPoint(31, 17) << QPoint(211, 143) << TRect{31, 17, 211, 143};
        QTest::newRow("backward, even pixels")
            << QPoint(300, 250) << QPoint(40, 20) << TRect{40, 20, 300, 250};
        QTest::newRow("one pixel apart")
            << QPoint(101, 101) << QPoint(102, 102) << TRect{101, 101, 102, 102};
    }

    void dragSelectsTheDraggedPixels() {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(TRect, expected);

        Fixture f;
        QVERIFY(selectRange(f));
        const QPoint origin = imageOrigin(f);
        m_client.movePointer(origin + from);
        m_client.pressButton(1);
        m_client.movePointer(origin + (from + to) / 2);
        m_client.movePointer(origin + to);
        m_client.releaseButton(1);
        QTRY_COMPARE(f.window->LastRect(), expected);
        QCOMPARE(f.view->Rect(), expected);
        // The outline lies on exactly those pixels, on the screen as well.
        const QImage capture = f.window->Capture();
        QCOMPARE(f.view->Picture(), outlined(capture, expected));
        QTRY_COMPARE(mismatches(onScreen(f, {0, 0}, capture.size()), outlined(capture, expected)),
                     0);
    }

    // One notch moves the picture by 60 of its pixels, which are the screen's pixels here.
    void wheelStepsInCapturePixels_data() {
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QPoint>("shown"); // the capture's pixel now at the viewport's corner
        QTest::newRow("down") << false << QPoint(0, 60);
        QTest::newRow("Shift: sideways") << true << QPoint(60, 0);
    }

    void wheelStepsInCapturePixels() {
        QFETCH(bool, shift);
        QFETCH(QPoint, shown);

        Fixture f;
        QVERIFY(selectRange(f));
        const QImage big = pattern(3000, 2000);
        f.view->SetPicture(big);
        QScrollArea *area = f.view->srbCapture();
        QTRY_VERIFY(area->verticalScrollBar()->maximum() > 100 &&
                    area->horizontalScrollBar()->maximum() > 100);
        const QSize probe(200, 100);
        QTRY_COMPARE(mismatches(onScreen(f, {0, 0}, probe), big.copy(QRect({0, 0}, probe))), 0);

        const QPoint viewport =
            m_client.geometryOnRoot(quint32(f.view->winId())).topLeft() +
            area->viewport()->mapTo(f.view, QPoint(0, 0)) * f.view->devicePixelRatioF();
        m_client.movePointer(viewport + QPoint(300, 200));
        if (shift)
            m_client.pressKey(kShift);
        m_client.pressButton(kWheelDown);
        m_client.releaseButton(kWheelDown);
        if (shift)
            m_client.releaseKey(kShift);
        QTRY_COMPARE(
            mismatches(m_client.grabScreen(QRect(viewport, probe)), big.copy(QRect(shown, probe))),
            0);
    }

    // A label is written at 24 points when it fits: as tall as 24-point text of any widget on
    // this screen, since the picture's pixels are the screen's.
    void blockTextAtTheScreensResolution() {
        Fixture f;
        QVERIFY(selectRange(f));
        QImage white(600, 300, QImage::Format_RGB32);
        white.fill(Qt::white);
        f.view->DrawCaptions(white, QStringLiteral(R"([{"bbox":[0,0,1000,1000],"label":"H"}])"));

        QLabel reference(QStringLiteral("H"));
        QFont font = BlockLabelFont();
        font.setPointSize(24);
        reference.setFont(font);
        reference.setStyleSheet(QStringLiteral("background: white; color: black"));
        const QImage text = reference.grab().toImage();
        const int expected = inkHeight(text);
        QVERIFY(expected > 30); // 24 points at two device pixels per logical one
        QVERIFY2(
            qAbs(inkHeight(f.view->Picture()) - expected) <= 2,
            qPrintable(
                QStringLiteral("%1 against %2").arg(inkHeight(f.view->Picture())).arg(expected)));
    }
};

QTEST_MAIN(TestCaptureScaled)
#include "tst_capture_scaled.moc"
