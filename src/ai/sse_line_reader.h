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
TSseLine ParseSseLine(QByteArrayView line);

// Cuts the received bytes into lines at LF. A line is only read once its LF has arrived, so a
// UTF-8 character split across two reads is never decoded in halves (LF never occurs inside
// a multi-byte character).
class TSseLineReader {
public:
    // Return false to stop reading (the rest of the data is not handed on).
    using Handler = std::function<bool(const TSseLine &line)>;

    // Hands on every complete, non-empty line of the data received so far.
    bool feed(QByteArrayView data, const Handler &handler);
    // Hands on a last line that the stream ended without LF.
    bool finish(const Handler &handler);

private:
    QByteArray m_pending;
};
