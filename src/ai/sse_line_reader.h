#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>

#include <functional>
#include <optional>

// One line of a server-sent-event stream as the chat client hands it on.
struct TSseLine {
    std::optional<QJsonObject> chunk; // the line as a JSON object, if it is one
    bool done = false;                // the line was "[DONE]"
};

// Reads the line "data: {...}" of a chat stream: only the field name "data:" at the start
// of the line (and one space after it) is removed, so text that itself contains "data: "
// passes unchanged. Comments, event names and anything else that is not a JSON object give
// a line without chunk.
// Bytes that are not UTF-8 are read as U+FFFD, one for each ill-formed sequence (its maximal
// subpart), so a bad byte never costs the valid characters around it.
TSseLine ParseSseLine(QByteArrayView line);

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD.
QByteArray RepairUtf8(QByteArrayView text);

// Cuts the received bytes into lines at LF. A line is only read once its LF has arrived, so a
// UTF-8 character split across two reads is never decoded in halves (LF never occurs inside
// a multi-byte character).
class TSseLineReader {
public:
    // A server that never ends its line must not grow the buffer without end.
    static constexpr qsizetype kLineLimit = qsizetype(16) * 1024 * 1024;

    // Return false to stop reading (the rest of the data is not handed on).
    using Handler = std::function<bool(const TSseLine &line)>;

    // Hands on every complete, non-empty line of the data received so far. Raises EApiError
    // when a line grows beyond kLineLimit.
    bool feed(QByteArrayView data, const Handler &handler);
    // Hands on a last line that the stream ended without LF.
    bool finish(const Handler &handler);

private:
    void keepPending(QByteArrayView data);

    QByteArray m_pending;
};
