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

// A realistic answer: 20,000 chunks of about 270 bytes a line, as servers send them (id,
// model, timestamps), with Japanese and ASCII text, arriving in network reads of 1,500 bytes.
QByteArray realisticStream() {
    static const QByteArray stream = [] {
        QByteArray s;
        const QStringList words = {QStringLiteral("翻訳"),   QStringLiteral(" text"),
                                   QStringLiteral("です。"), QStringLiteral(" window"),
                                   QStringLiteral("、画面"), QStringLiteral(" the")};
        for (int i = 0; i < 20000; ++i) {
            const QJsonObject chunk{
                {QStringLiteral("id"), QStringLiteral("chatcmpl-%1").arg(1000000 + i)},
                {QStringLiteral("object"), QStringLiteral("chat.completion.chunk")},
                {QStringLiteral("created"), 1765000000 + i / 50},
                {QStringLiteral("model"), QStringLiteral("qwen2.5-vl-7b-instruct")},
                {QStringLiteral("system_fingerprint"), QStringLiteral("fp_quillmere")},
                {QStringLiteral("choices"),
                 QJsonArray{QJsonObject{
                     {QStringLiteral("index"), 0},
                     {QStringLiteral("delta"),
                      QJsonObject{{QStringLiteral("content"), words[i % words.size()]}}},
                     {QStringLiteral("logprobs"), QJsonValue()},
                     {QStringLiteral("finish_reason"), QJsonValue()}}}}};
            s += "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n";
        }
        s += "data: [DONE]\n\n";
        return s;
    }();
    return stream;
}

constexpr qsizetype kRead = 1500;
constexpr int kLines = 20000;

// The whole path: network reads -> lines -> "data:" field -> JSON -> the content text.
void BM_StreamPath(benchmark::State &state) {
    const QByteArray stream = realisticStream();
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
    state.counters["lines_per_second"] =
        benchmark::Counter(double(kLines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StreamPath)->Unit(benchmark::kMillisecond);

// The floor it is held against: a bare QJsonDocument parse of the same lines, already cut.
void BM_BareJsonParse(benchmark::State &state) {
    QList<QByteArray> lines;
    for (const QByteArray &line : realisticStream().split('\n')) {
        if (line.startsWith("data: {"))
            lines.append(line.mid(6));
    }
    for (auto _ : state) {
        qsizetype objects = 0;
        for (const QByteArray &line : lines)
            objects += QJsonDocument::fromJson(line).isObject() ? 1 : 0;
        benchmark::DoNotOptimize(objects);
    }
    state.counters["lines_per_second"] =
        benchmark::Counter(double(kLines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BareJsonParse)->Unit(benchmark::kMillisecond);

// And the cost of finding the lines at all.
void BM_NewlineScan(benchmark::State &state) {
    const QByteArray stream = realisticStream();
    for (auto _ : state) {
        qsizetype lines = 0;
        for (qsizetype at = stream.indexOf('\n'); at >= 0; at = stream.indexOf('\n', at + 1))
            ++lines;
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_NewlineScan)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
