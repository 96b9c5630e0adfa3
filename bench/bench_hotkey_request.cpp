// From the global hotkey to the request on the wire, in the program's own windows on a real X
// server: Ctrl+Shift+A is typed through XTest while a test window of the given size is chosen,
// and the time until the fake server reads the request's first byte is measured, together
// with the longest stall of the user-interface thread's event loop meanwhile. A further case
// chooses a window afresh before every hotkey, so each capture is the first after a choice.
// Needs $DISPLAY with Composite and XTest (scripts/with-x11.sh); skips without it.
#include "base/image_memory.h"
#include "capture_windows.h"
#include "stall_meter.h"
#include "ui/main_window.h"
#include "x11_test_client.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr quint32 kControl = 0xffe3; // XK_Control_L
constexpr quint32 kShift = 0xffe1;   // XK_Shift_L
constexpr quint32 kA = 0x61;         // XK_a

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Bench {
    X11TestClient client;
    CaptureWindows windows;
    QStringList titles;

    bool open(int width, int height, int count) {
        if (!client.isConnected() || !client.windowManagerReady())
            return false;
        for (int i = 0; i < count; ++i) {
            const QString title = QStringLiteral("Hotkey target %1").arg(i + 1);
            if (client.openWindow({QStringLiteral("--title"), title, QStringLiteral("--size"),
                                   QStringLiteral("%1x%2").arg(width).arg(height),
                                   QStringLiteral("--pos"), QStringLiteral("0,0")}) == 0)
                return false;
            titles << title;
        }
        return windows.choose(titles.first());
    }

    // Types the hotkey and runs the event loop until the job has ended; false on a time-out.
    bool hotkeyToRequest(StallMeter &meter, double &latencyMs) {
        const qsizetype before = windows.server.requests().size();
        windows.server.enqueue(FakeOpenAiServer::Response::sse({QStringLiteral("x")}));
        meter.start();
        const auto pressed = std::chrono::steady_clock::now();
        // Typed from a thread of its own: the test client's round trips are not the program's.
        std::thread typist([this] { client.typeCombination({kControl, kShift}, kA); });
        const bool sent =
            StallMeter::runUntil([&] { return windows.server.requests().size() > before; });
        const bool ended =
            sent && StallMeter::runUntil([&] {
                return windows.window->IsIdle() && windows.server.requests().size() > before;
            });
        meter.stop();
        typist.join();
        if (!ended)
            return false;
        const auto arrived = windows.server.requests().at(before).firstByteAt;
        latencyMs = std::chrono::duration<double, std::milli>(arrived - pressed).count();
        return true;
    }
};

// Runs the benchmark's iterations: before() prepares each one, then the hotkey is typed.
void measure(benchmark::State &state, Bench &bench, const std::function<void()> &before = {}) {
    std::vector<double> latencies;
    std::vector<double> stalls;
    for (auto _ : state) {
        if (before)
            before();
        StallMeter meter;
        double latency = 0;
        if (!bench.hotkeyToRequest(meter, latency)) {
            state.SkipWithError("the request did not arrive");
            break;
        }
        state.SetIterationTime(latency / 1000);
        latencies.push_back(latency);
        stalls.push_back(meter.worstGapMs());
    }
    state.counters["median_ms"] = median(latencies);
    state.counters["worst_stall_ms"] =
        stalls.empty() ? 0 : *std::max_element(stalls.begin(), stalls.end());
}

void BM_HotkeyToRequest(benchmark::State &state) {
    Bench bench;
    if (!bench.open(int(state.range(0)), int(state.range(1)), 1)) {
        state.SkipWithError("no X server with a window manager, or the test window did not open");
        return;
    }
    // The first capture after a choice waits for a repaint; that case is measured below.
    StallMeter warmUp;
    double ignored = 0;
    if (!bench.hotkeyToRequest(warmUp, ignored)) {
        state.SkipWithError("the request did not arrive");
        return;
    }
    measure(state, bench);
}
BENCHMARK(BM_HotkeyToRequest)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_FirstCaptureAfterChoosing(benchmark::State &state) {
    Bench bench;
    if (!bench.open(1920, 1080, 2)) {
        state.SkipWithError("no X server with a window manager, or the test windows did not open");
        return;
    }
    int next = 1;
    // Choosing the other window redirects it afresh: its first capture waits for a repaint.
    measure(state, bench, [&] {
        bench.windows.choose(bench.titles.at(next));
        next = 1 - next;
    });
}
BENCHMARK(BM_FirstCaptureAfterChoosing)
    ->Iterations(6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    KeepImageMemoryInHeap(); // as the program does
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
