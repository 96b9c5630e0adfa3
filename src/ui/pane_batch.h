#pragma once

#include <QString>

class QPlainTextEdit;

// Streamed text reaches a pane in batches: every tenth piece, and whenever flush is set, the
// pieces collected in buffer are appended at the pane's end (caret moved there, so the pane
// scrolls along). count is the number of pieces in buffer.
void AppendToPane(QPlainTextEdit *pane, QString &buffer, int &count, const QString &text,
                  bool flush);

inline constexpr int kPaneBatchPieces = 10;
