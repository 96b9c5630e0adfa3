// The block overlay on real images: where boxes land, how labels are fitted and drawn, and
// which blocks are skipped.
#include "base/app_error.h"
#include "capture/block_overlay.h"
#include "capture/bounding_box.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QtTest>

// Lets TRect be a test data column and an element of compared lists.
Q_DECLARE_METATYPE(TRect)

namespace {

// Differs from kFill, so untouched pixels can be told from filled ones.
const QRgb kBackground = qRgb(0x20, 0x40, 0x80);
// The colour the overlay is expected to fill each placed box with.
const QRgb kFill = qRgb(0xF5, 0xF5, 0xF5);
// The flags the labels are expected to be drawn with. TextShowMnemonic turns "&&" into a single
// "&".
constexpr int kFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic;

QImage canvas(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kBackground);
    return image;
}

QFont labelFont(int pixels) {
    QFont font = BlockLabelFont();
    font.setPixelSize(pixels);
    return font;
}

// The wrapped height of label at a box width, measured on the kind of surface drawn on.
int neededHeight(const QString &label, int boxWidth, int pixels) {
    // Measured with a painter on an RGB32 image, so the metrics match drawing on the canvas.
    QImage probe(1, 1, QImage::Format_RGB32);
    QPainter painter(&probe);
    painter.setFont(labelFont(pixels));
    // A zero-height rectangle with word wrap gives the height the text needs at that width.
    return painter.fontMetrics().boundingRect(QRect(0, 0, boxWidth, 0), kFlags, label).height();
}

// The area is clipped to the image first, so an area wholly outside it yields true.
bool allPixels(const QImage &image, const QRect &area, QRgb colour) {
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (image.pixel(x, y) != colour)
                return false;
    return true;
}

TBoundingBox block(QList<int> bbox, const QString &label = QString()) {
    return TBoundingBox{std::move(bbox), label};
}

} // namespace

class TestBlockOverlay : public QObject {
    Q_OBJECT

private slots:
    void placesBoxes_data();
    void placesBoxes();
    void readsBlockText_data();
    void readsBlockText();
    void blockLinesForTheReader_data();
    void blockLinesForTheReader();
    void refusesWhatIsNoBlockList_data();
    void refusesWhatIsNoBlockList();
    void skipsBlocksWithoutPlace_data();
    void skipsBlocksWithoutPlace();
    void laterBlocksPaintOverEarlierOnes();
    void labelThatFitsIsDrawnAt24Points_data();
    void labelThatFitsIsDrawnAt24Points();
    void longLabelShrinksStepByStep_data();
    void longLabelShrinksStepByStep();
    void boxIsGreyWhereNoGlyphIsAndTextStaysInside();
    void ampersandIsAMnemonicPrefix();
};

// Coordinates are scaled by image width or height over imageSize and then rounded. For "x first",
// 2000/1000 gives 100,200,300,400 → 200,200,600,400. For "y first", the first number is y:
// 200×2=400 left, 100 top, 400×2=800 right, 300 bottom. For "ties to even", the scale is 2.5:
// 1→2.5→2, 3→7.5→8, 1001→2502.5→2502. Outside the image, the scales 3 and 2 give -10→-30 and
// 90→180.
void TestBlockOverlay::placesBoxes_data() {
    QTest::addColumn<int>("imageSize");
    QTest::addColumn<int>("positionType");
    QTest::addColumn<QSize>("imageDimensions");
    QTest::addColumn<QList<int>>("bbox");
    QTest::addColumn<TRect>("box");

    QTest::newRow("x first") << 1000 << 0 << QSize(2000, 1000) << QList<int>{100, 200, 300, 400}
                             << TRect{200, 200, 600, 400};
    QTest::newRow("y first") << 1000 << 1 << QSize(2000, 1000) << QList<int>{100, 200, 300, 400}
                             << TRect{400, 100, 800, 300};
    QTest::newRow("any other order reads y first")
        << 1000 << 7 << QSize(2000, 1000) << QList<int>{100, 200, 300, 400}
        << TRect{400, 100, 800, 300};
    QTest::newRow("ties to even") << 1000 << 0 << QSize(2500, 2500) << QList<int>{1, 3, 3, 1001}
                                  << TRect{2, 8, 8, 2502};
    QTest::newRow("numbers after the fourth ignored")
        << 1000 << 0 << QSize(2000, 1000) << QList<int>{100, 200, 300, 400, 5, 999}
        << TRect{200, 200, 600, 400};
    QTest::newRow("beyond the image, not clipped")
        << 100 << 0 << QSize(300, 200) << QList<int>{-10, 90, 120, 150}
        << TRect{-30, 180, 360, 300};
    QTest::newRow("other scale") << 9999 << 0 << QSize(640, 480) << QList<int>{0, 0, 9999, 9999}
                                 << TRect{0, 0, 640, 480};
}

