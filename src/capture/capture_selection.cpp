/*
 * Turns two drag corners into a selection on a captured image and marks it by inverting its
 * outline. DragSelection normalises the corners, then clips them to the image. InvertRectOutline
 * flips the frame's pixels by XOR, so repeating the call undoes it.
 */
#include "capture/capture_selection.h"

#include <QImage>

#include <algorithm>

TRect NormalizeRect(const TRect &rect) {
    return {std::min(rect.Left, rect.Right), std::min(rect.Top, rect.Bottom),
            std::max(rect.Left, rect.Right), std::max(rect.Top, rect.Bottom)};
}

TRect ClipSelection(const TRect &rect, QSize imageSize) {
    TRect r = rect;
    r.Top = std::max(r.Top, 0);
    r.Left = std::max(r.Left, 0);
    // Width and height are taken from the raised Left and Top, so Right and Bottom stay unless the
    // image cuts them. Example: (-3,10)-(50,40) on a 40×30 image gives (0,10)-(40,30).
    r.Right = r.Left + std::min(r.width(), imageSize.width() - r.Left);
    r.Bottom = r.Top + std::min(r.height(), imageSize.height() - r.Top);
    return r;
}

TRect DragSelection(QPoint start, QPoint end, QSize imageSize) {
    return ClipSelection(NormalizeRect({start.x(), start.y(), end.x(), end.y()}), imageSize);
}

QRegion InvertRectOutline(QImage &image, const TRect &rect) {
    const TRect r = NormalizeRect(rect);
    if (r.isEmpty() || image.isNull())
        return {};
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image.convertTo(QImage::Format_RGB32);

    // The four edges without overlap: rows take the corners, columns what lies between.
    const int right = r.Right - 1;
    const int bottom = r.Bottom - 1;
    QRect edges[4] = {QRect(QPoint(r.Left, r.Top), QPoint(right, r.Top)), {}, {}, {}};
    // For (0,0)-(4,4) the rows take y 0 and 3, and the columns only y 1 and 2. A one-row rectangle
    // keeps only the top edge, and a one-column rectangle only the left column, so no pixel is
    // flipped twice.
    if (bottom > r.Top)
        edges[1] = QRect(QPoint(r.Left, bottom), QPoint(right, bottom));
    if (bottom - 1 > r.Top) {
        edges[2] = QRect(QPoint(r.Left, r.Top + 1), QPoint(r.Left, bottom - 1));
        if (right > r.Left)
            edges[3] = QRect(QPoint(right, r.Top + 1), QPoint(right, bottom - 1));
    }

    QRegion touched;
    const QRect bounds = image.rect();
    for (const QRect &edge : edges) {
        const QRect part = edge & bounds;
        if (part.isEmpty())
            continue;
        for (int y = part.top(); y <= part.bottom(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = part.left(); x <= part.right(); ++x)
                line[x] ^= 0x00ffffffu;
        }
        touched += part;
    }
    return touched;
}
