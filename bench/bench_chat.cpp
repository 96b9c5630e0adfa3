// The chat client's hot paths: writing the body of a recognition request, whose Base64 image
// is several megabytes, and reading a long answer line by line.
#include "ai/ascii_json_writer.h"
#include "ai/chat_chunk.h"
#include "ai/sse_line_reader.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

namespace {

// About the Base64 text of a PNG screenshot of a 1920x1080 screen.
QByteArray screenshotBase64() {
    QByteArray png(3 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < png.size(); ++i)
        png[i] = char(i * 131 % 251);
    return png.toBase64();
}

QJsonObject recognitionParams(const QByteArray &base64) {
    const QJsonObject image{
        {QStringLiteral("type"), QStringLiteral("image_url")},
        {QStringLiteral("image_url"),
         QJsonObject{{QStringLiteral("url"),
                      QStringLiteral("data:image/png;base64,") + QString::fromLatin1(base64)}}}};
    const QJsonObject system{{QStringLiteral("role"), QStringLiteral("system")},
                             {QStringLiteral("content"), QStringLiteral("Read the text.")}};
    const QJsonObject user{{QStringLiteral("role"), QStringLiteral("user")},
                           {QStringLiteral("content"), QJsonArray{image}}};
    return {{QStringLiteral("messages"), QJsonArray{system, user}},
            {QStringLiteral("model"), QStringLiteral("vision")},
            {QStringLiteral("stream"), true}};
}

void BM_RequestBody(benchmark::State &state) {
    const QJsonObject params = recognitionParams(screenshotBase64());
    for (auto _ : state)
        benchmark::DoNotOptimize(RequestBodyJson(params));
}
BENCHMARK(BM_RequestBody)->Unit(benchmark::kMillisecond);

// The floor: copying the same number of bytes once.
void BM_PlainCopy(benchmark::State &state) {
    const QByteArray base64 = screenshotBase64();
    for (auto _ : state) {
        QByteArray copy(base64.constData(), base64.size());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);

// 20,000 streamed pieces arriving in reads of 1,500 bytes.
void BM_SseLines(benchmark::State &state) {
    QByteArray stream;
    for (int i = 0; i < 20000; ++i) {
        const QJsonObject chunk{
            {QStringLiteral("choices"),
             QJsonArray{QJsonObject{
                 {QStringLiteral("index"), 0},
                 {QStringLiteral("delta"),
                  QJsonObject{{QStringLiteral("content"), QString::fromUtf8("語 word ")}}}}}}};
        stream += "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n";
    }
    stream += "data: [DONE]\n\n";
    constexpr qsizetype kRead = 1500;
    for (auto _ : state) {
        TSseLineReader reader;
        qsizetype characters = 0;
        const TSseLineReader::Handler handler = [&](const TSseLine &line) {
            if (line.chunk)
                characters += ChunkContent(*line.chunk).size();
            return true;
        };
        for (qsizetype at = 0; at < stream.size(); at += kRead)
            reader.feed(QByteArrayView(stream).sliced(at, std::min(kRead, stream.size() - at)),
                        handler);
        reader.finish(handler);
        benchmark::DoNotOptimize(characters);
    }
    state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_SseLines)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
