// From a captured image to request bytes ready to send: PNG, Base64 and the JSON body, each
// beside a plain copy of the pixels; and streamed pieces appended to a pane in batches.
#include "ai/ascii_json_writer.h"
#include "ai/png_encoder.h"
#include "ai/prompts.h"
#include "ai/request_builder.h"
#include "ui/pane_batch.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

namespace {

// Flat panels, lines of text, a few controls: what an application window looks like.
QImage uiScreenshot(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0xF3, 0xF3, 0xF3));
    QPainter p(&image);
    p.fillRect(0, 0, width, height / 18, QColor(0x20, 0x5E, 0xA8));
    p.fillRect(0, height / 18, width / 6, height, QColor(0xE6, 0xE6, 0xE6));
    QFont font = p.font();
    font.setPixelSize(height / 60);
    p.setFont(font);
    // The fixed seed draws the same words and colours on every run, so PNG sizes and times compare
    // between runs.
    QRandomGenerator random(7);
    // At 1920x1080 the line height is 24 px and the font 18 px; text starts at y = 108 and the
    // last line is drawn while y < 1056.
    const int lineHeight = height / 45;
    for (int y = height / 10; y < height - lineHeight; y += lineHeight) {
        QString line;
        // bounded(10) yields 0 to 9, so each line holds 4 to 13 words.
        const int words = 4 + int(random.bounded(10));
        for (int w = 0; w < words; ++w)
            line += QStringLiteral("word%1 ").arg(random.bounded(1000));
        // bounded(5) == 0 holds for about one line in five, which gets the accent colour instead
        // of black.
        p.setPen(random.bounded(5) == 0 ? QColor(0x00, 0x66, 0xCC) : Qt::black);
        p.drawText(width / 6 + 20, y, line);
    }
    for (int i = 0; i < 12; ++i)
        p.fillRect(width / 6 + 20 + i * 110, height - height / 12, 96, height / 30, Qt::white);
    return image;
}

// Smooth gradients with sensor noise: no two neighbouring pixels alike.
QImage photo(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(11);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // One noise value between -12 and 11 is shared by all three channels of a pixel.
            const int n = int(random.bounded(24)) - 12;
            // qBound keeps each channel in 0..255; red ramps left to right and green top to
            // bottom, so x = 960 of 1920 gives red 960 * 255 / 1920 = 127 before noise.
            row[x] = qRgb(qBound(0, x * 255 / width + n, 255), qBound(0, y * 255 / height + n, 255),
                          qBound(0, 128 + n + (x ^ y) % 32, 255));
        }
    }
    return image;
}

// The images are built once, on the first call, and then shared by every benchmark; kind must be
// 0, 1 or 2, since the array is indexed unchecked.
const QImage &image(int kind) {
    static const QImage images[] = {uiScreenshot(1920, 1080), uiScreenshot(3840, 2160),
                                    photo(1920, 1080)};
    return images[kind];
}

// Indexed by the same kind as image(), so both arrays must keep the same order.
const char *kKindNames[] = {"ui_1920x1080", "ui_3840x2160", "photo_1920x1080"};

void BM_CopyPixels(benchmark::State &state) {
    const QImage &source = image(int(state.range(0)));
    // Allocated once, outside the loop, so only the copy is timed; Qt::Uninitialized skips
    // zero-filling the buffer.
    QByteArray target(qsizetype(source.sizeInBytes()), Qt::Uninitialized);
    for (auto _ : state) {
        std::memcpy(target.data(), source.constBits(), std::size_t(source.sizeInBytes()));
        // Without this the compiler could drop a copy whose result is never read.
        benchmark::DoNotOptimize(target.data());
    }
    state.SetLabel(kKindNames[state.range(0)]);
}

void BM_Png(benchmark::State &state) {
    const QImage &source = image(int(state.range(0)));
    const int level = int(state.range(1));
    const int filters = int(state.range(2));
    // The same image is encoded on every iteration, so the size kept from the last one is the size
    // of all of them.
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray png = EncodePng(source, level, filters);
        size = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["percent_of_raw"] =
        100.0 * double(size) / double(source.width() * source.height() * 3);
    state.SetLabel(QStringLiteral("%1 level %2 %3")
                       .arg(QLatin1String(kKindNames[state.range(0)]))
                       .arg(level)
                       .arg(filters == PngFilterNone ? QStringLiteral("none")
                            : filters == PngFilterUp ? QStringLiteral("up")
                                                     : QStringLiteral("none+up"))
                       .toStdString());
}

