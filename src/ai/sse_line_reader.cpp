#include "ai/sse_line_reader.h"

#include <QJsonDocument>

namespace {

bool isTrimmed(char c) {
    return c == ' ' || c == '\r' || c == '\n';
}

QByteArrayView trimmed(QByteArrayView text) {
    while (!text.isEmpty() && isTrimmed(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isTrimmed(text.back()))
        text.chop(1);
    return text;
}

bool handleLine(QByteArrayView line, const TSseLineReader::Handler &handler) {
    if (line.isEmpty())
        return true;
    return handler(ParseSseLine(line));
}

} // namespace

TSseLine ParseSseLine(QByteArrayView line) {
    if (line.startsWith("data:")) {
        line = line.sliced(5);
        if (line.startsWith(' '))
            line = line.sliced(1);
    }
    line = trimmed(line);
    TSseLine result;
    if (line == "[DONE]") {
        result.done = true;
    } else if (line.startsWith('{')) { // spares the parser the comments and event lines
        const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray());
        if (document.isObject())
            result.chunk = document.object();
    }
    return result;
}

bool TSseLineReader::feed(QByteArrayView data, const Handler &handler) {
    qsizetype lineEnd = data.indexOf('\n');
    if (lineEnd < 0) {
        m_pending.append(data);
        return true;
    }
    // The first line may have started in an earlier read.
    m_pending.append(data.first(lineEnd));
    const QByteArray first = std::exchange(m_pending, QByteArray());
    if (!handleLine(first, handler))
        return false;
    qsizetype start = lineEnd + 1;
    while ((lineEnd = data.indexOf('\n', start)) >= 0) {
        if (!handleLine(data.sliced(start, lineEnd - start), handler))
            return false;
        start = lineEnd + 1;
    }
    m_pending.append(data.sliced(start));
    return true;
}

bool TSseLineReader::finish(const Handler &handler) {
    const QByteArray last = std::exchange(m_pending, QByteArray());
    return handleLine(last, handler);
}
