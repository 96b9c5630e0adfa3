#include "capture/image_change.h"

#include <QImage>

#include <algorithm>
#include <cstring>

namespace {

// Both pictures in one 32-bit format, without a copy when they are already.
QImage asRgb32(const QImage &image) {
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32 ||
        image.format() == QImage::Format_ARGB32_Premultiplied)
        return image;
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

qint64 CountChangedPixels(const QImage &before, const QImage &after) {
    if (before.isNull() || after.isNull() || before.size() != after.size())
        return qint64(std::max(before.width(), after.width())) *
               std::max(before.height(), after.height());
    const QImage a = asRgb32(before);
    const QImage b = asRgb32(after);
    const int width = a.width();
    const std::size_t rowBytes = std::size_t(width) * 4;
    qint64 changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *rowA = reinterpret_cast<const quint32 *>(a.constScanLine(y));
        const auto *rowB = reinterpret_cast<const quint32 *>(b.constScanLine(y));
        if (std::memcmp(rowA, rowB, rowBytes) == 0)
            continue;
        // The unused byte of an opaque pixel says nothing about what the screen shows.
        for (int x = 0; x < width; ++x)
            changed += ((rowA[x] ^ rowB[x]) & 0x00FFFFFFu) != 0 ? 1 : 0;
    }
    return changed;
}
