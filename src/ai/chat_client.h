#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

// Figures of one request, in milliseconds from its start; -1 where it did not happen.
struct TTransferTimes {
    double connectedMs = -1; // the TCP connection stood; 0 when an open one was reused
    double tlsDoneMs = -1;   // the TLS handshake was done; 0 when reused, -1 over plain HTTP
    double sentMs = -1;      // the request, its body included, was handed to the network
    double firstByteMs = -1; // the first byte of the answer arrived
    double totalMs = -1;     // the transfer ended
    bool reused = false;     // no new connection was made
    // The kept-alive connection had been closed by the server; the request went again on a
    // new one, and these are the figures of that second attempt.
    bool retried = false;
    qint64 bytesSent = 0;     // request line, headers and body
    qint64 bytesReceived = 0; // status line, headers and body, as they came (before TLS)
};

// An OpenAI-compatible chat-completions client. Every call blocks the calling thread (a job's
// worker) until the answer has ended; failures raise EApiError.
class TChatClient {
public:
    // Fills the request parameters; called once per request, before anything is sent.
    using RequestBuilder = std::function<void(QJsonObject &params)>;
    // Called for every line of the answer; setting cancel abandons the transfer at once. A
    // cancel on the "[DONE]" line lets the answer's last bytes come first (briefly), so that
    // its connection stays open for the next request.
    using StreamCallback =
        std::function<void(const std::optional<QJsonObject> &chunk, bool done, bool &cancel)>;

    enum class StreamEnd {
        Done,      // the "[DONE]" line arrived
        Ended,     // the server closed the stream without "[DONE]"
        Cancelled, // the callback set its cancel flag
        Stopped,   // the stop flag was raised
    };

    // Called on the calling thread once the whole request has gone out.
    using SentCallback = std::function<void()>;

    TChatClient();

    QString baseUrl() const { return m_baseUrl; }
    void setBaseUrl(const QString &url) { m_baseUrl = url; }
    QString token() const { return m_token; }
    void setToken(const QString &token) { m_token = token; }
    // A PEM file of certificate authorities that HTTPS servers of this endpoint may chain to,
    // trusted in addition to the system's (or those CURL_CA_BUNDLE, SSL_CERT_FILE and
    // SSL_CERT_DIR name instead, as for the curl tool). Empty: none added.
    QString caFile() const { return m_caFile; }
    void setCaFile(const QString &path) { m_caFile = path; }
    void setSentCallback(SentCallback callback) { m_onSent = std::move(callback); }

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

    // The figures of the last chatStream or get that reached the transfer.
    const TTransferTimes &lastTransfer() const { return m_lastTransfer; }

    // A CA file is a regular file of at most this size (the system's bundle is some hundred
    // kilobytes); anything else is refused.
    static constexpr qint64 kCaFileLimit = qint64(4) * 1024 * 1024;

    // Bodies of error answers are read up to this size; the message shows only that part.
    static constexpr qsizetype kErrorBodyLimit = qsizetype(64) * 1024;

private:
    void checkReady() const;
    QByteArray url(const QString &path) const;

    QString m_baseUrl;
    QString m_token;
    QString m_caFile;
    SentCallback m_onSent;
    TTransferTimes m_lastTransfer;
    std::chrono::milliseconds m_connectTimeout{60000};
    std::chrono::milliseconds m_responseTimeout{60000};
};