// With no label only the fill is drawn, so the grey pixels must be exactly the box.
void TestBlockOverlay::placesBoxes() {
    QFETCH(int, imageSize);
    QFETCH(int, positionType);
    QFETCH(QSize, imageDimensions);
    QFETCH(QList<int>, bbox);
    QFETCH(TRect, box);

    QImage image = canvas(imageDimensions.width(), imageDimensions.height());
    TOverlayStats stats;
    DrawBlockOverlay(image, {block(bbox)}, imageSize, positionType, 96, &stats);

    QCOMPARE(stats.Blocks.size(), 1);
    QVERIFY(stats.Blocks.at(0).Drawn);
    QCOMPARE(stats.Blocks.at(0).Box, box);
    // Right and bottom are exclusive: the fill ends one pixel before them.
    const QRect filled = box.toQRect();
    QVERIFY(allPixels(image, filled, kFill));
    // Counting grey pixels over the whole image also catches fill outside the box. The visible
    // part is clipped to the image for the row that reaches beyond it.
    int greyPixels = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            greyPixels += image.pixel(x, y) == kFill;
    const QRect visible = filled.intersected(image.rect());
    QCOMPARE(greyPixels, visible.width() * visible.height());
}

// In a 1000×500 image with scale 1000, y is halved: [500,500,600,700] → 500,250,600,350. Keys are
// matched without regard to case, and extra keys and numbers are ignored.
void TestBlockOverlay::readsBlockText_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QList<TRect>>("boxes");

    QTest::newRow("empty array") << QStringLiteral("[]") << QList<TRect>{};
    QTest::newRow("two blocks")
        << QStringLiteral(R"([{"bbox":[0,0,100,100],"label":"a"},{"bbox":[500,500,600,700],)"
                          R"("label":"b"}])")
        << QList<TRect>{{0, 0, 100, 50}, {500, 250, 600, 350}};
    QTest::newRow("extra keys and numbers")
        << QStringLiteral(R"([{"id":7,"bbox":[100,100,200,200,300],"label":"x","score":0.5}])")
        << QList<TRect>{{100, 50, 200, 100}};
    QTest::newRow("keys in capitals")
        << QStringLiteral(R"([{"BBOX":[100,100,200,200],"Label":"x"}])")
        << QList<TRect>{{100, 50, 200, 100}};
}

// Runs parsed JSON through the overlay and compares the placed boxes in order.
void TestBlockOverlay::readsBlockText() {
    QFETCH(QString, json);
    QFETCH(QList<TRect>, boxes);

    const QImage original = canvas(1000, 500);
    QImage image = original;
    TOverlayStats stats;
    DrawBlockOverlay(image, ParseBoundingBoxes(json), 1000, 0, 96, &stats);

    QList<TRect> placed;
    for (const TBlockFit &fit : stats.Blocks)
        placed << fit.Box;
    QCOMPARE(placed, boxes);
    // No blocks leave the image untouched.
    if (boxes.isEmpty())
        QCOMPARE(image, original);
    for (const TRect &box : boxes)
        QCOMPARE(image.pixel(box.Right - 1, box.Bottom - 1), kFill);
}

