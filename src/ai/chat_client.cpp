#include "ai/chat_client.h"

#include "ai/api_error.h"
#include "ai/ascii_json_writer.h"
#include "ai/chat_chunk.h"
#include "ai/sse_line_reader.h"

#include <QScopeGuard>

#include <curl/curl.h>

#include <exception>
#include <memory>
#include <mutex>

namespace {

struct CurlEasyDeleter {
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
struct CurlMultiDeleter {
    void operator()(CURLM *handle) const { curl_multi_cleanup(handle); }
};
struct CurlListDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

// How often the transfer loop wakes while the server is silent, to look at the stop flag.
constexpr int kStopPollMs = 100;
// A successful answer to a plain GET is read whole, but not without end.
constexpr qsizetype kBodyLimit = qsizetype(32) * 1024 * 1024;

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isSuccess(long status) {
    return status >= 200 && status <= 299;
}

// A key pasted with its line break must not end the header and start another one.
QByteArray headerSafe(const QString &text) {
    QByteArray bytes = text.toUtf8();
    bytes.removeIf([](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    return bytes;
}

// One HTTP exchange on an easy handle, driven through a multi handle so that the loop wakes
// every kStopPollMs and a raised stop flag ends the transfer within a fraction of a second,
// however long the server stays silent.
class Transfer {
public:
    // Receives the bytes of a successful answer; returns false to abandon the transfer.
    using DataHandler = std::function<bool(QByteArrayView data)>;

    Transfer(const QByteArray &url, std::chrono::milliseconds connectTimeout,
             std::chrono::milliseconds responseTimeout)
        : m_easy(curl_easy_init()), m_responseTimeout(responseTimeout) {
        if (!m_easy)
            throw EApiError(QStringLiteral("Out of memory"), EApiError::Kind::Transport);
        m_errorBuffer[0] = '\0';
        CURL *easy = m_easy.get();
        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorBuffer);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(connectTimeout.count()));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    }

    Transfer(const Transfer &) = delete;
    Transfer &operator=(const Transfer &) = delete;

    void addHeader(const QByteArray &line) {
        curl_slist *list = curl_slist_append(m_headers.get(), line.constData());
        if (!list)
            throw EApiError(QStringLiteral("Out of memory"), EApiError::Kind::Transport);
        if (!m_headers) // later lines are appended to the list the first one started
            m_headers.reset(list);
    }

    // The body must outlive run(); libcurl reads it in place.
    void setPostBody(const QByteArray &body) {
        curl_easy_setopt(m_easy.get(), CURLOPT_POST, 1L);
        curl_easy_setopt(m_easy.get(), CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(m_easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    }

    void setDataHandler(DataHandler handler) { m_onData = std::move(handler); }
    void setStopFlag(const std::atomic_bool *stop) { m_stop = stop; }

    void run() {
        curl_easy_setopt(m_easy.get(), CURLOPT_HTTPHEADER, m_headers.get());
        std::unique_ptr<CURLM, CurlMultiDeleter> multi(curl_multi_init());
        if (!multi)
            throw EApiError(QStringLiteral("Out of memory"), EApiError::Kind::Transport);
        curl_multi_add_handle(multi.get(), m_easy.get());
        const auto detach =
            qScopeGuard([&] { curl_multi_remove_handle(multi.get(), m_easy.get()); });

        int running = 1;
        while (running > 0) {
            if (stopRequested()) {
                m_stopped = true;
                return;
            }
            CURLMcode code = curl_multi_perform(multi.get(), &running);
            if (code == CURLM_OK && running > 0)
                code = curl_multi_poll(multi.get(), nullptr, 0, kStopPollMs, nullptr);
            if (code != CURLM_OK)
                throw EApiError(QString::fromUtf8(curl_multi_strerror(code)),
                                EApiError::Kind::Transport);
            if (running > 0 && silentTooLong()) {
                m_timedOut = true;
                return;
            }
        }
        int left = 0;
        while (CURLMsg *message = curl_multi_info_read(multi.get(), &left)) {
            if (message->msg == CURLMSG_DONE)
                m_result = message->data.result;
        }
        if (m_status == 0) {
            long status = 0;
            curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &status);
            m_status = status;
        }
    }

    enum class Outcome { Completed, Abandoned, Stopped };

    // Raises what made the transfer fail, if anything did.
    Outcome check() const {
        if (m_failure)
            std::rethrow_exception(m_failure);
        if (m_stopped)
            return Outcome::Stopped;
        if (m_abandoned)
            return Outcome::Abandoned;
        if (m_timedOut)
            throw EApiError(QStringLiteral("Operation timed out: no data for %1 ms")
                                .arg(m_responseTimeout.count()),
                            EApiError::Kind::Transport);
        if (m_status != 0 && !isSuccess(m_status))
            throw EApiError::fromResponse(int(m_status), m_errorBody);
        if (m_result != CURLE_OK) {
            const QString message = m_errorBuffer[0] != '\0'
                                        ? QString::fromUtf8(m_errorBuffer)
                                        : QString::fromUtf8(curl_easy_strerror(m_result));
            throw EApiError(message, EApiError::Kind::Transport);
        }
        return Outcome::Completed;
    }

private:
    bool stopRequested() const { return m_stop && m_stop->load(); }

    // The response time-out counts from the last byte sent or received, once the connection
    // stands (until then the connection time-out applies). libcurl's own low-speed check
    // averages over several seconds, which would stretch the time-out by up to five seconds.
    bool silentTooLong() {
        CURL *easy = m_easy.get();
        curl_off_t down = 0, up = 0;
        long headers = 0;
        curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
        curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &up);
        curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &headers);
        const curl_off_t moved = down + up + headers;
        const auto now = std::chrono::steady_clock::now();
        if (!m_connected) {
            curl_off_t pretransfer = 0;
            curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
            m_connected = pretransfer > 0 || moved > 0;
        } else if (moved == m_moved) {
            return now - m_lastActivity >= m_responseTimeout;
        }
        m_moved = moved;
        m_lastActivity = now;
        return false;
    }

