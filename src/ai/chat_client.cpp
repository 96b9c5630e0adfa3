#include "ai/chat_client.h"

#include "ai/api_error.h"
#include "ai/ascii_json_writer.h"
#include "ai/chat_chunk.h"
#include "ai/connection_cache.h"
#include "ai/sse_line_reader.h"
#include "ai/trust_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUrl>

#include <curl/curl.h>

#include <exception>
#include <memory>
#include <mutex>

#if defined(_WIN32)
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

namespace {

struct CurlEasyDeleter {
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

// How often the transfer loop wakes while the server is silent, to look at the stop flag.
constexpr int kStopPollMs = 100;
// A successful answer to a plain GET is read whole, but not without end.
constexpr qsizetype kBodyLimit = qsizetype(32) * 1024 * 1024;
// After "[DONE]" the answer's last bytes (the chunked body's end) are read so that the
// connection can serve the next request; a server that sends more, or takes longer, loses it.
constexpr auto kDrainTime = std::chrono::milliseconds(300);
constexpr qsizetype kDrainLimit = qsizetype(64) * 1024;

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isSuccess(long status) {
    return status >= 200 && status <= 299;
}

double milliseconds(curl_off_t microseconds) {
    return double(microseconds) / 1000.0;
}

// "scheme://host:port", the key under which a connection may be found again.
QByteArray originOf(const QByteArray &url) {
    const QUrl parsed(QString::fromUtf8(url));
    const QString scheme = parsed.scheme().toLower();
    const int port = parsed.port(scheme == QLatin1String("https") ? 443 : 80);
    return (scheme + QStringLiteral("://") + parsed.host() + u':' + QString::number(port)).toUtf8();
}

// Whether the URL names this computer: "localhost" or a loopback address, in any form libcurl
// reads (127.1 and [::ffff:127.0.0.1] included; its parser writes IPv4 addresses out in full).
// Such requests never go through a proxy, as in browsers: a local server's key and images are
// for it alone. Names that merely resolve to a loopback address are not told apart.
bool namesThisComputer(const QByteArray &url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    char *host = nullptr;
    if (!parsed ||
        curl_url_set(parsed.get(), CURLUPART_URL, url.constData(),
                     CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return false;
    QByteArray name(host);
    curl_free(host);
    name = name.toLower();
    if (name == "localhost")
        return true;
    if (name.startsWith('[') && name.endsWith(']')) {
        in6_addr address{};
        if (::inet_pton(AF_INET6, name.mid(1, name.size() - 2).constData(), &address) != 1)
            return false;
        return IN6_IS_ADDR_LOOPBACK(&address) ||
               (IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127);
    }
    in_addr address{};
    return ::inet_pton(AF_INET, name.constData(), &address) == 1 &&
           (ntohl(address.s_addr) >> 24) == 127;
}

QByteArray readCaFile(const QString &path) {
    const QByteArray pem = ReadTrustFile(path);
    if (!pem.contains("-----BEGIN CERTIFICATE-----"))
        throw EApiError::Own(QStringLiteral("Main.Message.CaFileNoCertificate"),
                             QStringLiteral("The CA file %s holds no PEM certificate"),
                             EApiError::Kind::Transport, path);
    return pem;
}

// The bundle with the endpoint's authorities after it. Both files are read again only when
// one of them changed: the system's bundle is some hundred kilobytes, read for every request.
QByteArray trustBlob(const QString &bundlePath, bool bundleNamed, const QString &caFile) {
    struct Cached {
        QString bundlePath, caFile;
        QDateTime bundleTime, caTime;
        qint64 bundleSize = -1, caSize = -1;
        QByteArray blob;
    };
    static std::mutex mutex;
    static Cached cached;
    const QFileInfo bundleInfo(bundlePath), caInfo(caFile);
    const auto key = [&](Cached &entry) {
        entry.bundlePath = bundlePath;
        entry.caFile = caFile;
        entry.bundleTime = bundleInfo.lastModified();
        entry.caTime = caInfo.lastModified();
        entry.bundleSize = bundleInfo.size();
        entry.caSize = caInfo.size();
    };
    Cached wanted;
    key(wanted);
    {
        std::lock_guard guard(mutex);
        if (!cached.blob.isEmpty() && cached.bundlePath == wanted.bundlePath &&
            cached.caFile == wanted.caFile && cached.bundleTime == wanted.bundleTime &&
            cached.caTime == wanted.caTime && cached.bundleSize == wanted.bundleSize &&
            cached.caSize == wanted.caSize)
            return cached.blob;
    }
    const QByteArray added = readCaFile(caFile);
    QByteArray blob;
    if (!bundlePath.isEmpty()) {
        try {
            blob = ReadTrustFile(bundlePath);
        } catch (const EApiError &) {
            // Named by the user: without it the trust would silently be another one.
            if (bundleNamed)
                throw;
        }
    }
    blob += '\n' + added;
    wanted.blob = blob;
    std::lock_guard guard(mutex);
    cached = wanted;
    return blob;
}

// Which authorities an HTTPS server must chain to. As for the curl tool, CURL_CA_BUNDLE
// replaces libcurl's built-in bundle; without it SSL_CERT_FILE replaces the bundle and
// SSL_CERT_DIR the folder, each on its own; what no variable names stays libcurl's built-in
// choice. The variables are read for every request, so a change applies to the next one.
// The endpoint's own CA file is added to that: libcurl takes a single bundle (a file, or a
// blob that overrides the file), so the bundle and the endpoint's authorities go together
// into one blob, and the folder still applies beside it.
void applyTrust(CURL *easy, const QString &caFile) {
    QByteArray bundle = qgetenv("CURL_CA_BUNDLE");
    QByteArray folder;
    if (bundle.isEmpty()) {
        folder = qgetenv("SSL_CERT_DIR");
        bundle = qgetenv("SSL_CERT_FILE");
    }
    if (!folder.isEmpty())
        curl_easy_setopt(easy, CURLOPT_CAPATH, folder.constData());
    if (caFile.isEmpty()) {
        if (!bundle.isEmpty()) {
            // libcurl opens it itself, and would wait on it as on the endpoint's own; a missing
            // one is left to libcurl, which names it.
            TrustFileExists(QFile::decodeName(bundle));
            curl_easy_setopt(easy, CURLOPT_CAINFO, bundle.constData());
        }
        return;
    }
    QString bundlePath = QFile::decodeName(bundle);
    if (bundlePath.isEmpty()) {
        char *builtIn = nullptr;
        curl_easy_getinfo(easy, CURLINFO_CAINFO, &builtIn);
        bundlePath = QFile::decodeName(builtIn);
    }
    const QByteArray blob = trustBlob(bundlePath, !bundle.isEmpty(), caFile);
    curl_blob value{const_cast<char *>(blob.constData()), size_t(blob.size()), CURL_BLOB_COPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &value);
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
        : m_easy(curl_easy_init()), m_origin(originOf(url)), m_responseTimeout(responseTimeout) {
        if (!m_easy)
            throw EApiError(QStringLiteral("Out of memory"), EApiError::Kind::Transport);
        m_errorBuffer[0] = '\0';
        CURL *easy = m_easy.get();
        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        curl_easy_setopt(easy, CURLOPT_SHARE, TConnectionCache::share());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Other hosts follow the proxy variables as libcurl reads them (http_proxy,
        // https_proxy, ALL_PROXY, NO_PROXY).
        if (namesThisComputer(url))
            curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorBuffer);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(connectTimeout.count()));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        // The only way libcurl tells which bytes went out when, and which of them were the
        // head; its text goes nowhere.
        curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &Transfer::onDebug);
        curl_easy_setopt(easy, CURLOPT_DEBUGDATA, this);
        curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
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
        m_bodySize = body.size();
    }

    // HTTPS only: plain HTTP has no certificate to check, and a CA file it cannot use must
    // not fail it.
    void setTrust(const QString &caFile) {
        if (m_origin.startsWith("https://"))
            applyTrust(m_easy.get(), caFile);
    }
    // Never an open connection: for the second attempt after a kept-alive one was found dead.
    void setFreshConnection() { curl_easy_setopt(m_easy.get(), CURLOPT_FRESH_CONNECT, 1L); }

    void setDataHandler(DataHandler handler) { m_onData = std::move(handler); }
    // From the data handler: the rest of the answer is read without a look, for a short
    // while, and the transfer then ends as abandoned whatever comes.
    void drainRest() { m_drainSince = std::chrono::steady_clock::now(); }
    void setStopFlag(const std::atomic_bool *stop) { m_stop = stop; }
    void setSentCallback(const TChatClient::SentCallback *onSent) { m_onSent = onSent; }

    void run() {
        curl_easy_setopt(m_easy.get(), CURLOPT_HTTPHEADER, m_headers.get());
        // Declared before the guard below, so that the handle is given back only once the
        // transfer has left it.
        const TConnectionCache::Lease lease = TConnectionCache::borrow(m_origin);
        CURLM *multi = lease.multi();
        m_start = std::chrono::steady_clock::now();
        if (const CURLMcode code = curl_multi_add_handle(multi, m_easy.get()); code != CURLM_OK)
            throw EApiError(QString::fromUtf8(curl_multi_strerror(code)),
                            EApiError::Kind::Transport);
        const auto detach = qScopeGuard([&] { curl_multi_remove_handle(multi, m_easy.get()); });

        int running = 1;
        while (running > 0) {
            if (stopRequested()) {
                m_stopped = true;
                return;
            }
            CURLMcode code = curl_multi_perform(multi, &running);
            noteSent();
            if (code == CURLM_OK && running > 0)
                code = curl_multi_poll(multi, nullptr, 0, kStopPollMs, nullptr);
            if (code != CURLM_OK)
                throw EApiError(QString::fromUtf8(curl_multi_strerror(code)),
                                EApiError::Kind::Transport);
            if (running > 0 && m_drainSince &&
                (std::chrono::steady_clock::now() - *m_drainSince > kDrainTime ||
                 m_drained > kDrainLimit))
                return; // abandoned; the connection is closed
            if (running > 0 && silentTooLong()) {
                m_timedOut = true;
                return;
            }
        }
        int left = 0;
        while (CURLMsg *message = curl_multi_info_read(multi, &left)) {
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

    // The connection was an open one, and it failed before a byte of the answer came: the
    // server closed it while it was idle, and the request may go again on a new one.
    bool diedUnanswered() const {
        if (m_stopped || m_abandoned || m_timedOut || m_failure || m_status != 0 || m_received)
            return false;
        if (m_result != CURLE_SEND_ERROR && m_result != CURLE_RECV_ERROR &&
            m_result != CURLE_GOT_NOTHING)
            return false;
        CURL *easy = m_easy.get();
        long connects = -1, headers = -1;
        curl_off_t down = -1;
        curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
        curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &headers);
        curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
        return connects == 0 && headers == 0 && down == 0;
    }

    TTransferTimes times() const {
        CURL *easy = m_easy.get();
        curl_off_t connect = 0, tls = 0, firstByte = 0, total = 0;
        long connects = 0;
        curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect);
        curl_easy_getinfo(easy, CURLINFO_APPCONNECT_TIME_T, &tls);
        curl_easy_getinfo(easy, CURLINFO_STARTTRANSFER_TIME_T, &firstByte);
        curl_easy_getinfo(easy, CURLINFO_TOTAL_TIME_T, &total);
        curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
        TTransferTimes times;
        // A request went out, and on no new connection.
        times.reused = connects == 0 && m_headOut > 0;
        if (times.reused)
            times.connectedMs = 0;
        else if (connect > 0)
            times.connectedMs = milliseconds(connect);
        if (m_origin.startsWith("https://")) {
            if (times.reused)
                times.tlsDoneMs = 0;
            else if (tls > 0)
                times.tlsDoneMs = milliseconds(tls);
        }
        if (firstByte > 0)
            times.firstByteMs = milliseconds(firstByte);
        if (m_sentAt) {
            times.sentMs = std::chrono::duration<double, std::milli>(*m_sentAt - m_start).count();
            // Two clocks started a moment apart: never later than the answer it preceded.
            if (times.firstByteMs >= 0)
                times.sentMs = std::min(times.sentMs, times.firstByteMs);
        }
        times.totalMs = milliseconds(total);
        times.bytesSent = m_headOut + m_bodyOut;
        times.bytesReceived = m_bytesIn;
        return times;
    }

    // Raises what made the transfer fail, if anything did.
    Outcome check() const {
        if (m_failure)
            std::rethrow_exception(m_failure);
        if (m_stopped)
            return Outcome::Stopped;
        if (m_abandoned || m_drainSince) // an error after the end that counted is none
            return Outcome::Abandoned;
        if (m_timedOut)
            throw EApiError::Own(QStringLiteral("Main.Message.NoData"),
                                 QStringLiteral("Operation timed out: no data for %s ms"),
                                 EApiError::Kind::Transport,
                                 QString::number(m_responseTimeout.count()));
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

    // The caller learns of the sent request after a round of the transfer, or before the
    // answer's first bytes are handed on.
    void noteSent() {
        if (!m_sentAt || m_sentReported)
            return;
        m_sentReported = true;
        if (m_onSent && *m_onSent)
            (*m_onSent)();
    }

    static int onDebug(CURL *, curl_infotype type, char *, size_t size, void *self) {
        auto *transfer = static_cast<Transfer *>(self);
        switch (type) {
        case CURLINFO_HEADER_OUT:
            transfer->m_headOut += qint64(size);
            break;
        case CURLINFO_DATA_OUT:
            transfer->m_bodyOut += qint64(size);
            break;
        case CURLINFO_HEADER_IN:
        case CURLINFO_DATA_IN:
            transfer->m_bytesIn += qint64(size);
            break;
        default:
            return 0;
        }
        // Reported after the bytes were handed to the socket.
        if (!transfer->m_sentAt && transfer->m_headOut > 0 &&
            transfer->m_bodyOut >= transfer->m_bodySize)
            transfer->m_sentAt = std::chrono::steady_clock::now();
        return 0;
    }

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
        m_received = true;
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
        if (m_drainSince) {
            m_drained += data.size();
            return size_t(data.size());
        }
        try {
            noteSent(); // before the first of the answer, when both come in one round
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
    QByteArray m_origin;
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
    bool m_received = false;
    qint64 m_bodySize = 0;
    qint64 m_headOut = 0;
    qint64 m_bodyOut = 0;
    qint64 m_bytesIn = 0;
    bool m_sentReported = false;
    std::optional<std::chrono::steady_clock::time_point> m_drainSince;
    qsizetype m_drained = 0;
    const TChatClient::SentCallback *m_onSent = nullptr;
    std::chrono::steady_clock::time_point m_start;
    std::optional<std::chrono::steady_clock::time_point> m_sentAt;
};

struct ExchangeSettings {
    std::chrono::milliseconds connectTimeout;
    std::chrono::milliseconds responseTimeout;
    QString caFile;
    const TChatClient::SentCallback *onSent;
    const std::atomic_bool *stop;
};

// Runs the transfer that setUp prepares; once more, on a new connection, when a kept-alive
// connection turns out to have been closed before any of the answer came. libcurl itself sends
// again when such a connection fails while the request goes out or while it waits for the
// answer (a server's idle close, a hang-up, a reset: the tests show it for a large body too);
// it gives up when sending the body fails in the moment between its look at the socket and
// the write, and that race is what is left here. Never after a byte of the answer, a stop or
// a time-out, and never when libcurl already went to a new connection.
Transfer::Outcome exchange(const QByteArray &url, const ExchangeSettings &settings,
                           const std::function<void(Transfer &)> &setUp, TTransferTimes &times) {
    for (int attempt = 0;; ++attempt) {
        Transfer transfer(url, settings.connectTimeout, settings.responseTimeout);
        transfer.setTrust(settings.caFile);
        setUp(transfer);
        transfer.setStopFlag(settings.stop);
        transfer.setSentCallback(settings.onSent);
        if (attempt > 0)
            transfer.setFreshConnection();
        transfer.run();
        times = transfer.times();
        times.retried = attempt > 0;
        if (attempt == 0 && transfer.diedUnanswered())
            continue;
        return transfer.check();
    }
}

} // namespace

TChatClient::TChatClient() {
    initCurlOnce();
}

void TChatClient::checkReady() const {
    if (m_token.isEmpty())
        throw EApiError::Own(QStringLiteral("Main.Message.TokenEmpty"),
                             QStringLiteral("Token is empty!"), EApiError::Kind::General);
    if (m_baseUrl.isEmpty())
        throw EApiError::Own(QStringLiteral("Main.Message.BaseUrlEmpty"),
                             QStringLiteral("Base url is empty!"), EApiError::Kind::General);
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

    bool done = false;
    // A caller that cancels on "[DONE]" has all it wants; the transfer may still end in order.
    bool cancelledAtDone = false;
    const TSseLineReader::Handler onLine = [&](const TSseLine &line) {
        if (line.chunk) {
            if (const auto message = ChunkErrorMessage(*line.chunk))
                throw EApiError(*message, EApiError::Kind::General);
        }
        done = done || line.done;
        bool cancel = false;
        callback(line.chunk, line.done, cancel);
        cancelledAtDone = cancel && line.done;
        return !cancel;
    };
    TSseLineReader reader;

    m_lastTransfer = {};
    const auto setUp = [&](Transfer &transfer) {
        transfer.addHeader("Authorization: Bearer " + headerSafe(m_token));
        transfer.addHeader("Content-Type: application/json");
        transfer.addHeader("Accept-Charset: utf-8");
        transfer.addHeader("Expect:"); // no wait for "100 Continue" before a large image
        transfer.setPostBody(body);
        transfer.setDataHandler([&](QByteArrayView data) {
            if (reader.feed(data, onLine))
                return true;
            if (!cancelledAtDone)
                return false;
            transfer.drainRest();
            return true;
        });
    };
    const ExchangeSettings settings{m_connectTimeout, m_responseTimeout, m_caFile, &m_onSent, stop};
    switch (exchange(url(QStringLiteral("chat/completions")), settings, setUp, m_lastTransfer)) {
    case Transfer::Outcome::Stopped:
        return StreamEnd::Stopped;
    case Transfer::Outcome::Abandoned:
        return StreamEnd::Cancelled;
    case Transfer::Outcome::Completed:
        if (cancelledAtDone)
            return StreamEnd::Cancelled;
        break;
    }
    if (!reader.finish(onLine))
        return StreamEnd::Cancelled;
    return done ? StreamEnd::Done : StreamEnd::Ended;
}

std::optional<QByteArray> TChatClient::get(const QString &path, const std::atomic_bool *stop) {
    checkReady();
    QByteArray body;
    m_lastTransfer = {};
    const auto setUp = [&](Transfer &transfer) {
        transfer.addHeader("Authorization: Bearer " + headerSafe(m_token));
        transfer.addHeader("Accept-Charset: utf-8");
        transfer.setDataHandler([&](QByteArrayView data) {
            if (body.size() + data.size() > kBodyLimit)
                throw EApiError::Own(QStringLiteral("Main.Message.ResponseTooLarge"),
                                     QStringLiteral("Response too large"),
                                     EApiError::Kind::General);
            body.append(data);
            return true;
        });
    };
    const ExchangeSettings settings{m_connectTimeout, m_responseTimeout, m_caFile, &m_onSent, stop};
    if (exchange(url(path), settings, setUp, m_lastTransfer) == Transfer::Outcome::Stopped)
        return std::nullopt;
    return body;
}
