/*
 * Checks the PNG encoding of images sent to a model. EncodePng's output is read back with Qt's own
 * PNG reader and must give the same pixels for several pixel formats and each filter choice;
 * GetImageBase64 must give one unbroken line; ImageForSending must scale down by averaging and
 * hand back the very image when no scaling is needed.
 */
#include "ai/png_encoder.h"

#include <QBuffer>
#include <QImageReader>
#include <QtTest>

class TestPngEncoder : public QObject {
    Q_OBJECT

private slots:
    void decodesToTheSamePixels_data();
    void decodesToTheSamePixels();
    void base64HasNoLineBreaks();
    void scalingAveragesThePixels();
};

void TestPngEncoder::decodesToTheSamePixels_data() {
    QTest::addColumn<QImage>("image");
    // Odd sizes, and channels that stay in range: x * 7 reaches 252 and y * 11 reaches 242.
    QImage rgb(37, 23, QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            rgb.setPixel(x, y, qRgb(x * 7, y * 11, (x * y) % 256));
    QTest::newRow("rgb32") << rgb;
    QTest::newRow("argb32 premultiplied")
        << rgb.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QTest::newRow("rgb888") << rgb.convertToFormat(QImage::Format_RGB888);
    // The smallest image that still has a pixel.
    QTest::newRow("one pixel") << rgb.copy(3, 4, 1, 1);
}

void TestPngEncoder::decodesToTheSamePixels() {
    QFETCH(QImage, image);
    // The filters are bit flags: None alone, Up alone, then both together.
    for (const int filters : {int(PngFilterNone), int(PngFilterUp), PngFilterNone | PngFilterUp}) {
        const QByteArray png = EncodePng(image, 1, filters);
        // The eight-byte PNG signature.
        QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
        const QImage back = QImage::fromData(png, "PNG");
        QCOMPARE(back.size(), image.size());
        // Both sides go to RGB32 first, so the format the reader picks does not matter; the
        // premultiplied case is fully opaque, so it gives the same colours.
        QCOMPARE(back.convertToFormat(QImage::Format_RGB32),
                 image.convertToFormat(QImage::Format_RGB32));
    }
    // An empty image encodes to no bytes at all.
    QVERIFY(EncodePng(QImage()).isEmpty());
}

void TestPngEncoder::base64HasNoLineBreaks() {
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::red);
    // 200 by 200 gives base64 long enough that an encoder breaking lines would show.
    const QString text = GetImageBase64(image);
    QVERIFY(!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')));
    QCOMPARE(QImage::fromData(QByteArray::fromBase64(text.toLatin1()), "PNG").pixel(10, 10),
             QColor(Qt::red).rgb());
}

// Small text scaled down must stay readable: every pixel sent is the average of the ones it
// covers, where picking pixels would turn a one-pixel pattern into solid black or white.
void TestPngEncoder::scalingAveragesThePixels() {
    // A checkerboard of single black and white pixels, the worst case for picking pixels.
    QImage checkers(400, 200, QImage::Format_RGB32);
    for (int y = 0; y < checkers.height(); ++y)
        for (int x = 0; x < checkers.width(); ++x)
            checkers.setPixel(x, y, (x + y) % 2 ? 0xffffffff : 0xff000000);
    // A limit of 100 on 400 by 200 keeps the aspect ratio: 100 by 50, so each pixel sent covers 4
    // by 4 pixels, eight black and eight white, about gray 128.
    const QImage sent = ImageForSending(checkers, 100);
    QCOMPARE(sent.size(), QSize(100, 50));
    // The border row and column are left out of the check.
    for (int y = 1; y < sent.height() - 1; ++y)
        for (int x = 1; x < sent.width() - 1; ++x)
            QVERIFY2(
                qAbs(qGray(sent.pixel(x, y)) - 128) <= 8,
                qPrintable(QStringLiteral("%1,%2: %3").arg(x).arg(y).arg(qGray(sent.pixel(x, y)))));
    // Nothing to do: the very same image, not a copy.
    QCOMPARE(ImageForSending(checkers, 400).cacheKey(), checkers.cacheKey());
    // A limit of 0 likewise hands back the image untouched.
    QCOMPARE(ImageForSending(checkers, 0).cacheKey(), checkers.cacheKey());
}

QTEST_GUILESS_MAIN(TestPngEncoder)
#include "tst_png_encoder.moc"
