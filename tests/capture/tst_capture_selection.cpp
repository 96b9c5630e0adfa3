// The selection a drag leaves on the capture, and outlines drawn by inversion.
#include "capture/capture_selection.h"

#include <QImage>
#include <QtTest>

// Lets the test tables hold TRect values in a column.
Q_DECLARE_METATYPE(TRect)

namespace {

// Every channel value x changes under inversion, since ~x never equals x, so each inverted pixel
// counts as changed.
QImage pattern(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 11 % 256, (x + y) % 256));
    return image;
}

// Compares full ARGB values pixel by pixel; both images must have the same size.
int changedPixels(const QImage &a, const QImage &b) {
    int changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            changed += a.pixel(x, y) != b.pixel(x, y);
    return changed;
}

} // namespace

class TestCaptureSelection : public QObject {
    Q_OBJECT

private slots:
    void dragSelection_data() {
        QTest::addColumn<QPoint>("start");
        QTest::addColumn<QPoint>("end");
        QTest::addColumn<TRect>("expected");

        const TRect none;
        // Start and end in the same place select nothing.
        QTest::newRow("click") << QPoint(30, 20) << QPoint(30, 20) << none;
        QTest::newRow("forward") << QPoint(10, 20) << QPoint(60, 45) << TRect{10, 20, 60, 45};
        QTest::newRow("reversed") << QPoint(60, 45) << QPoint(10, 20) << TRect{10, 20, 60, 45};
        // A zero height, like a zero width in the next row, gives an empty selection.
        QTest::newRow("single row") << QPoint(10, 20) << QPoint(60, 20) << none;
        QTest::newRow("single column") << QPoint(10, 20) << QPoint(10, 60) << none;
        // Dragging left from x = 0 clamps to a width of 0, which is empty.
        QTest::newRow("from x = 0 to the left") << QPoint(0, 10) << QPoint(-40, 50) << none;
        QTest::newRow("from y = 0 upward") << QPoint(10, 0) << QPoint(50, -30) << none;
        // The end is clamped to the 100x80 image, so 500,400 becomes Right 100, Bottom 80.
        QTest::newRow("past right and bottom")
            << QPoint(50, 40) << QPoint(500, 400) << TRect{50, 40, 100, 80};
        QTest::newRow("past left and top")
            << QPoint(30, 20) << QPoint(-25, -15) << TRect{0, 0, 30, 20};
        QTest::newRow("across the whole image")
            << QPoint(-5, -5) << QPoint(105, 85) << TRect{0, 0, 100, 80};
        // Both x values clamp to 100, leaving no width.
        QTest::newRow("wholly right of the image") << QPoint(120, 10) << QPoint(150, 30) << none;
    }

    void dragSelection() {
        QFETCH(QPoint, start);
        QFETCH(QPoint, end);
        QFETCH(TRect, expected);

        const TRect selection = DragSelection(start, end, QSize(100, 80));
        // Only emptiness is compared for empty rows, since the code pins no coordinates for an
        // empty selection.
        QCOMPARE(selection.isEmpty(), expected.isEmpty());
        if (!expected.isEmpty())
            QCOMPARE(selection, expected);
    }

    void outlineByInversion_data() {
        QTest::addColumn<TRect>("rect");
        QTest::addColumn<int>("pixels");

        // Right and Bottom are exclusive: 20 wide by 10 high gives two rows of 20 and two sides of
        // 10 - 2 = 8 each, 56 pixels in all.
        QTest::newRow("inside") << TRect{10, 10, 30, 20} << 2 * 20 + 2 * 8;
        // Swapped corners are normalised first, so the count matches the row above.
        QTest::newRow("not normalised") << TRect{30, 20, 10, 10} << 2 * 20 + 2 * 8;
        // A one-pixel column of 10 is inverted once, not twice, which would undo it.
        QTest::newRow("one pixel wide") << TRect{5, 5, 6, 15} << 10;
        QTest::newRow("one pixel high") << TRect{5, 5, 15, 6} << 10;
        QTest::newRow("two by two") << TRect{5, 5, 7, 7} << 4;
        QTest::newRow("one pixel") << TRect{5, 5, 6, 6} << 1;
        QTest::newRow("no width") << TRect{5, 5, 5, 20} << 0;
        // Clipped to the image, only the top row (x 90..99) and the left side below it (y 71..79)
        // remain: 10 + 9 pixels.
        QTest::newRow("partly outside") << TRect{90, 70, 120, 100} << 10 + 9;
        QTest::newRow("wholly outside") << TRect{120, 10, 150, 30} << 0;
        // The outline lies just outside the image on every side, so nothing inside changes.
        QTest::newRow("around the image") << TRect{-1, -1, 101, 81} << 0;
    }

    void outlineByInversion() {
        QFETCH(TRect, rect);
        QFETCH(int, pixels);

        const QImage original = pattern(100, 80);
        QImage image = original;
        // The returned region must cover exactly the changed pixels: its rectangles do not
        // overlap, so their total area equals the count.
        const QRegion touched = InvertRectOutline(image, rect);
        QCOMPARE(changedPixels(original, image), pixels);
        int area = 0;
        for (const QRect &r : touched)
            area += r.width() * r.height();
        QCOMPARE(area, pixels);
        // Every changed pixel is the inverse of the original.
        for (const QRect &r : touched)
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    QCOMPARE(image.pixel(x, y) & 0xffffff, ~original.pixel(x, y) & 0xffffff);

        // Inverting the same outline a second time restores the original.
        InvertRectOutline(image, rect);
        QCOMPARE(image, original);
    }

    // A rubber band drawn and taken away at every move leaves nothing behind.
    void bandLeavesNoTrace() {
        const QImage original = pattern(100, 80);
        QImage image = original;
        // The band starts with no size, so the first erase in the loop changes nothing.
        TRect band{50, 40, 50, 40};
        for (const QPoint end : {QPoint(60, 50), QPoint(-10, 70), QPoint(20, -5), QPoint(99, 79)}) {
            InvertRectOutline(image, band);
            band.Right = end.x();
            band.Bottom = end.y();
            InvertRectOutline(image, band);
        }
        // Erases the last band drawn in the loop.
        InvertRectOutline(image, band);
        QCOMPARE(image, original);
    }
};

QTEST_GUILESS_MAIN(TestCaptureSelection)
#include "tst_capture_selection.moc"
