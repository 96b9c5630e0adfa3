/*
 * Makes test inputs whose content shows order and position.
 */
#include "job_test_data.h"

QStringList numberedPieces(int count, const QString &prefix) {
    QStringList pieces;
    for (int i = 1; i <= count; ++i)
        pieces << QStringLiteral("%1%2 ").arg(prefix).arg(i);
    return pieces;
}

QImage gradientImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    // Red is x mod 256, green is y mod 256 and blue mixes both. For example, pixel (300, 2) comes
    // out as (44, 2, 58).
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * 7 + y * 3) % 256));
    return image;
}
