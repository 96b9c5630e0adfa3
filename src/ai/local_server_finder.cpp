#include "ai/local_server_finder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {

// How often the probe loop looks at the stop flag.
constexpr int kStopPollMs = 10;
// A model list is a few kilobytes; anything far larger is no such server.
constexpr qsizetype kBodyLimit = qsizetype(1024) * 1024;

// Custom deleters let unique_ptr free each libcurl handle on every return path of Find.
struct CurlEasyDeleter {
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
struct CurlMultiDeleter {
    void operator()(CURLM *handle) const { curl_multi_cleanup(handle); }
};
struct CurlListDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

// One port's transfer: its easy handle, the bytes received so far and the verdict read after the
// loop.
struct Probe {
    quint16 port = 0;
    QByteArray url;
    std::unique_ptr<CURL, CurlEasyDeleter> easy;
    QByteArray body;
    bool done = false;
    bool found = false;
};

size_t onWrite(char *data, size_t size, size_t count, void *self) {
    auto *probe = static_cast<Probe *>(self);
    const qsizetype length = qsizetype(size * count);
    // Returning fewer bytes than were given makes libcurl fail the transfer with a write error, so
    // the probe is not found. With kBodyLimit at 1,048,576, a body of 1,048,000 bytes plus a
    // 1,000-byte piece is refused.
    if (probe->body.size() + length > kBodyLimit)
        return 0; // abandons the transfer
    probe->body.append(data, length);
    return size_t(length);
}

QString normalHost(const QUrl &url) {
    const QString host = url.host().toLower();
    return host == QLatin1String("localhost") ? QStringLiteral("127.0.0.1") : host;
}

QString normalPath(const QUrl &url) {
    QString path = url.path();
    // Every trailing slash is removed, so "/v1//" becomes "/v1" and "/" becomes empty.
    while (path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

QList<quint16> TLocalServerFinder::UsualPorts() {
    // LM Studio, Ollama, llama.cpp's server, vLLM, Jan, and what many others choose.
    return {1234, 11434, 8080, 8000, 1337, 5000};
}

QString TLocalServerFinder::BaseUrl(quint16 port) {
    return QStringLiteral("http://127.0.0.1:%1/v1").arg(port);
}

bool TLocalServerFinder::SameServer(const QString &a, const QString &b) {
    const QUrl first(a.trimmed());
    const QUrl second(b.trimmed());
    if (!first.isValid() || !second.isValid() || first.host().isEmpty())
        return false;
    const QString scheme = first.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return scheme == second.scheme().toLower() && normalHost(first) == normalHost(second) &&
           first.port(defaultPort) == second.port(defaultPort) &&
           normalPath(first) == normalPath(second);
}

bool TLocalServerFinder::IsModelList(const QByteArray &body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // Unparsable JSON gives a null document, which is not an object; {"data": []} counts even
    // though it lists nothing.
    return document.isObject() && document.object().value(QLatin1String("data")).isArray();
}

std::optional<QStringList> TLocalServerFinder::Find(const QList<quint16> &ports,
                                                    const std::atomic_bool &stop,
                                                    std::chrono::milliseconds timeout) {
    // libcurl's global setup runs once per process, and call_once keeps concurrent Find calls from
    // racing it.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    // multi is declared first so it is destroyed last, after the probes' easy handles, which are
    // removed from it before the return.
    std::unique_ptr<CURLM, CurlMultiDeleter> multi(curl_multi_init());
    std::unique_ptr<curl_slist, CurlListDeleter> headers(
        curl_slist_append(nullptr, "Accept: application/json"));
    // A setup failure gives an empty list rather than nullopt: no server found, not stopped.
    if (!multi || !headers)
        return QStringList();
    // Each probe keeps its address: libcurl holds a pointer to it until the end.
    std::vector<std::unique_ptr<Probe>> probes;
    for (const quint16 port : ports) {
        auto probe = std::make_unique<Probe>();
        probe->port = port;
        probe->url = QStringLiteral("http://127.0.0.1:%1/v1/models").arg(port).toLatin1();
        probe->easy.reset(curl_easy_init());
        CURL *easy = probe->easy.get();
        // A port whose handle cannot be made or added is skipped and never appears in the result.
        if (!easy)
            continue;
        curl_easy_setopt(easy, CURLOPT_URL, probe->url.constData());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
        // Straight to this computer, never through a proxy of the environment.
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        // Keeps libcurl from using signals for its timeouts, which matters on a worker thread.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // The limit covers each port's whole transfer, connecting included.
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(timeout.count()));
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onWrite);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, probe.get());
        // Lets the completion loop get from an easy handle back to its Probe.
        curl_easy_setopt(easy, CURLOPT_PRIVATE, probe.get());
        if (curl_multi_add_handle(multi.get(), easy) != CURLM_OK)
            continue;
        probes.push_back(std::move(probe));
    }

    // Starts at the number of added probes, so an empty list skips the loop; curl_multi_perform
    // then keeps it at the number still running.
    int running = int(probes.size());
    while (running > 0) {
        if (stop.load())
            break;
        CURLMcode code = curl_multi_perform(multi.get(), &running);
        if (code == CURLM_OK && running > 0)
            code = curl_multi_poll(multi.get(), nullptr, 0, kStopPollMs, nullptr);
        if (code != CURLM_OK)
            break;
        int left = 0;
        while (CURLMsg *message = curl_multi_info_read(multi.get(), &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            Probe *probe = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &probe);
            long status = 0;
            curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &status);
            probe->done = true;
            // A transfer aborted by onWrite or by the timeout fails the CURLE_OK test; a 200
            // answer that is not a model list is not found either.
            probe->found =
                message->data.result == CURLE_OK && status == 200 && IsModelList(probe->body);
        }
    }
    // The handles are detached from the multi handle before the unique_ptrs clean them up.
    for (const auto &probe : probes)
        curl_multi_remove_handle(multi.get(), probe->easy.get());
    // A stop raised at any point, even after every probe has finished, gives nullopt.
    if (stop.load())
        return std::nullopt;

    QStringList found;
    // The probes were kept in the order of ports, so the base URLs come out in that order.
    for (const auto &probe : probes) {
        if (probe->found)
            found.append(BaseUrl(probe->port));
    }
    return found;
}
