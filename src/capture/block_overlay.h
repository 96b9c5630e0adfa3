#pragma once

#include "capture/bounding_box.h"
#include "capture/rect.h"

#include <QFont>
#include <QList>
#include <QtGlobal>

class QImage;

// What the overlay did with one block: the box it filled, the font sizes (points) at which
// the label was measured, in order, and the size it was drawn at.
struct TBlockFit {
    bool Drawn = false; // false: the block could not be placed and was skipped
    TRect Box;
    QList<int> MeasuredSizes;
    int DrawnSize = 0;
};

struct TOverlayStats {
    QList<TBlockFit> Blocks; // one per block, in the order given
    int MeasuringPasses() const;
};

// The labels' face: "Segoe UI", and behind it a proportional Latin and the CJK faces for what
// it lacks, so that a Japanese label's digits and Latin words do not take a CJK face's.
QFont BlockLabelFont();

// Paints the blocks over canvas in order: each box filled with F5F5F5 and its label written
// into it, shrunk from 24 points until the word-wrapped text fits the box's height.
// Coordinates run from 0 to imageSize across the canvas; positionType 0 reads a bbox as
// Xmin, Ymin, Xmax, Ymax, any other value as Ymin, Xmin, Ymax, Xmax. Points become pixels at
// logicalDpi. Blocks with fewer than four numbers and boxes without area are skipped.
void DrawBlockOverlay(QImage &canvas, const QList<TBoundingBox> &blocks, int imageSize,
                      int positionType, qreal logicalDpi, TOverlayStats *stats = nullptr);