// A program folder holding the recognition prompt.
QString promptsIn(const QTemporaryDir &dir) {
    // Creates the prompts subfolder first, because the file below cannot be written into a folder
    // that does not exist.
    QDir(dir.path()).mkpath(QStringLiteral("prompts"));
    QFile ocr(dir.filePath(QStringLiteral("prompts/ocr.txt")));
    ocr.open(QIODevice::WriteOnly);
    ocr.write("Read all of the text in the image.");
    return dir.path();
}

// The whole path of a recognition job before sending: PNG, Base64, request body.
void BM_WholePath(benchmark::State &state) {
    const QImage &source = image(int(state.range(0)));
    // Declared before prompts, so the folder is removed only after prompts is destroyed, when the
    // function returns.
    QTemporaryDir dir;
    TPrompts prompts(promptsIn(dir));
    qsizetype size = 0;
    for (auto _ : state) {
        // A fresh object on each iteration, so every body is built from empty parameters.
        QJsonObject params;
        BuildRecognitionRequest(params, TOcrType::All, prompts, QStringLiteral("vision"),
                                GetImageBase64(source));
        const QByteArray body = RequestBodyJson(params);
        size = body.size();
        benchmark::DoNotOptimize(body.data());
    }
    state.counters["body_bytes"] = double(size);
    state.SetLabel(kKindNames[state.range(0)]);
}

// 20,000 streamed pieces into a pane: the last thousand must not be slower than the first.
// A 3840x2160 capture sent as it is and with the longest side limited: the bytes that go over
// the wire, and the time from the capture to the body, scaling included.
void BM_ImageLimit(benchmark::State &state) {
    // Kind 1 is the 3840x2160 screenshot.
    const QImage &source = image(1);
    const int limit = int(state.range(0));
    QTemporaryDir dir;
    TPrompts prompts(promptsIn(dir));
    qsizetype size = 0;
    QSize sent;
    for (auto _ : state) {
        // Scaling runs inside the loop, so its time is counted with the encoding and the body.
        const QImage scaled = ImageForSending(source, limit);
        QJsonObject params;
        BuildRecognitionRequest(params, TOcrType::All, prompts, QStringLiteral("vision"),
                                GetImageBase64(scaled));
        const QByteArray body = RequestBodyJson(params);
        size = body.size();
        sent = scaled.size();
        benchmark::DoNotOptimize(body.data());
    }
    state.counters["body_bytes"] = double(size);
    state.counters["sent_width"] = sent.width();
    state.counters["sent_height"] = sent.height();
    state.SetLabel(kKindNames[1]);
}

void BM_PaneAppend(benchmark::State &state) {
    QPlainTextEdit pane;
    const QString piece = QStringLiteral("token ");
    double first = 0;
    double last = 0;
    for (auto _ : state) {
        // Pane, buffer and count are reset on each iteration, so every run starts from an empty
        // pane.
        pane.clear();
        QString buffer;
        int count = 0;
        using Clock = std::chrono::steady_clock;
        auto start = Clock::now();
        // Every 40th piece is a newline, giving 500 lines of 39 pieces; first covers pieces
        // 0..999, and start is reset at 19000 so last covers 19000..19999.
        for (int i = 0; i < 20000; ++i) {
            if (i == 19000)
                start = Clock::now();
            AppendToPane(&pane, buffer, count, (i % 40 == 39) ? QStringLiteral("\n") : piece,
                         false);
            if (i == 999)
                first += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
        last += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // The final call with true comes after the last timestamp, so it is not counted in last.
        AppendToPane(&pane, buffer, count, QStringLiteral("\n"), true);
    }
    // kAvgIterations divides the sums by the iteration count, giving the mean per run.
    state.counters["first_1000_ms"] = benchmark::Counter(first, benchmark::Counter::kAvgIterations);
    state.counters["last_1000_ms"] = benchmark::Counter(last, benchmark::Counter::kAvgIterations);
    // With equal iteration counts, the ratio of the sums equals the ratio of the means; above 1
    // means the later pieces were slower.
    state.counters["last_over_first"] = last / first;
}

} // namespace

BENCHMARK(BM_CopyPixels)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png)
    ->ArgsProduct({{0, 1, 2},
                   {1, 2, 3, 6},
                   {PngFilterNone, PngFilterUp, PngFilterNone | PngFilterUp}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholePath)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageLimit)->Arg(0)->Arg(1920)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneAppend)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv) {
    // Set before QApplication is constructed, so widgets and painting work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
