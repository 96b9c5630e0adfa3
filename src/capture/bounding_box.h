#pragma once

#include <QList>
#include <QString>

// One text block of a block answer: its box (the first four numbers are used) and its text.
struct TBoundingBox {
    QList<int> Bbox; // "bbox"
    QString Text;    // "label"
};

// Reads a block answer: a JSON array of objects. Keys are matched without regard to ASCII
// case, other keys are skipped, a missing key leaves its field empty. Raises EAppError for
// anything else (prose, code fences, an object, a value of the wrong kind).
QList<TBoundingBox> ParseBoundingBoxes(const QString &jsonStr);

// A block answer as a reader follows it: each block's text on a line of its own, its own line
// breaks made spaces, the lines ending in LF. Null when the text is no block answer or holds
// no block.
QString BlockLines(const QString &jsonStr);