// A block answer as the panes and the history show it: a line per block, its text only.
void TestBlockOverlay::blockLinesForTheReader_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("lines"); // null: shown as it came

    // A block without a bbox still gives a line.
    QTest::newRow("two blocks")
        << QStringLiteral(R"([{"bbox":[0,0,1,1],"label":"Hello"},{"label":"さようなら"}])")
        << QStringLiteral("Hello\nさようなら\n");
    // Runs of line breaks and spaces collapse to one space, and the ends are trimmed:
    // "two\nlines\r\n here " → "two lines here".
    QTest::newRow("a block's own line breaks")
        << QStringLiteral(R"([{"bbox":[0,0,1,1],"label":"two\nlines\r\n here "}])")
        << QStringLiteral("two lines here\n");
    // A block without a label gives an empty line.
    QTest::newRow("a block without text")
        << QStringLiteral(R"([{"bbox":[0,0,1,1]}])") << QStringLiteral("\n");
    // An empty array gives a null string, as prose does.
    QTest::newRow("no block") << QStringLiteral("[]") << QString();
    QTest::newRow("prose") << QStringLiteral("Here are the blocks: []") << QString();
}

void TestBlockOverlay::blockLinesForTheReader() {
    QFETCH(QString, json);
    QFETCH(QString, lines);
    const QString shown = BlockLines(json);
    // QCOMPARE counts a null and an empty QString as equal, so nullness is compared on its own.
    QCOMPARE(shown.isNull(), lines.isNull());
    QCOMPARE(shown, lines);
}

// Empty text, prose, a code fence, a lone object and a label that is not a string must each throw
// EAppError.
void TestBlockOverlay::refusesWhatIsNoBlockList_data() {
    QTest::addColumn<QString>("json");
    QTest::newRow("empty pane") << QString();
    QTest::newRow("prose") << QStringLiteral("Here are the blocks: []");
    QTest::newRow("code fence") << QStringLiteral("```json\n[]\n```");
    QTest::newRow("object") << QStringLiteral(R"({"bbox":[1,2,3,4],"label":"a"})");
    QTest::newRow("label of the wrong kind") << QStringLiteral(R"([{"bbox":[1,2,3,4],"label":5}])");
}

void TestBlockOverlay::refusesWhatIsNoBlockList() {
    QFETCH(QString, json);
    QVERIFY_THROWS_EXCEPTION(EAppError, ParseBoundingBoxes(json));
}

void TestBlockOverlay::skipsBlocksWithoutPlace_data() {
    QTest::addColumn<QList<int>>("bbox");
    QTest::addColumn<int>("imageSize");

    QTest::newRow("three numbers") << QList<int>{100, 100, 300} << 1000;
    QTest::newRow("no bbox") << QList<int>{} << 1000;
    QTest::newRow("zero width") << QList<int>{100, 100, 100, 300} << 1000;
    QTest::newRow("zero height") << QList<int>{100, 100, 300, 100} << 1000;
    // The canvas is 400 pixels for scale 1000, so 0.4: 100→40 and 101→40.4→40, which leaves a
    // height of zero.
    QTest::newRow("zero height after rounding") << QList<int>{100, 100, 300, 101} << 1000;
    QTest::newRow("right below left") << QList<int>{300, 100, 100, 300} << 1000;
    QTest::newRow("bottom below top") << QList<int>{100, 300, 300, 100} << 1000;
    QTest::newRow("scale of zero") << QList<int>{100, 100, 300, 300} << 0;
}

// The label is given so the check that no measuring pass ran means something.
void TestBlockOverlay::skipsBlocksWithoutPlace() {
    QFETCH(QList<int>, bbox);
    QFETCH(int, imageSize);

    const QImage original = canvas(400, 400);
    QImage image = original;
    TOverlayStats stats;
    DrawBlockOverlay(image, {block(bbox, QStringLiteral("label"))}, imageSize, 0, 96, &stats);
    QCOMPARE(stats.Blocks.size(), 1);
    QVERIFY(!stats.Blocks.at(0).Drawn);
    QCOMPARE(stats.MeasuringPasses(), 0);
    QCOMPARE(image, original);

    // A block that cannot be placed does not stop the ones after it.
    DrawBlockOverlay(image, {block(bbox), block({0, 0, 100, 100})}, 1000, 0, 96, &stats);
    QCOMPARE(stats.Blocks.size(), 2);
    QVERIFY(stats.Blocks.at(1).Drawn);
    QCOMPARE(image.pixel(0, 0), kFill);
}

