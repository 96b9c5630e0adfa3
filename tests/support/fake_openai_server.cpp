/*
 * Serves HTTP/1.1 on its own thread for tests, recording each request and answering from a queue
 * of scripted Response objects, then from a standing answer, else with a 500 text. A Response is a
 * status, headers and a list of steps (bytes, pauses, stalls), which lets tests produce SSE
 * streams, delays, cut streams, hang-ups and resets. The test thread and server thread share the
 * script, the recorded requests and the counters under m_mutex, with m_changed waking waiters.
 * With keepAlive one loop watches the listener and every open connection; otherwise each
 * connection is served once and closed. The destructor sets m_stopping and joins the thread.
 */
#include "fake_openai_server.h"

#include "fake_server_transport.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <chrono>
#include <stdexcept>
#include <string>

using FakeTransport::Socket;

namespace {

// Used both as the gap between SSE pieces and as the polling slice in waitSilently.
constexpr int kSliceMs = 10;
constexpr int kReadTimeoutMs = 10000;
constexpr qsizetype kHeaderLimit = 64 * 1024;
constexpr int kStallMs = 120000; // longer than any test; the client or the destructor ends it

// Any status not listed gets the generic phrase "Status".
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 415:
        return "Unsupported Media Type";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// True only if the wait succeeded and this one socket is ready.
bool waitReadable(Socket socket, int timeoutMs) {
    std::vector<bool> ready;
    return FakeTransport::waitReadable({socket}, ready, timeoutMs) && ready[0];
}

} // namespace

