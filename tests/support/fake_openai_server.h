#pragma once

#include "fake_server_transport.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

// An OpenAI-compatible HTTP server on 127.0.0.1 (a free port) that serves on a thread of its
// own, so a test may block inside a request to it. It records every request and answers each
// with the next scripted response: pieces written one by one (with pauses between, so that a
// split UTF-8 character or line really arrives in two reads), silence, error statuses.
// By default connections are served one after another and closed after each answer; kept
// alive, a connection serves requests until the client or the test closes it.
class FakeOpenAiServer {
public:
    struct Options {
        // Several requests per connection; streamed answers then come chunked.
        bool keepAlive = false;
        // HTTPS with the server certificate of TestPki::shared().
        bool tls = false;
        // 0: a free one.
        quint16 port = 0;
        // Another loopback address to listen on: "127.x.y.z", or "::1".
        QByteArray address = "127.0.0.1";
    };

    struct Request {
        QByteArray method;
        QByteArray path;
        QList<std::pair<QByteArray, QByteArray>> headers; // in the order received
        QByteArray body;
        // When the request's first byte was read, for latency benchmarks.
        std::chrono::steady_clock::time_point firstByteAt;
        // The number of the connection it came on, counted from 1 in the order accepted.
        int connection = 0;
        // False for a request whose body the server did not read (Response::resetBeforeBody).
        bool complete = true;
        // Bytes of the request line and headers, the blank line included.
        qsizetype headSize = 0;

        // The value of the first header of that name (case-insensitive); null when absent.
        QByteArray header(const QByteArray &name) const;
        bool hasHeader(const QByteArray &name) const;

        // The body of a chat request read back: the whole object, the user message's text
        // part, and the image its data URL carries (null when there is none).
        QJsonObject json() const;
        QString userText() const;
        QImage userImage() const;
    };

    class Response {
    public:
        explicit Response(int status = 200);

        // One write of raw body bytes.
        Response &send(const QByteArray &bytes);
        // Silence before the next write; ends early when the client goes away.
        Response &pause(int milliseconds);
        // Silence until the client goes away or the server is destroyed.
        Response &stall();
        // Silence before the status line: a server that takes its time to answer at all.
        Response &delayed(int milliseconds);
        Response &header(const QByteArray &name, const QByteArray &value);
        // Streamed answers carry no Content-Length and end when the connection closes.
        Response &streamed(bool on = true);

        // Server-sent events: one "data:" event per piece of text, written one by one, then
        // "data: [DONE]" when done is set.
        static Response sse(const QStringList &pieces, bool done = true);
        // A body with Content-Length, written at once.
        static Response json(int status, const QByteArray &body);
        static Response text(int status, const QByteArray &body);
        // Accepts the request and never answers, not even with a status line.
        static Response silence();
        // Reads the request, then closes the connection without a byte of answer.
        static Response hangUp();
        // Closes the connection after the scripted steps, in the middle of the body.
        Response &cut();
        // Reads the request's head only, then closes the connection with its body unread, so
        // that the client, still sending, meets a reset.
        static Response resetBeforeBody();

    private:
        friend class FakeOpenAiServer;
        struct Step {
            QByteArray bytes;
            int pauseMs = 0; // -1: stall
        };
        int m_status;
        int m_delayMs = 0;
        bool m_streamed = false;
        bool m_resetBeforeBody = false;
        bool m_cut = false;
        QList<std::pair<QByteArray, QByteArray>> m_headers;
        QList<Step> m_steps;
    };

    // The line "data: <chunk>" of a chat-completion chunk carrying the text, then a blank line;
    // eol ends both lines ("\n" or "\r\n").
    static QByteArray sseEvent(const QString &content, const QByteArray &eol = "\n");
    static QByteArray sseDone(const QByteArray &eol = "\n");

    // Raised when the port asked for is in use by something else.
    class PortTaken : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    FakeOpenAiServer();
    explicit FakeOpenAiServer(const Options &options);
    ~FakeOpenAiServer();
    FakeOpenAiServer(const FakeOpenAiServer &) = delete;
    FakeOpenAiServer &operator=(const FakeOpenAiServer &) = delete;

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>/v1" (the address in brackets for IPv6), or https
    QString baseUrl() const;

    // Answers are used in the order given, one per request. A request without a scripted
    // answer gets the standing answer when one is set, else status 500 with a plain body.
    void enqueue(const Response &response);
    void setStandingAnswer(const Response &response);

    QList<Request> requests() const;
    // Waits until at least count requests have arrived.
    bool waitForRequests(int count, int timeoutMs = 10000) const;
    // The same while the test's event loop keeps running, so that queued hand-overs (which
    // may send the next request) run meanwhile.
    bool waitForRequestsRunningEvents(int count, int timeoutMs = 20000) const;
    // Answers whose client went away before the script ended (a cancelled or stopped transfer).
    int abandonedResponses() const;
    bool waitForAbandoned(int count, int timeoutMs = 10000) const;

    // Connections accepted so far, TLS handshakes that failed included.
    int acceptedConnections() const;
    // Closes the connections kept alive that wait for a request (keep-alive mode), as a
    // server does whose idle time-out ran out; returns once they are closed.
    void closeIdleConnections();

private:
    struct Connection;
    void serve();
    void serveKeptAlive();
    // Accepts one waiting client; null when it failed (its TLS handshake, for instance).
    std::unique_ptr<Connection> accept();
    // false when the connection is to be closed
    bool handle(Connection &connection);
    bool readHead(Connection &connection, Request &request, QByteArray &rest);
    bool readBody(Connection &connection, Request &request);
    // false when the client has gone away
    bool writeAll(Connection &connection, const QByteArray &bytes);
    bool waitSilently(Connection &connection, int milliseconds);

    Options m_options;
    FakeTransport::TlsContextPtr m_tls;
    FakeTransport::Socket m_listener = FakeTransport::kNoSocket;
    quint16 m_port = 0;
    int m_accepted = 0;
    bool m_closeIdle = false;
    std::atomic_bool m_stopping{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::deque<Response> m_script;
    std::optional<Response> m_standing;
    QList<Request> m_requests;
    int m_abandoned = 0;
    std::thread m_thread;
};
