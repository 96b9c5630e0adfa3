// One chat request over HTTPS on 127.0.0.1 when the connection of the request before it is
// still open, against one that opens a new connection (and TLS handshake) as a server that
// closes after each answer forces. Trust comes from the endpoint's CA file (added to the
// system's bundle) or from SSL_CERT_FILE naming the test authority alone.
#include "ai/chat_chunk.h"
#include "ai/chat_client.h"
#include "fake_openai_server.h"
#include "test_pki.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using Response = FakeOpenAiServer::Response;

// A short answer written at once: the figure is the connection's, not the server's pace.
Response answer() {
    Response response(200);
    response.streamed()
        .header("Content-Type", "text/event-stream")
        .send(FakeOpenAiServer::sseEvent(QStringLiteral("ok")) + FakeOpenAiServer::sseDone());
    return response;
}

bool chat(const QString &baseUrl, const QString &caFile) {
    TChatClient client;
    client.setBaseUrl(baseUrl);
    client.setToken(QStringLiteral("key"));
    client.setCaFile(caFile);
    QString text;
    client.chatStream(
        [](QJsonObject &params) {
            params.insert(QStringLiteral("model"), QStringLiteral("m"));
            params.insert(QStringLiteral("stream"), true);
        },
        [&](const std::optional<QJsonObject> &chunk, bool, bool &) {
            if (chunk)
                text += ChunkContent(*chunk);
        });
    return text == QLatin1String("ok");
}

// range(0): 1 keeps the connection open, 0 a new one per request; range(1): 1 the endpoint's
// CA file, 0 SSL_CERT_FILE.
void BM_HttpsRequest(benchmark::State &state) {
    const bool keepAlive = state.range(0) != 0;
    const bool endpointFile = state.range(1) != 0;
    QTemporaryDir folder;
    const QString ca = folder.filePath(QStringLiteral("ca.pem"));
    QFile file(ca);
    if (!file.open(QIODevice::WriteOnly) || file.write(TestPki::shared().caPem) < 0) {
        state.SkipWithError("cannot write the CA file");
        return;
    }
    file.close();
    for (const char *name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR"})
        qunsetenv(name);
    if (!endpointFile)
        qputenv("SSL_CERT_FILE", QFile::encodeName(ca));
    const QString caFile = endpointFile ? ca : QString();

    FakeOpenAiServer server(FakeOpenAiServer::Options{keepAlive, true, 0});
    server.enqueue(answer()); // the first request, which opens the connection
    if (!chat(server.baseUrl(), caFile)) {
        state.SkipWithError("the first request failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        server.enqueue(answer());
        state.ResumeTiming();
        if (!chat(server.baseUrl(), caFile)) {
            state.SkipWithError("a request failed");
            break;
        }
    }
    state.counters["connections"] = server.acceptedConnections();
    qunsetenv("SSL_CERT_FILE");
}
BENCHMARK(BM_HttpsRequest)
    ->ArgNames({"keep_alive", "endpoint_ca_file"})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