// Name matching ignores case and the first match wins; a missing header gives an empty array,
// which readBody reads as length 0.
QByteArray FakeOpenAiServer::Request::header(const QByteArray &name) const {
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Tells an absent header from one present with an empty value.
bool FakeOpenAiServer::Request::hasHeader(const QByteArray &name) const {
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

FakeOpenAiServer::Response::Response(int status) : m_status(status) {}

FakeOpenAiServer::Response &FakeOpenAiServer::Response::send(const QByteArray &bytes) {
    // A step with pause 0 writes bytes; a positive pause waits that many milliseconds and -1
    // stalls; handle interprets them.
    m_steps.append({bytes, 0});
    return *this;
}

FakeOpenAiServer::Response &FakeOpenAiServer::Response::pause(int milliseconds) {
    m_steps.append({{}, milliseconds});
    return *this;
}

FakeOpenAiServer::Response &FakeOpenAiServer::Response::stall() {
    m_steps.append({{}, -1});
    return *this;
}

FakeOpenAiServer::Response &FakeOpenAiServer::Response::delayed(int milliseconds) {
    // The delay runs before the head is written, while watching for the client leaving.
    m_delayMs = milliseconds;
    return *this;
}

FakeOpenAiServer::Response &FakeOpenAiServer::Response::header(const QByteArray &name,
                                                               const QByteArray &value) {
    m_headers.append({name, value});
    return *this;
}

FakeOpenAiServer::Response &FakeOpenAiServer::Response::streamed(bool on) {
    // With keep-alive a streamed body is sent chunked; without it no length is sent and the body
    // ends when the connection closes.
    m_streamed = on;
    return *this;
}

// Each piece becomes one event followed by a 10 ms pause; done adds the terminating event.
FakeOpenAiServer::Response FakeOpenAiServer::Response::sse(const QStringList &pieces, bool done) {
    Response response(200);
    response.streamed().header("Content-Type", "text/event-stream");
    for (const QString &piece : pieces)
        response.send(sseEvent(piece)).pause(kSliceMs);
    if (done)
        response.send(sseDone());
    return response;
}

FakeOpenAiServer::Response FakeOpenAiServer::Response::json(int status, const QByteArray &body) {
    Response response(status);
    response.header("Content-Type", "application/json").send(body);
    return response;
}

FakeOpenAiServer::Response FakeOpenAiServer::Response::text(int status, const QByteArray &body) {
    Response response(status);
    response.header("Content-Type", "text/plain; charset=utf-8").send(body);
    return response;
}

FakeOpenAiServer::Response FakeOpenAiServer::Response::silence() {
    // Status 0 writes no head and never keeps the connection; the stall then lasts until the
    // client leaves or the server stops.
    Response response(0);
    response.stall();
    return response;
}

FakeOpenAiServer::Response &FakeOpenAiServer::Response::cut() {
    // A cut chunked stream ends without the final zero chunk, and the connection is not kept.
    m_cut = true;
    return *this;
}

FakeOpenAiServer::Response FakeOpenAiServer::Response::hangUp() {
    // No head and no steps, so the connection closes right after the request is read.
    return Response(0);
}

// handle looks at this flag before reading the body.
FakeOpenAiServer::Response FakeOpenAiServer::Response::resetBeforeBody() {
    Response response(0);
    response.m_resetBeforeBody = true;
    return response;
}

// Builds one chat completion chunk with the piece as its delta content; the second eol gives the
// blank line that ends an SSE event.
QByteArray FakeOpenAiServer::sseEvent(const QString &content, const QByteArray &eol) {
    const QJsonObject delta{{QStringLiteral("content"), content}};
    const QJsonObject choice{{QStringLiteral("index"), 0},
                             {QStringLiteral("delta"), delta},
                             {QStringLiteral("finish_reason"), QJsonValue::Null}};
    const QJsonObject chunk{{QStringLiteral("id"), QStringLiteral("chatcmpl-test")},
                            {QStringLiteral("object"), QStringLiteral("chat.completion.chunk")},
                            {QStringLiteral("choices"), QJsonArray{choice}}};
    return "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + eol + eol;
}

QByteArray FakeOpenAiServer::sseDone(const QByteArray &eol) {
    return "data: [DONE]" + eol + eol;
}

// One client's connection, plain or TLS.
struct FakeOpenAiServer::Connection {
    Socket socket = FakeTransport::kNoSocket;
    std::unique_ptr<FakeTransport::TlsSession> tls;
    int number = 0;
    bool finished = false; // to be closed

    // The TLS session is dropped before its socket is closed.
    ~Connection() {
        tls.reset();
        if (socket != FakeTransport::kNoSocket)
            FakeTransport::closeSocket(socket);
    }
    // TLS can hold decrypted bytes that a wait on the socket would not report.
    bool pending() const { return tls && tls->pending(); }
    // Bytes to read are waiting, or the client has gone away.
    bool readable(int timeoutMs) const { return pending() || waitReadable(socket, timeoutMs); }
    // <= 0 when the client has gone away
    std::ptrdiff_t read(char *buffer, size_t size) {
        if (!tls)
            return FakeTransport::receive(socket, buffer, size);
        return tls->read(buffer, size);
    }
    std::ptrdiff_t write(const char *data, size_t size) {
        if (!tls)
            return FakeTransport::send(socket, data, size);
        return tls->write(data, size);
    }
    // Closes with unread bytes pending, which makes the kernel answer with a reset.
    void reset() {
        // The socket is marked to reset when it is closed, which the Connection destructor does.
        FakeTransport::resetOnClose(socket);
        if (tls) {
            tls->abandon(); // no close_notify: the connection just breaks
            tls.reset();
        }
    }
};

FakeOpenAiServer::FakeOpenAiServer() : FakeOpenAiServer(Options{}) {}

FakeOpenAiServer::FakeOpenAiServer(const Options &options) : m_options(options) {
    // m_tls is set only for TLS options; accept runs the handshake only when it exists.
    if (options.tls)
        m_tls = FakeTransport::makeTlsContext();
    m_port = options.port;
    try {
        m_listener = FakeTransport::listenOn(options.address, m_port);
    } catch (const FakeTransport::PortInUse &e) {
        // The transport's error is rethrown as the server's own PortTaken.
        throw PortTaken(e.what());
    }
    // The thread starts only after the listener exists.
    m_thread = std::thread([this] {
        // A client that went away must not end the test process.
        FakeTransport::ignoreBrokenPipes();
        if (m_options.keepAlive)
            serveKeptAlive();
        else
            serve();
    });
}

FakeOpenAiServer::~FakeOpenAiServer() {
    // The serving loops and waits check m_stopping between their short waits, so join returns once
    // the current step notices it.
    m_stopping = true;
    m_thread.join();
    // The listener is closed only after the thread has joined, so the thread never waits on a
    // closed socket.
    FakeTransport::closeSocket(m_listener);
}

QString FakeOpenAiServer::baseUrl() const {
    const QString host = QString::fromLatin1(m_options.address);
    return QStringLiteral("%1://%2:%3/v1")
        .arg(m_options.tls ? QStringLiteral("https") : QStringLiteral("http"),
             host.contains(u':') ? u'[' + host + u']' : host)
        .arg(m_port);
}

void FakeOpenAiServer::enqueue(const Response &response) {
    std::lock_guard lock(m_mutex);
    m_script.push_back(response);
}

void FakeOpenAiServer::setStandingAnswer(const Response &response) {
    std::lock_guard lock(m_mutex);
    m_standing = response;
}

QList<FakeOpenAiServer::Request> FakeOpenAiServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// Blocks the calling thread without running its Qt events and returns false on timeout; see
// waitForRequestsRunningEvents.
bool FakeOpenAiServer::waitForRequests(int count, int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_requests.size() >= count; });
}

