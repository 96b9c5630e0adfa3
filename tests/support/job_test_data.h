#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

// Streamed pieces that show their order: "p1 ", "p2 ", ...
QStringList numberedPieces(int count, const QString &prefix = QStringLiteral("p"));
// An image whose every pixel differs from its neighbours, so a crop or a lost row shows.
QImage gradientImage(int width, int height);
