/*
 * Cuts a chat stream into lines and parses them. feed keeps bytes in m_pending until an LF
 * arrives, then hands each complete line through handleLine to ParseSseLine and the caller's
 * handler. finish flushes what is left, and ParseSseLine parses JSON only after RepairUtf8 has
 * replaced ill-formed UTF-8.
 */
#include "ai/sse_line_reader.h"

#include "ai/api_error.h"

#include <QJsonDocument>

namespace {

// Length of the well-formed UTF-8 sequence at the start of text, or 0 when it starts with
// an ill-formed one. The second byte's range excludes overlong forms, surrogates and code
// points beyond U+10FFFF.
qsizetype wellFormedLength(QByteArrayView text, qsizetype &badLength) {
    // Bytes past the end read as 0, which fits no continuation range, so a sequence cut off by the
    // end of text counts as ill-formed.
    const auto byte = [&](qsizetype i) {
        return i < text.size() ? quint8(text[i]) : 0;
    };
    const quint8 lead = byte(0);
    badLength = 1;
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    quint8 low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 needs A0..BF second, excluding overlong three-byte forms; ED allows only 80..9F,
        // excluding the surrogates D800..DFFF.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 needs 90..BF (no overlong four-byte form), F4 only 80..8F (nothing above U+10FFFF).
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        // Lone continuation bytes 80..BF, the overlong leads C0 and C1, and F5..FF are each one
        // bad byte.
        return 0;
    }
    for (qsizetype i = 1; i < length; ++i) {
        const quint8 b = byte(i);
        const bool fits = i == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        // Example: E2 82 41 fails at i = 2, so E2 82 becomes one U+FFFD and 41 is read again as
        // 'A'.
        if (!fits) {
            badLength = i; // the maximal subpart: the bytes that could have begun a character
            return 0;
        }
    }
    return length;
}

} // namespace

QByteArray RepairUtf8(QByteArrayView text) {
    if (text.isValidUtf8())
        return text.toByteArray();
    QByteArray out;
    out.reserve(text.size() + 16);
    while (!text.isEmpty()) {
        qsizetype badLength = 0;
        const qsizetype good = wellFormedLength(text, badLength);
        if (good > 0) {
            out.append(text.first(good));
            text = text.sliced(good);
        } else {
            out.append("\xEF\xBF\xBD"); // U+FFFD
            text = text.sliced(badLength);
        }
    }
    return out;
}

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
    // Trimming drops the CR that a CRLF line end leaves, since lines are cut at LF only.
    line = trimmed(line);
    TSseLine result;
    if (line == "[DONE]") {
        result.done = true;
    } else if (line.startsWith('{')) { // spares the parser the comments and event lines
        // A bad byte costs one replacement character, never the rest of the line.
        const QJsonDocument document = QJsonDocument::fromJson(RepairUtf8(line));
        if (document.isObject())
            result.chunk = document.object();
    }
    return result;
}

void TSseLineReader::keepPending(QByteArrayView data) {
    // The buffer is emptied before raising, so a later feed starts with no partial line; with the
    // 16 MiB limit the message says 16.
    if (m_pending.size() + data.size() > kLineLimit) {
        m_pending = QByteArray();
        throw EApiError::Own(
            QStringLiteral("Main.Message.LineTooLong"),
            QStringLiteral("Invalid response: a line of the stream is longer than %s MiB"),
            EApiError::Kind::General, QString::number(kLineLimit / (1024 * 1024)));
    }
    m_pending.append(data);
}

bool TSseLineReader::feed(QByteArrayView data, const Handler &handler) {
    qsizetype lineEnd = data.indexOf('\n');
    if (lineEnd < 0) {
        keepPending(data);
        return true;
    }
    // The first line may have started in an earlier read.
    keepPending(data.first(lineEnd));
    const QByteArray first = std::exchange(m_pending, QByteArray());
    if (!handleLine(first, handler))
        return false;
    qsizetype start = lineEnd + 1;
    // Lines wholly inside this read go to the handler straight from data; a false drops the rest,
    // trailing partial line included.
    while ((lineEnd = data.indexOf('\n', start)) >= 0) {
        if (!handleLine(data.sliced(start, lineEnd - start), handler))
            return false;
        start = lineEnd + 1;
    }
    keepPending(data.sliced(start));
    return true;
}

bool TSseLineReader::finish(const Handler &handler) {
    const QByteArray last = std::exchange(m_pending, QByteArray());
    return handleLine(last, handler);
}
