#pragma once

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
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

// An OpenAI-compatible HTTP server on 127.0.0.1 (a free port, or one asked for) that serves on
// a thread of its own, so a test may block inside a request to it. It records every request and
// answers each with the next scripted response: pieces written one by one (with pauses between, so
// that a split UTF-8 character or line really arrives in two reads), silence, error statuses.
// Connections are served one after another and closed after each answer.
class FakeOpenAiServer {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QList<std::pair<QByteArray, QByteArray>> headers; // in the order received
        QByteArray body;
        // When the request's first byte was read, for latency benchmarks.
        std::chrono::steady_clock::time_point firstByteAt;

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

    private:
        friend class FakeOpenAiServer;
        struct Step {
            QByteArray bytes;
            int pauseMs = 0; // -1: stall
        };
        int m_status;
        int m_delayMs = 0;
        bool m_streamed = false;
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
    // Listens on that port of 127.0.0.1, as the servers a program looks for by their usual
    // ports do; raises PortTaken when it is in use.
    explicit FakeOpenAiServer(quint16 port);
    ~FakeOpenAiServer();
    FakeOpenAiServer(const FakeOpenAiServer &) = delete;
    FakeOpenAiServer &operator=(const FakeOpenAiServer &) = delete;

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>/v1"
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

private:
    void listenOn(quint16 port);
    void serve();
    void handle(int connection);
    bool readRequest(int connection, Request &request);
    // false when the client has gone away
    bool writeAll(int connection, const QByteArray &bytes);
    bool waitSilently(int connection, int milliseconds);

    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic_bool m_stopping{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::deque<Response> m_script;
    std::optional<Response> m_standing;
    QList<Request> m_requests;
    int m_abandoned = 0;
    std::thread m_thread;
};
