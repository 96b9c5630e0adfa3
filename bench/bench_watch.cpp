// What watching a window costs.
//
//   BM_SettleAndCompare/<case>   the step once the watched area has been still: the controller
//                                cuts a 1920x1080 area out of a 1922x1102 frame and compares it
//                                with the area it last sent. Only its Captured() is timed; each
//                                iteration first brings it, untimed, to the point of asking for
//                                the capture. Cases: unchanged, a caret (2x20 pixels), a new
//                                line of text (600x30), everything. Each checks the decision
//                                (a job or none) it must come to. Goal: at most 5 ms.
//   BM_WatchStillWindowCpu       a test window of another process, watched through the
//                                display's DAMAGE reports by the controller with the program's
//                                settle time, while the event loop runs: the process's CPU
//                                time over 10 s of stillness, as a share of one core. Before
//                                the still period one drawing must go the whole way, from the
//                                report through the capture to a job. Goal: at most 1 %.
//
// The first needs no display. The second needs an X server with a window manager, with room
// for a 1920x1080 window and its frame (smaller screens get a smaller window):
//   QUILLMERE_X11_SCREEN=3840x2160x24 scripts/with-x11.sh build/default/bench/bench_watch
#include "base/image_memory.h"
#include "capture/image_change.h"
#include "jobs/watch_controller.h"
#include "platform/window_capture.h"
#include "platform/window_watcher.h"
#include "platform/x11/x11_platform.h"
#include "x11_test_client.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

X11Platform *g_platform = nullptr;