int FakeOpenAiServer::abandonedResponses() const {
    std::lock_guard lock(m_mutex);
    return m_abandoned;
}

bool FakeOpenAiServer::waitForAbandoned(int count, int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_abandoned >= count; });
}

int FakeOpenAiServer::acceptedConnections() const {
    std::lock_guard lock(m_mutex);
    return m_accepted;
}

// Blocks until the keep-alive loop has dropped its open connections and cleared the flag, which
// only serveKeptAlive does.
void FakeOpenAiServer::closeIdleConnections() {
    std::unique_lock lock(m_mutex);
    m_closeIdle = true;
    m_changed.wait(lock, [&] { return !m_closeIdle; });
}

std::unique_ptr<FakeOpenAiServer::Connection> FakeOpenAiServer::accept() {
    const Socket socket = FakeTransport::acceptClient(m_listener);
    if (socket == FakeTransport::kNoSocket)
        return nullptr;
    auto connection = std::make_unique<Connection>();
    connection->socket = socket;
    {
        std::lock_guard lock(m_mutex);
        // Connections are numbered from 1 in accept order, and each Request records its number.
        connection->number = ++m_accepted;
    }
    m_changed.notify_all();
    if (m_tls) {
        // Bounds how long a handshake may wait for the client, so a silent client cannot hold the
        // thread.
        FakeTransport::limitReceiveWait(socket, kReadTimeoutMs);
        connection->tls = FakeTransport::acceptTls(*m_tls, socket);
        if (!connection->tls)
            return nullptr; // the client refused the certificate, for instance
    }
    return connection;
}

void FakeOpenAiServer::serve() {
    while (!m_stopping) {
        // The 50 ms wait lets the loop notice m_stopping.
        if (!waitReadable(m_listener, 50))
            continue;
        // One connection at a time; it is closed when handle returns, whatever the result.
        if (const std::unique_ptr<Connection> connection = accept())
            handle(*connection);
    }
}

void FakeOpenAiServer::serveKeptAlive() {
    std::vector<std::unique_ptr<Connection>> open;
    while (!m_stopping) {
        bool closeIdle = false;
        {
            std::lock_guard lock(m_mutex);
            // The flag is copied under the lock and acted on outside it.
            closeIdle = m_closeIdle;
        }
        if (closeIdle) {
            // Destroying the Connections closes their sockets.
            open.clear();
            {
                std::lock_guard lock(m_mutex);
                m_closeIdle = false;
            }
            m_changed.notify_all();
        }
        std::vector<Socket> sockets{m_listener};
        bool pending = false;
        for (const auto &connection : open) {
            sockets.push_back(connection->socket);
            pending = pending || connection->pending();
        }
        std::vector<bool> ready;
        // With TLS bytes already buffered the wait does not block, so they are served at once.
        if (!FakeTransport::waitReadable(sockets, ready, pending ? 0 : 50))
            continue;
        // Only those open before this accept are in the wait.
        const size_t waited = open.size();
        // ready[0] is the listener; the connections follow from index 1.
        if (ready[0]) {
            if (std::unique_ptr<Connection> connection = accept())
                open.push_back(std::move(connection));
        }
        for (size_t i = 0; i < waited; ++i) {
            Connection &connection = *open[i];
            // A connection that failed or is not kept alive is marked and dropped below.
            if ((ready[i + 1] || connection.pending()) && !handle(connection))
                connection.finished = true;
        }
        // Removal waits until the loop is done, so the indices above stay valid.
        std::erase_if(open, [](const auto &connection) { return connection->finished; });
    }
}

