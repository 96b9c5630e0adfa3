#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

// An OpenAI-compatible chat-completions client. Every call blocks the calling thread (a job's
// worker) until the answer has ended; failures raise EApiError.
class TChatClient {
public:
    // Fills the request parameters; called once per request, before anything is sent.
    using RequestBuilder = std::function<void(QJsonObject &params)>;
    // Called for every line of the answer; setting cancel abandons the transfer at once.
    using StreamCallback =
        std::function<void(const std::optional<QJsonObject> &chunk, bool done, bool &cancel)>;

    enum class StreamEnd {
        Done,      // the "[DONE]" line arrived
        Ended,     // the server closed the stream without "[DONE]"
        Cancelled, // the callback set its cancel flag
        Stopped,   // the stop flag was raised
    };

    TChatClient();

    QString baseUrl() const { return m_baseUrl; }
    void setBaseUrl(const QString &url) { m_baseUrl = url; }
    QString token() const { return m_token; }
    void setToken(const QString &token) { m_token = token; }

    // Both 60 s. An exchange that moves no byte for the response time-out fails (checked
    // every 100 ms).
    void setConnectTimeout(std::chrono::milliseconds timeout) { m_connectTimeout = timeout; }
    void setResponseTimeout(std::chrono::milliseconds timeout) { m_responseTimeout = timeout; }

    // POST <base URL>/chat/completions with the parameters the builder fills, streamed. The
    // stop flag, when given, is watched also while the server sends nothing; a stop seen there
    // returns Stopped without a further callback, so the caller finishes the job itself. A
    // chunk carrying an "error" object raises that error's message.
    StreamEnd chatStream(const RequestBuilder &builder, const StreamCallback &callback,
                         const std::atomic_bool *stop = nullptr);

    // GET <base URL>/<path>; returns the body of a successful answer. The stop flag, when
    // given, is watched as chatStream watches it; a stop returns nothing.
    std::optional<QByteArray> get(const QString &path, const std::atomic_bool *stop = nullptr);

    // Bodies of error answers are read up to this size; the message shows only that part.
    static constexpr qsizetype kErrorBodyLimit = qsizetype(64) * 1024;

private:
    void checkReady() const;
    QByteArray url(const QString &path) const;

    QString m_baseUrl;
    QString m_token;
    std::chrono::milliseconds m_connectTimeout{60000};
    std::chrono::milliseconds m_responseTimeout{60000};
};