double maximum(const std::vector<double> &values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// ---- Settling and comparing -------------------------------------------------------------

// A frame as openbox draws it around a 1920x1080 client: a border and a title bar.
const QSize kFrameSize(1922, 1102);
const QRect kArea(1, 21, 1920, 1080);

struct CompareCase {
    const char *name;
    QRect changed; // inside the area; empty: nothing
    bool wantsJob; // with the program's threshold of 0.2 % of the area
};

const CompareCase kCompareCases[] = {
    {"unchanged", QRect(), false},
    {"caret", QRect(900, 500, 2, 20), false},
    {"line", QRect(200, 700, 600, 30), true},
    {"everything", QRect(QPoint(0, 0), kArea.size()), true},
};

// Something like a page of text on a light background, so that no row is trivially equal.
QImage textFrame() {
    QImage frame(kFrameSize, QImage::Format_RGB32);
    frame.fill(qRgb(236, 236, 232));
    QPainter painter(&frame);
    painter.fillRect(QRect(0, 0, kFrameSize.width(), kArea.top()), QColor(60, 70, 90));
    for (int y = kArea.top() + 16; y + 14 < kArea.bottom(); y += 24) {
        for (int x = kArea.left() + 20; x + 10 < kArea.right(); x += 11 + (x * 7 + y) % 5)
            painter.fillRect(QRect(x, y, 8, 14), QColor(20 + x % 40, 20 + y % 30, 30));
    }
    return frame;
}

QImage withChange(const QImage &base, const QRect &changed) {
    QImage frame = base.copy();
    if (!changed.isEmpty()) {
        QPainter painter(&frame);
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.fillRect(changed.translated(kArea.topLeft()), QColor(255, 255, 255));
    }
    return frame;
}

void BM_SettleAndCompare(benchmark::State &state, const CompareCase &which) {
    const QImage sent = textFrame();
    const QImage captured = withChange(sent, which.changed);
    TWatchController::TOptions options;
    options.settleMs = 0;             // the wait itself is not what is measured
    options.requestsPerMinute = 1000; // nor the budget
    TWatchController controller;
    int asked = 0;
    int jobs = 0;
    QObject::connect(&controller, &TWatchController::captureWanted, [&] { ++asked; });
    QObject::connect(&controller, &TWatchController::jobWanted, [&] { ++jobs; });

    std::vector<double> times;
    for (auto _ : state) {
        // Watching anew with the frame sent last, a drawing reported, the area still since.
        controller.Start(kArea, sent, options);
        controller.Changed(kArea);
        const int before = asked;
        const QDeadlineTimer deadline(5000);
        while (asked == before && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (asked == before) {
            state.SkipWithError("the controller did not ask for a capture");
            return;
        }
        const int jobsBefore = jobs;
        const Clock::time_point start = Clock::now();
        controller.Captured(captured);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if ((jobs > jobsBefore) != which.wantsJob) {
            state.SkipWithError(which.wantsJob ? "the change did not ask for a job"
                                               : "the change asked for a job");
            return;
        }
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
    }
    controller.Stop();
    state.counters["median_ms"] = median(times);
    state.counters["changed_pixels"] =
        double(CountChangedPixels(sent.copy(kArea), captured.copy(kArea)));
}

// ---- A still window, watched --------------------------------------------------------------

constexpr int kSettleMs = 400; // as the program uses
constexpr std::chrono::seconds kStill(10);
constexpr int kPatienceMs = 10000;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the event loop until done() holds or the time-out passes; returns whether it holds.
// For the waits around the measurement only: it wakes every 10 ms to look.
bool runUntil(const std::function<bool()> &done, int timeoutMs = kPatienceMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.start(10);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// A 1920x1080 client, or as large as fits on the screen beside the window manager's frame.
QSize windowSize() {
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size() *
                         QGuiApplication::primaryScreen()->devicePixelRatio();
    constexpr int kFrameRoom = 64;
    return QSize(std::min(1920, screen.width() - kFrameRoom),
                 std::min(1080, screen.height() - kFrameRoom));
}

// The test window, the platform's watcher and the controller, wired as the program wires them:
// reports go to the controller, its captures are answered with real captures of the window,
// and every job it asks for ends at once.
class Watching {
public:
    ~Watching() {
        m_controller.Stop();
        m_watcher.reset();
        if (m_target != 0)
            g_platform->windowCapture().release();
    }

    QString open() {
        if (!m_client.isConnected())
            return QStringLiteral("no X server");
        if (!runUntil([&] { return m_client.windowManagerReady(); }))
            return QStringLiteral("no window manager");
        m_size = windowSize();
        m_target = m_client.openWindow(
            {QStringLiteral("--title"), QStringLiteral("Watched"), QStringLiteral("--size"),
             QStringLiteral("%1x%2").arg(m_size.width()).arg(m_size.height()),
             QStringLiteral("--pos"), QStringLiteral("0,0")});
        if (m_target == 0)
            return QStringLiteral("the test window did not open");
        if (!runUntil([&] { return m_client.isViewable(m_target); }))
            return QStringLiteral("the test window was not shown");
        // Chosen as the program chooses a window; the repaint that asks for is over before
        // watching starts.
        WindowCapture &capture = g_platform->windowCapture();
        capture.prepare(m_target);
        const QImage first = capture.captureWindow(m_target);
        if (first.isNull())
            return QStringLiteral("the test window could not be captured");

        m_watcher = g_platform->createWindowWatcher();
        // The watcher emits on its own thread; with the controller as the receiver, the reports
        // are queued to this one.
        QObject::connect(m_watcher.get(), &WindowWatcher::clientAreaChanged, &m_controller,
                         [&](QRect area) {
                             m_area = area;
                             if (m_controller.IsOn())
                                 m_controller.SetArea(area);
                         });
        QObject::connect(m_watcher.get(), &WindowWatcher::changed, &m_controller, [&](QRect area) {
            ++m_reports;
            m_controller.Changed(area);
        });
        QObject::connect(m_watcher.get(), &WindowWatcher::targetClosed, &m_controller,
                         [&] { m_closed = true; });
        QObject::connect(&m_controller, &TWatchController::captureWanted, [&] {
            ++m_captures;
            // Answered from the event loop, as the capture worker answers.
            QTimer::singleShot(0, &m_controller, [&] {
                m_controller.Captured(g_platform->windowCapture().captureWindow(m_target));
            });
        });
        QObject::connect(&m_controller, &TWatchController::jobWanted, [&] {
            ++m_jobs;
            QTimer::singleShot(0, &m_controller, [&] { m_controller.JobEnded(); });
        });
        m_watcher->watch(m_target);
        if (!runUntil([&] { return !m_area.isEmpty() || m_closed; }) || m_closed)
            return QStringLiteral("the watcher did not report the window's area");
        TWatchController::TOptions options;
        options.settleMs = kSettleMs;
        m_controller.Start(m_area, first, options);
        return {};
    }

    // One drawing in the window, from the display's report through the settle time and the
    // capture to a job.
    QString drawOnce() {
        const int reports = m_reports, captures = m_captures, jobs = m_jobs;
        m_client.send(m_target, QStringLiteral("fill 102030 100 200 600 30"));
        if (!runUntil([&] { return m_jobs > jobs || m_closed; }) || m_closed) {
            if (m_reports == reports)
                return QStringLiteral("the drawing was not reported");
            if (m_captures == captures)
                return QStringLiteral("the drawing was reported, but no capture was asked for");
            return QStringLiteral("the drawing was captured, but no job was asked for");
        }
        // The job's end handled; whatever the drawing still brings in is over too.
        runUntil([] { return false; }, 2 * kSettleMs);
        return {};
    }

    int reports() const { return m_reports; }
    int captures() const { return m_captures; }
    int jobs() const { return m_jobs; }
    QSize size() const { return m_size; }

private:
    X11TestClient m_client;
    quint32 m_target = 0;
    QSize m_size;
    std::unique_ptr<WindowWatcher> m_watcher;
    TWatchController m_controller;
    QRect m_area;
    bool m_closed = false;
    int m_reports = 0;
    int m_captures = 0;
    int m_jobs = 0;
};

void BM_WatchStillWindowCpu(benchmark::State &state) {
    Watching watching;
    if (const QString problem = watching.open(); !problem.isEmpty()) {
        state.SkipWithError(problem.toStdString().c_str());
        return;
    }
    if (const QString problem = watching.drawOnce(); !problem.isEmpty()) {
        state.SkipWithError(problem.toStdString().c_str());
        return;
    }
    double cpu = 0;
    double wall = 0;
    const int reports = watching.reports(), captures = watching.captures(), jobs = watching.jobs();
    for (auto _ : state) {
        // Nothing of the benchmark's own wakes the loop: only the watching could.
        QEventLoop loop;
        QTimer::singleShot(kStill, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        const double cpuBefore = cpuSeconds();
        const Clock::time_point start = Clock::now();
        loop.exec();
        wall = std::chrono::duration<double>(Clock::now() - start).count();
        cpu = cpuSeconds() - cpuBefore;
        state.SetIterationTime(wall);
    }
    state.counters["cpu_percent"] = 100 * cpu / wall;
    state.counters["cpu_ms"] = 1000 * cpu;
    state.counters["reports_while_still"] = watching.reports() - reports;
    state.counters["captures_while_still"] = watching.captures() - captures;
    state.counters["jobs_while_still"] = watching.jobs() - jobs;
    state.SetLabel(QStringLiteral("%1x%2 window")
                       .arg(watching.size().width())
                       .arg(watching.size().height())
                       .toStdString());
}

} // namespace

int main(int argc, char **argv) {
    KeepImageMemoryInHeap(); // as the program does
    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY");
    qputenv("QT_QPA_PLATFORM", display ? "xcb" : "offscreen");
    QGuiApplication app(argc, argv);
    const std::unique_ptr<X11Platform> platform =
        display ? X11Platform::create() : std::unique_ptr<X11Platform>();
    g_platform = platform.get();

    for (const CompareCase &which : kCompareCases) {
        benchmark::RegisterBenchmark(
            (std::string("BM_SettleAndCompare/") + which.name).c_str(),
            [&which](benchmark::State &state) { BM_SettleAndCompare(state, which); })
            ->Iterations(100)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    if (g_platform) {
        benchmark::RegisterBenchmark("BM_WatchStillWindowCpu", BM_WatchStillWindowCpu)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond)
            ->ComputeStatistics("max", maximum);
    } else {
        std::puts("bench_watch: BM_WatchStillWindowCpu skipped, it needs an X server with a "
                  "window manager (e.g. scripts/with-x11.sh).");
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
