// Drawing a block answer of 300 blocks with labels of mixed lengths over a 3840x2160 capture,
// as the capture view does at the end of a block translation (the copy of the capture
// included). Besides the time it reports how many measuring passes the font fitting made.
#include "capture/block_overlay.h"

#include <QGuiApplication>
#include <QImage>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr int kColumns = 20;
constexpr int kRows = 15; // 300 blocks

// The same blocks on every run: a fixed linear congruential sequence.
class Sequence {
public:
    quint32 next(quint32 bound) {
        m_state = m_state * 1664525u + 1013904223u;
        return (m_state >> 8) % bound;
    }

private:
    quint32 m_state = 20240601u;
};

QList<TBoundingBox> blockAnswer() {
    const QStringList words = {
        QStringLiteral("Start"),     QStringLiteral("settings"), QStringLiteral("the"),
        QStringLiteral("inventory"), QStringLiteral("of"),       QStringLiteral("quest"),
        QStringLiteral("アイテム"),  QStringLiteral("を"),       QStringLiteral("選択してください"),
        QStringLiteral("HP"),        QStringLiteral("&&"),       QStringLiteral("continue"),
    };
    Sequence random;
    QList<TBoundingBox> blocks;
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            // Cells of 50 x 66 in the 0..1000 scale; the boxes vary inside them.
            const int left = column * 50 + int(random.next(10));
            const int top = row * 66 + int(random.next(10));
            const int right = left + 15 + int(random.next(35));
            const int bottom = top + 8 + int(random.next(50));
            // One word to a long paragraph.
            const int count = 1 + int(random.next(random.next(4) == 0 ? 60 : 8));
            QStringList label;
            for (int i = 0; i < count; ++i)
                label << words.at(int(random.next(quint32(words.size()))));
            blocks.append({{left, top, right, bottom}, label.join(QLatin1Char(' '))});
        }
    }
    return blocks;
}

void BM_DrawBlockOverlay(benchmark::State &state) {
    QImage capture(kWidth, kHeight, QImage::Format_RGB32);
    capture.fill(qRgb(40, 60, 90));
    const QList<TBoundingBox> blocks = blockAnswer();
    TOverlayStats stats;
    for (auto _ : state) {
        QImage canvas = capture.copy();
        DrawBlockOverlay(canvas, blocks, 1000, 0, 96, &stats);
        benchmark::DoNotOptimize(canvas.constBits());
    }
    int drawn = 0;
    for (const TBlockFit &fit : stats.Blocks)
        drawn += fit.Drawn;
    state.counters["blocks"] = double(drawn);
    state.counters["measuring_passes"] = double(stats.MeasuringPasses());
    state.counters["passes_per_block"] = double(stats.MeasuringPasses()) / qMax(1, drawn);
}
BENCHMARK(BM_DrawBlockOverlay)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    // Text needs the font system of a GUI application, not a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