    static size_t onWrite(char *data, size_t size, size_t count, void *self) {
        return static_cast<Transfer *>(self)->write(QByteArrayView(data, qsizetype(size * count)));
    }

    static int onProgress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto *transfer = static_cast<Transfer *>(self);
        if (!transfer->stopRequested())
            return 0;
        transfer->m_stopped = true;
        return 1;
    }

    size_t write(QByteArrayView data) {
        if (m_status == 0) {
            long status = 0;
            curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &status);
            m_status = status;
        }
        if (!isSuccess(m_status)) {
            // Only read for the message, and only its first part.
            const qsizetype room = TChatClient::kErrorBodyLimit - m_errorBody.size();
            m_errorBody.append(data.first(std::min(room, data.size())));
            return data.size() > room ? 0 : size_t(data.size());
        }
        try {
            if (!m_onData(data)) {
                m_abandoned = true;
                return 0;
            }
        } catch (...) {
            // Nothing may unwind through libcurl; raised again once it has returned.
            m_failure = std::current_exception();
            return 0;
        }
        return size_t(data.size());
    }

    std::unique_ptr<CURL, CurlEasyDeleter> m_easy;
    std::unique_ptr<curl_slist, CurlListDeleter> m_headers;
    char m_errorBuffer[CURL_ERROR_SIZE];
    DataHandler m_onData;
    const std::atomic_bool *m_stop = nullptr;
    long m_status = 0;
    QByteArray m_errorBody;
    CURLcode m_result = CURLE_OK;
    std::exception_ptr m_failure;
    bool m_abandoned = false;
    bool m_stopped = false;
    std::chrono::milliseconds m_responseTimeout;
    std::chrono::steady_clock::time_point m_lastActivity;
    curl_off_t m_moved = 0;
    bool m_connected = false;
    bool m_timedOut = false;
};

} // namespace

TChatClient::TChatClient() {
    initCurlOnce();
}

void TChatClient::checkReady() const {
    if (m_token.isEmpty())
        throw EApiError(QStringLiteral("Token is empty!"), EApiError::Kind::General);
    if (m_baseUrl.isEmpty())
        throw EApiError(QStringLiteral("Base url is empty!"), EApiError::Kind::General);
}

QByteArray TChatClient::url(const QString &path) const {
    // The base URL is used as configured: one ending in "/" gives a double slash.
    return m_baseUrl.toUtf8() + '/' + path.toUtf8();
}

TChatClient::StreamEnd TChatClient::chatStream(const RequestBuilder &builder,
                                               const StreamCallback &callback,
                                               const std::atomic_bool *stop) {
    checkReady();
    QJsonObject params;
    builder(params);
    const QByteArray body = RequestBodyJson(params);

    Transfer transfer(url(QStringLiteral("chat/completions")), m_connectTimeout, m_responseTimeout);
    transfer.addHeader("Authorization: Bearer " + headerSafe(m_token));
    transfer.addHeader("Content-Type: application/json");
    transfer.addHeader("Accept-Charset: utf-8");
    transfer.addHeader("Expect:"); // no wait for "100 Continue" before a large image
    transfer.setPostBody(body);
    transfer.setStopFlag(stop);

    bool done = false;
    const TSseLineReader::Handler onLine = [&](const TSseLine &line) {
        if (line.chunk) {
            if (const auto message = ChunkErrorMessage(*line.chunk))
                throw EApiError(*message, EApiError::Kind::General);
        }
        done = done || line.done;
        bool cancel = false;
        callback(line.chunk, line.done, cancel);
        return !cancel;
    };
    TSseLineReader reader;
    transfer.setDataHandler([&](QByteArrayView data) { return reader.feed(data, onLine); });

    transfer.run();
    switch (transfer.check()) {
    case Transfer::Outcome::Stopped:
        return StreamEnd::Stopped;
    case Transfer::Outcome::Abandoned:
        return StreamEnd::Cancelled;
    case Transfer::Outcome::Completed:
        break;
    }
    if (!reader.finish(onLine))
        return StreamEnd::Cancelled;
    return done ? StreamEnd::Done : StreamEnd::Ended;
}

std::optional<QByteArray> TChatClient::get(const QString &path, const std::atomic_bool *stop) {
    checkReady();
    Transfer transfer(url(path), m_connectTimeout, m_responseTimeout);
    transfer.addHeader("Authorization: Bearer " + headerSafe(m_token));
    transfer.addHeader("Accept-Charset: utf-8");
    QByteArray body;
    transfer.setDataHandler([&](QByteArrayView data) {
        if (body.size() + data.size() > kBodyLimit)
            throw EApiError(QStringLiteral("Response too large"), EApiError::Kind::General);
        body.append(data);
        return true;
    });
    transfer.setStopFlag(stop);
    transfer.run();
    if (transfer.check() == Transfer::Outcome::Stopped)
        return std::nullopt;
    return body;
}