// The second block covers the whole canvas and is drawn after the first, so no glyph of the first
// label may remain.
void TestBlockOverlay::laterBlocksPaintOverEarlierOnes() {
    QImage image = canvas(400, 400);
    DrawBlockOverlay(
        image,
        {block({100, 100, 500, 500}, QStringLiteral("WWWW WWWW WWWW")), block({0, 0, 1000, 1000})},
        1000, 0, 96);
    QVERIFY(allPixels(image, image.rect(), kFill));
}

// 24 points at 96 dpi are 24×96/72 = 32 pixels; at 144 dpi they are 48.
void TestBlockOverlay::labelThatFitsIsDrawnAt24Points_data() {
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<int>("pixels");
    QTest::newRow("96 dpi") << qreal(96) << 32;
    QTest::newRow("144 dpi") << qreal(144) << 48;
}

void TestBlockOverlay::labelThatFitsIsDrawnAt24Points() {
    QFETCH(qreal, dpi);
    QFETCH(int, pixels);

    const QString label = QStringLiteral("Hello");
    QImage image = canvas(500, 200);
    TOverlayStats stats;
    // The bbox 100..900 at scales 0.5 and 0.2 becomes 50,20 to 450,180, which is the QRect(50, 20,
    // 400, 160) below.
    DrawBlockOverlay(image, {block({100, 100, 900, 900}, label)}, 1000, 0, dpi, &stats);
    // The label fits at the first size, so 24 is measured only once.
    QCOMPARE(stats.Blocks.at(0).MeasuredSizes, QList<int>{24});
    QCOMPARE(stats.Blocks.at(0).DrawnSize, 24);

    // The same label written at that pixel size at the box's corner, with no margin.
    QImage expected = canvas(500, 200);
    const QRect box(50, 20, 400, 160);
    QPainter painter(&expected);
    painter.fillRect(box, kFill);
    painter.setFont(labelFont(pixels));
    painter.setPen(Qt::black);
    painter.drawText(box, kFlags, label);
    painter.end();
    // A pixel-exact comparison also checks the pen, the flags and the absence of a margin.
    QCOMPARE(image, expected);
}

void TestBlockOverlay::longLabelShrinksStepByStep_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QSize>("boxSize");
    QTest::addColumn<int>("drawnSize"); // 0: whatever the steps give

    const QString sentence = QStringLiteral(
        "The quick brown fox jumps over the lazy dog while the cat watches from the fence");
    QTest::newRow("a few steps") << sentence << QSize(300, 60) << 0;
    QTest::newRow("narrow and low") << sentence << QSize(120, 40) << 0;
    QTest::newRow("japanese")
        << QStringLiteral("吾輩は猫である。名前はまだ無い。どこで生まれたかとんと見当がつかぬ。")
        << QSize(160, 50) << 0;
    // Three sentences in a 200×70 box force the size down to six points or less.
    QTest::newRow("down to six points") << sentence.repeated(3) << QSize(200, 70) << 0;
    // One step from 24 far below zero: the smallest size stands in.
    QTest::newRow("below one point") << sentence << QSize(30, 3) << 1;
}