bool FakeOpenAiServer::handle(Connection &connection) {
    Request request;
    request.connection = connection.number;
    QByteArray rest;
    if (!readHead(connection, request, rest))
        return false;
    // Used when neither a scripted nor a standing answer exists.
    Response response = Response::text(500, "no scripted response");
    bool reset = false;
    {
        std::lock_guard lock(m_mutex);
        // Only peeks at the front; it is popped below together with recording the request.
        reset = !m_script.empty() && m_script.front().m_resetBeforeBody;
    }
    // Bytes read past the head are the start of the body.
    request.body = rest;
    if (reset) {
        // The request is recorded with only what arrived alongside the head and marked incomplete.
        request.complete = false;
        connection.reset();
    } else if (!readBody(connection, request)) {
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_requests.append(request);
        if (!m_script.empty()) {
            response = m_script.front();
            m_script.pop_front();
        } else if (m_standing) {
            response = *m_standing;
        }
    }
    m_changed.notify_all();
    // The reset is already armed, so the connection is just dropped after recording.
    if (reset)
        return false;

    // Status 0 never keeps the connection open.
    const bool keepAlive = m_options.keepAlive && response.m_status != 0;
    const bool chunked = keepAlive && response.m_streamed;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.m_status) + ' ' +
                      reasonPhrase(response.m_status) + "\r\n";
    if (!keepAlive)
        head += "Connection: close\r\n";
    for (const auto &[name, value] : response.m_headers)
        head += name + ": " + value + "\r\n";
    if (chunked) {
        head += "Transfer-Encoding: chunked\r\n";
    } else if (!response.m_streamed) {
        qsizetype length = 0;
        for (const auto &step : response.m_steps)
            length += step.bytes.size();
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    }
    head += "\r\n";

    bool delivered = response.m_delayMs == 0 || waitSilently(connection, response.m_delayMs);
    // Status 0 writes no head, though its steps still run, such as the stall of silence.
    if (delivered && response.m_status != 0)
        delivered = writeAll(connection, head);
    for (const auto &step : response.m_steps) {
        if (!delivered || m_stopping)
            break;
        // A stall waits kStallMs, longer than any test, unless the client leaves or the server
        // stops.
        if (step.pauseMs != 0)
            delivered = waitSilently(connection, step.pauseMs < 0 ? kStallMs : step.pauseMs);
        else if (chunked && !step.bytes.isEmpty())
            delivered = writeAll(connection, QByteArray::number(step.bytes.size(), 16) + "\r\n" +
                                                 step.bytes + "\r\n");
        else if (!chunked)
            delivered = writeAll(connection, step.bytes);
    }
    // The final zero chunk is left out for a cut stream.
    if (delivered && chunked && !m_stopping && !response.m_cut)
        delivered = writeAll(connection, "0\r\n\r\n");
    // Any failed delivery counts as abandoned, including the client leaving during a pause or the
    // server stopping.
    if (!delivered) {
        {
            std::lock_guard lock(m_mutex);
            ++m_abandoned;
        }
        m_changed.notify_all();
    }
    // True keeps the connection for its next request.
    return keepAlive && delivered && !m_stopping && !response.m_cut;
}

