#include "capture/block_overlay.h"

#include "base/mixed_fonts.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLocale>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr int kStartSize = 24;
constexpr int kSmallestFittedSize = 6;
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic;
const QColor kFill(0xF5, 0xF5, 0xF5);

// Model coordinates may be anything a 32-bit integer holds; a box edge millions of pixels
// away shows the same as one at this distance, and stays inside what the text engine's fixed
// point arithmetic can place.
constexpr double kCoordinateLimit = 1 << 22;

// Divided first, then multiplied, then rounded to nearest with ties to even (the default
// floating-point rounding mode).
int toPixel(int value, int scale, int extent) {
    const double exact = double(value) / double(scale) * double(extent);
    return int(std::clamp(std::nearbyint(exact), -kCoordinateLimit, kCoordinateLimit));
}

std::optional<TRect> placeBlock(const TBoundingBox &block, int imageSize, int positionType,
                                int width, int height) {
    // A scale below one (only ever stored by hand) would divide by zero.
    if (block.Bbox.size() < 4 || imageSize < 1)
        return std::nullopt;
    const int a = block.Bbox.at(0);
    const int b = block.Bbox.at(1);
    const int c = block.Bbox.at(2);
    const int d = block.Bbox.at(3);
    TRect box;
    if (positionType == 0) {
        box = {toPixel(a, imageSize, width), toPixel(b, imageSize, height),
               toPixel(c, imageSize, width), toPixel(d, imageSize, height)};
    } else {
        box = {toPixel(b, imageSize, width), toPixel(a, imageSize, height),
               toPixel(d, imageSize, width), toPixel(c, imageSize, height)};
    }
    // Without width there is nothing to wrap into, without height nothing to divide by.
    if (box.isEmpty())
        return std::nullopt;
    return box;
}

// Point sizes become character heights the way the platform's fonts do: rounded, at least
// one pixel.
void setPointSize(QPainter &painter, QFont &font, int points, qreal logicalDpi) {
    const double pixels = std::floor(double(points) * double(logicalDpi) / 72.0 + 0.5);
    font.setPixelSize(int(std::clamp(pixels, 1.0, 4096.0)));
    painter.setFont(font);
}

// One measuring pass per size step: the wrapped height the label needs at the box's width.
void DrawFittedText(QPainter &painter, QFont font, const TRect &box, const QString &label,
                    qreal logicalDpi, TBlockFit &fit) {
    int size = kStartSize;
    setPointSize(painter, font, size, logicalDpi);
    const QRect measureRect(0, 0, box.width(), 0);
    while (size > kSmallestFittedSize) {
        fit.MeasuredSizes.append(size);
        const int needed =
            painter.fontMetrics().boundingRect(measureRect, kTextFlags, label).height();
        if (needed <= box.height())
            break;
        size -= std::max(1, needed / box.height());
        setPointSize(painter, font, std::max(1, size), logicalDpi);
    }
    // A large last step can go below one point; the smallest readable size stands in.
    fit.DrawnSize = std::max(1, size);
    const QRect rect = box.toQRect();
    painter.setClipRect(rect);
    painter.drawText(rect, kTextFlags, label);
    painter.setClipping(false);
}

} // namespace

QFont BlockLabelFont() {
    QFont font;
    font.setFamilies(MixedScriptFamilies(QStringLiteral("Segoe UI"), {QLocale::system().name()}));
    font.setWeight(QFont::Normal);
    font.setStyle(QFont::StyleNormal);
    return font;
}

int TOverlayStats::MeasuringPasses() const {
    int passes = 0;
    for (const TBlockFit &block : Blocks)
        passes += int(block.MeasuredSizes.size());
    return passes;
}

void DrawBlockOverlay(QImage &canvas, const QList<TBoundingBox> &blocks, int imageSize,
                      int positionType, qreal logicalDpi, TOverlayStats *stats) {
    if (stats)
        stats->Blocks.clear();
    if (blocks.isEmpty() || canvas.isNull())
        return;
    QPainter painter(&canvas);
    // Window text in the standard scheme; a dark style's light text would vanish on the fill.
    painter.setPen(Qt::black);
    const QFont font = BlockLabelFont();
    for (const TBoundingBox &block : blocks) {
        TBlockFit fit;
        if (const auto box =
                placeBlock(block, imageSize, positionType, canvas.width(), canvas.height())) {
            fit.Drawn = true;
            fit.Box = *box;
            painter.fillRect(box->toQRect(), kFill);
            DrawFittedText(painter, font, *box, block.Text, logicalDpi, fit);
        }
        if (stats)
            stats->Blocks.append(fit);
    }
}