void TestBlockOverlay::longLabelShrinksStepByStep() {
    QFETCH(QString, label);
    QFETCH(QSize, boxSize);
    QFETCH(int, drawnSize);

    // Canvas pixels equal model coordinates, so the box is exactly boxSize.
    QImage image = canvas(1000, 1000);
    TOverlayStats stats;
    DrawBlockOverlay(image, {block({10, 10, 10 + boxSize.width(), 10 + boxSize.height()}, label)},
                     1000, 0, 96, &stats);
    const TBlockFit fit = stats.Blocks.at(0);
    // Shrinking always starts at 24 points.
    QCOMPARE(fit.MeasuredSizes.first(), 24);
    if (drawnSize != 0)
        QCOMPARE(fit.DrawnSize, drawnSize);

    // Each step is the needed height divided by the box height, at least one point.
    for (qsizetype i = 0; i + 1 < fit.MeasuredSizes.size(); ++i) {
        const int size = fit.MeasuredSizes.at(i);
        // Points are turned into pixels at 96 dpi, so 24 → 32.
        const int needed = neededHeight(label, boxSize.width(), qRound(size * 96 / 72.0));
        QVERIFY2(needed > boxSize.height(), qPrintable(QString::number(size)));
        // For example, a needed height of 150 in a 60-pixel box gives a step of 2, so 24 is
        // followed by 22.
        QCOMPARE(size - fit.MeasuredSizes.at(i + 1), qMax(1, needed / boxSize.height()));
    }
    // It ends where the label fits, or after the last size above six points.
    const int last = fit.MeasuredSizes.last();
    const int needed = neededHeight(label, boxSize.width(), qRound(last * 96 / 72.0));
    if (needed <= boxSize.height()) {
        QCOMPARE(fit.DrawnSize, last);
    } else {
        // The last measured size still does not fit, so the size drawn is one more step down,
        // never below 1.
        QCOMPARE(fit.DrawnSize, qMax(1, last - qMax(1, needed / boxSize.height())));
        QVERIFY(fit.DrawnSize <= 6);
    }
    // Each measured size counts as exactly one measuring pass.
    QCOMPARE(stats.MeasuringPasses(), fit.MeasuredSizes.size());
}

void TestBlockOverlay::boxIsGreyWhereNoGlyphIsAndTextStaysInside() {
    // A word longer than the box is cut at its edge, not written beyond it.
    const QString label = QStringLiteral("Wide WWWWWWWWWWWWWWWWWWWW");
    QImage image = canvas(400, 300);
    TOverlayStats stats;
    DrawBlockOverlay(image, {block({100, 100, 600, 600}, label)}, 1000, 0, 96, &stats);
    // The bbox 100..600 at scales 0.4 and 0.3 becomes 40,30 to 240,180.
    const QRect box(40, 30, 200, 150);
    const int pixels = qRound(stats.Blocks.at(0).DrawnSize * 96 / 72.0);

    QImage probe(1, 1, QImage::Format_RGB32);
    QPainter painter(&probe);
    painter.setFont(labelFont(pixels));
    // The word is wider than the box, so the wrapped bounding rectangle extends past the box's
    // right edge.
    const QRect text = painter.fontMetrics().boundingRect(box, kFlags, label);
    painter.end();
    QVERIFY(text.width() > box.width());

    QVERIFY(!allPixels(image, text.intersected(box), kFill)); // glyphs were drawn
    // Inside the box, every pixel outside the text's rectangle must still be fill.
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (!text.contains(x, y))
                QCOMPARE(image.pixel(x, y), kFill);
    // Nothing is drawn right of or below the box, so the overflowing word was cut at the box edge.
    QVERIFY(allPixels(image, QRect(box.right() + 1, 0, 400, 300), kBackground));
    QVERIFY(allPixels(image, QRect(0, box.bottom() + 1, 400, 300), kBackground));
}

// "R&&D" must look like "R&D" drawn without mnemonic handling. The box covers the whole canvas,
// and 24 points at 96 dpi are 32 pixels.
void TestBlockOverlay::ampersandIsAMnemonicPrefix() {
    QImage image = canvas(400, 100);
    DrawBlockOverlay(image, {block({0, 0, 1000, 1000}, QStringLiteral("R&&D"))}, 1000, 0, 96);

    QImage expected = canvas(400, 100);
    QPainter painter(&expected);
    painter.fillRect(expected.rect(), kFill);
    painter.setFont(labelFont(32));
    painter.setPen(Qt::black);
    painter.drawText(expected.rect(), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("R&D"));
    painter.end();
    QCOMPARE(image, expected);
}

QTEST_MAIN(TestBlockOverlay)
#include "tst_block_overlay.moc"
