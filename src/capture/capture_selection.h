#pragma once

#include "capture/rect.h"

#include <QPoint>
#include <QRegion>
#include <QSize>

class QImage;

// The rectangle between the same two corners with Left <= Right and Top <= Bottom.
TRect NormalizeRect(const TRect &rect);

// Fits a normalised rectangle to an image: a negative Left or Top becomes 0 (Right and Bottom
// stay), then the width and height are cut at the image's right and bottom edges. What is
// left may be empty.
TRect ClipSelection(const TRect &rect, QSize imageSize);

// The selection a drag from start to end leaves on an image: normalised and clipped; empty
// when nothing of it lies on the image.
TRect DragSelection(QPoint start, QPoint end, QSize imageSize);

// Inverts the pixels of the one-pixel outline of rect (normalised first; Right and Bottom
// exclusive), where it lies on the image; a rectangle without width or height has none. Each
// pixel is inverted once, so drawing the same outline twice restores the image. Answers the
// pixels touched, for repainting.
QRegion InvertRectOutline(QImage &image, const TRect &rect);
