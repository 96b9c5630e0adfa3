#include "ui/pane_batch.h"

#include <QPlainTextEdit>
#include <QTextCursor>

namespace {

// Qt's text controls hold line feeds: CR LF and CR become LF. A CR at the end is kept back
// until the next piece shows whether an LF follows.
void flushBuffer(QPlainTextEdit *pane, QString &buffer, int &count, bool flush) {
    QString text;
    if (!flush && buffer.endsWith(QLatin1Char('\r'))) {
        text = buffer.left(buffer.size() - 1);
        buffer = QStringLiteral("\r");
    } else {
        text.swap(buffer);
    }
    count = 0;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.isEmpty())
        return;
    QTextCursor cursor = pane->textCursor();
    cursor.movePosition(QTextCursor::End);
    pane->setTextCursor(cursor);
    pane->insertPlainText(text);
}

} // namespace

void AppendToPane(QPlainTextEdit *pane, QString &buffer, int &count, const QString &text,
                  bool flush) {
    buffer += text;
    ++count;
    if (!flush && count < kPaneBatchPieces)
        return;
    flushBuffer(pane, buffer, count, flush);
}