bool FakeOpenAiServer::readHead(Connection &connection, Request &request, QByteArray &rest) {
    QByteArray data;
    qsizetype headerEnd = -1;
    char buffer[64 * 1024];
    // Reading stops when more than 64 KiB has arrived without a blank line, or ten seconds pass
    // without data.
    while ((headerEnd = data.indexOf("\r\n\r\n")) < 0) {
        if (data.size() > kHeaderLimit || !connection.readable(kReadTimeoutMs))
            return false;
        const std::ptrdiff_t got = connection.read(buffer, sizeof buffer);
        if (got <= 0)
            return false;
        if (data.isEmpty())
            request.firstByteAt = std::chrono::steady_clock::now();
        data.append(buffer, got);
    }
    // Split on '\n' only; trimming removes the '\r' from each part.
    const QList<QByteArray> lines = data.first(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        // Lines with no name before the colon are skipped.
        if (colon > 0)
            request.headers.append({line.first(colon).trimmed(), line.sliced(colon + 1).trimmed()});
    }
    // headSize includes the four bytes of the blank line.
    request.headSize = headerEnd + 4;
    rest = data.sliced(headerEnd + 4);
    return true;
}

bool FakeOpenAiServer::readBody(Connection &connection, Request &request) {
    // Clients that wait for 100 Continue get it before any body is read.
    if (request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0 &&
        !writeAll(connection, "HTTP/1.1 100 Continue\r\n\r\n"))
        return false;
    // A missing or unparsable length gives 0, so the body is only what came with the head.
    const qsizetype length = request.header("Content-Length").toLongLong();
    char buffer[64 * 1024];
    while (request.body.size() < length) {
        if (!connection.readable(kReadTimeoutMs))
            return false;
        const std::ptrdiff_t got = connection.read(buffer, sizeof buffer);
        if (got <= 0)
            return false;
        request.body.append(buffer, got);
    }
    return true;
}

bool FakeOpenAiServer::writeAll(Connection &connection, const QByteArray &bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const std::ptrdiff_t sent =
            connection.write(bytes.constData() + written, size_t(bytes.size() - written));
        // Short writes are continued; zero or a negative result means the client is gone.
        if (sent <= 0)
            return false;
        written += sent;
    }
    return true;
}

// Polls every 10 ms; false if the client closes or the server stops, true once the full time has
// passed.
bool FakeOpenAiServer::waitSilently(Connection &connection, int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end && !m_stopping) {
        if (!connection.readable(kSliceMs))
            continue;
        char buffer[256];
        // After its request the client only ever closes, so readable means gone.
        const std::ptrdiff_t got = connection.read(buffer, sizeof buffer);
        if (got <= 0)
            return false;
    }
    return !m_stopping;
}

// A body that is not a JSON object gives an empty object.
QJsonObject FakeOpenAiServer::Request::json() const {
    return QJsonDocument::fromJson(body).object();
}

namespace {

// Takes the first content item of the second message.
QJsonObject userPart(const QJsonObject &body) {
    const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
    return messages.at(1).toObject().value(QStringLiteral("content")).toArray().at(0).toObject();
}

} // namespace

QString FakeOpenAiServer::Request::userText() const {
    return userPart(json()).value(QStringLiteral("text")).toString();
}

QImage FakeOpenAiServer::Request::userImage() const {
    const QString url = userPart(json())
                            .value(QStringLiteral("image_url"))
                            .toObject()
                            .value(QStringLiteral("url"))
                            .toString();
    // Only base64 PNG data URLs are decoded; anything else gives a null image, and decoded images
    // are converted to RGB32.
    const QString prefix = QStringLiteral("data:image/png;base64,");
    if (!url.startsWith(prefix))
        return {};
    return QImage::fromData(QByteArray::fromBase64(url.mid(prefix.size()).toLatin1()), "PNG")
        .convertToFormat(QImage::Format_RGB32);
}

// Polls with QTest::qWait so the calling thread's events keep running while it waits.
bool FakeOpenAiServer::waitForRequestsRunningEvents(int count, int timeoutMs) const {
    QDeadlineTimer deadline(timeoutMs);
    while (requests().size() < count && !deadline.hasExpired())
        QTest::qWait(10);
    return requests().size() >= count;
}
