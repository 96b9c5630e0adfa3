#pragma once

#include <QtGlobal>

class QImage;

// How many pixels differ between two pictures of one area: the measure by which watching
// tells a new text from a blinking caret. Rows whose bytes are equal are passed over with one
// block compare each, so a still picture costs little more than reading it. Pictures of
// different sizes, or a null one, count as changed everywhere.
qint64 CountChangedPixels(const QImage &before, const QImage &after);
