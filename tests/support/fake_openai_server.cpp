#include "fake_openai_server.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>

namespace {

constexpr int kSliceMs = 10;
constexpr int kReadTimeoutMs = 10000;
constexpr qsizetype kHeaderLimit = 64 * 1024;
constexpr int kStallMs = 120000; // longer than any test; the client or the destructor ends it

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

bool waitReadable(int fd, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, timeoutMs) > 0;
}

} // namespace

QByteArray FakeOpenAiServer::Request::header(const QByteArray &name) const {
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool FakeOpenAiServer::Request::hasHeader(const QByteArray &name) const {
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

FakeOpenAiServer::Response::Response(int status) : m_status(status) {}

FakeOpenAiServer::Response &FakeOpenAiServer::Response::send(const QByteArray &bytes) {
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
    m_delayMs = milliseconds;
    return *this;
}

FakeOpenAiServer::Response &FakeOpenAiServer::Response::header(const QByteArray &name,
                                                               const QByteArray &value) {
    m_headers.append({name, value});
    return *this;
}

FakeOpenAiServer::Response &FakeOpenAiServer::Response::streamed(bool on) {
    m_streamed = on;
    return *this;
}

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
    Response response(0);
    response.stall();
    return response;
}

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

FakeOpenAiServer::FakeOpenAiServer() {
    listenOn(0);
}

FakeOpenAiServer::FakeOpenAiServer(quint16 port) {
    listenOn(port);
}

void FakeOpenAiServer::listenOn(quint16 port) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        throw std::runtime_error("socket() failed");
    if (port != 0) {
        // Connections of an earlier run still closing do not hold the port.
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(m_listener);
        if (error == EADDRINUSE)
            throw PortTaken("port " + std::to_string(port) + " of 127.0.0.1 is in use");
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    if (::listen(m_listener, 8) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(m_listener);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

FakeOpenAiServer::~FakeOpenAiServer() {
    m_stopping = true;
    m_thread.join();
    ::close(m_listener);
}

QString FakeOpenAiServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/v1").arg(m_port);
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

void FakeOpenAiServer::serve() {
    while (!m_stopping) {
        if (!waitReadable(m_listener, 50))
            continue;
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        const int on = 1;
        ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        handle(connection);
        ::close(connection);
    }
}

void FakeOpenAiServer::handle(int connection) {
    Request request;
    if (!readRequest(connection, request))
        return;
    Response response = Response::text(500, "no scripted response");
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

    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.m_status) + ' ' +
                      reasonPhrase(response.m_status) + "\r\nConnection: close\r\n";
    for (const auto &[name, value] : response.m_headers)
        head += name + ": " + value + "\r\n";
    if (!response.m_streamed) {
        qsizetype length = 0;
        for (const auto &step : response.m_steps)
            length += step.bytes.size();
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    }
    head += "\r\n";

    bool delivered = response.m_delayMs == 0 || waitSilently(connection, response.m_delayMs);
    if (delivered && response.m_status != 0)
        delivered = writeAll(connection, head);
    for (const auto &step : response.m_steps) {
        if (!delivered || m_stopping)
            break;
        if (step.pauseMs != 0)
            delivered = waitSilently(connection, step.pauseMs < 0 ? kStallMs : step.pauseMs);
        else
            delivered = writeAll(connection, step.bytes);
    }
    if (!delivered) {
        {
            std::lock_guard lock(m_mutex);
            ++m_abandoned;
        }
        m_changed.notify_all();
    }
}

bool FakeOpenAiServer::readRequest(int connection, Request &request) {
    QByteArray data;
    qsizetype headerEnd = -1;
    char buffer[64 * 1024];
    while ((headerEnd = data.indexOf("\r\n\r\n")) < 0) {
        if (data.size() > kHeaderLimit || !waitReadable(connection, kReadTimeoutMs))
            return false;
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        if (data.isEmpty())
            request.firstByteAt = std::chrono::steady_clock::now();
        data.append(buffer, got);
    }
    const QList<QByteArray> lines = data.first(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.first(colon).trimmed(), line.sliced(colon + 1).trimmed()});
    }
    if (request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0 &&
        !writeAll(connection, "HTTP/1.1 100 Continue\r\n\r\n"))
        return false;
    const qsizetype length = request.header("Content-Length").toLongLong();
    request.body = data.sliced(headerEnd + 4);
    while (request.body.size() < length) {
        if (!waitReadable(connection, kReadTimeoutMs))
            return false;
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        request.body.append(buffer, got);
    }
    return true;
}

bool FakeOpenAiServer::writeAll(int connection, const QByteArray &bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t sent =
            ::send(connection, bytes.constData() + written, bytes.size() - written, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        written += sent;
    }
    return true;
}

bool FakeOpenAiServer::waitSilently(int connection, int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end && !m_stopping) {
        if (!waitReadable(connection, kSliceMs))
            continue;
        char buffer[256];
        // After its request the client only ever closes, so readable means gone.
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
    }
    return !m_stopping;
}

QJsonObject FakeOpenAiServer::Request::json() const {
    return QJsonDocument::fromJson(body).object();
}

namespace {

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
    const QString prefix = QStringLiteral("data:image/png;base64,");
    if (!url.startsWith(prefix))
        return {};
    return QImage::fromData(QByteArray::fromBase64(url.mid(prefix.size()).toLatin1()), "PNG")
        .convertToFormat(QImage::Format_RGB32);
}

bool FakeOpenAiServer::waitForRequestsRunningEvents(int count, int timeoutMs) const {
    QDeadlineTimer deadline(timeoutMs);
    while (requests().size() < count && !deadline.hasExpired())
        QTest::qWait(10);
    return requests().size() >= count;
}
