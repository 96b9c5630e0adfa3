// How closely the overlay follows its target window on a real X server with a window manager:
// a test window (another process) is moved or resized through the window manager, and the
// time from the frame's ConfigureNotify to the overlay's own ConfigureNotify at its new place
// is measured, both read on one connection of the benchmark by a thread that does nothing
// else. Meanwhile the interface thread runs its event loop, as in the program. The overlay
// shows 300 boxes. Every step checks that the overlay ended at the frame's new place plus its
// placement; any other outcome fails the case.
//
//   BM_FollowMove     the target moved by a few pixels, back and forth
//   BM_FollowResize   the target resized at its top-left corner, so that its frame moves too
//
// Goal: at most 16 ms (one frame at 60 Hz). Needs $DISPLAY with a window manager:
//   scripts/with-x11.sh build/default/bench/bench_overlay_follow
#include "capture/bounding_box.h"
#include "platform/x11/x11_context.h"
#include "platform/x11/x11_platform.h"
#include "platform/x11/x11_reply.h"
#include "stall_meter.h"
#include "ui/overlay_form.h"
#include "x11_test_client.h"

#include <QApplication>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kColumns = 20;
constexpr int kRows = 15; // 300 blocks
const QRect kTargetAt(200, 150, 1280, 720);
constexpr int kStep = 8; // pixels a move or a resize shifts the frame by
constexpr std::chrono::milliseconds kPatience(2000);

X11Platform *g_platform = nullptr;

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double maximum(const std::vector<double> &values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// A grid of small boxes with short labels over the whole capture, in the 0..1000 scale.
QList<TBoundingBox> gridOfBlocks() {
    const QStringList words = {QStringLiteral("HP"),       QStringLiteral("Start"),
                               QStringLiteral("アイテム"), QStringLiteral("quest"),
                               QStringLiteral("選択"),     QStringLiteral("OK")};
    QList<TBoundingBox> blocks;
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const int left = column * 50 + 4;
            const int top = row * 66 + 6;
            blocks.append({{left, top, left + 42, top + 50},
                           words.at((row * kColumns + column) % words.size())});
        }
    }
    return blocks;
}

// The rectangle as the follower reads it: the outer top-left, the size with the border.
QRect rectOf(int x, int y, int width, int height, int border) {
    return QRect(x, y, width + 2 * border, height + 2 * border);
}

QRect geometryOf(xcb_connection_t *c, quint32 window) {
    XcbPtr<xcb_get_geometry_reply_t> g(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    return g ? rectOf(g->x, g->y, g->width, g->height, g->border_width) : QRect();
}

bool isViewable(xcb_connection_t *c, quint32 window) {
    XcbPtr<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Whether own lies directly above frame among the root's children.
bool isRightAbove(xcb_connection_t *c, quint32 root, quint32 own, quint32 frame) {
    XcbPtr<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree)
        return false;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i + 1 < count; ++i) { // bottom to top
        if (children[i] == frame)
            return children[i + 1] == own;
    }
    return false;
}

QString describe(const QRect &r) {
    return r.isNull()
               ? QStringLiteral("nowhere")
               : QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// One move of the target as the watching thread saw it.
struct Step {
    QString error; // empty: the overlay arrived where it belongs
    double latencyMs = 0;
    QRect frame;
    QRect overlay;
};

// The target window under an overlay of 300 boxes, and a connection of our own that asks the
// window manager for the moves and watches the frame and the overlay.
class Scene {
public:
    QString open() {
        if (!m_client.isConnected() || !m_client.windowManagerReady())
            return QStringLiteral("no X server with a window manager");
        m_watch = X11Context::connectToDisplay();
        if (!m_watch)
            return QStringLiteral("no connection of its own to the X server");
        m_window = m_client.openWindow(
            {QStringLiteral("--title"), QStringLiteral("Overlay target"), QStringLiteral("--size"),
             QStringLiteral("%1x%2").arg(kTargetAt.width()).arg(kTargetAt.height()),
             QStringLiteral("--pos"), QStringLiteral("%1,%2").arg(kTargetAt.x()).arg(kTargetAt.y()),
             QStringLiteral("--solid"), QStringLiteral("30405a")});
        if (m_window == 0)
            return QStringLiteral("the target window did not open");
        m_frame = m_client.frameOf(m_window);
        m_requested = kTargetAt;
        xcb_connection_t *c = m_watch->connection();
        m_frameRect = geometryOf(c, m_frame);
        if (m_frame == m_window || m_frameRect.isNull())
            return QStringLiteral("the window manager did not frame the target");

        m_overlay = std::make_unique<TfrmOverlay>(*g_platform);
        m_overlay->ShowBlocks(m_window, m_frameRect.size(), gridOfBlocks(), 1000, 0);
        m_own = quint32(m_overlay->winId());
        m_placement = m_overlay->Boxes().boundingRect();
        const bool shown = StallMeter::runUntil(
            [&] {
                return m_overlay->isVisible() && isViewable(c, m_own) &&
                       geometryOf(c, m_own) == expectedOverlay(m_frameRect);
            },
            std::chrono::seconds(10));
        if (!shown)
            return QStringLiteral("the overlay was not mapped over the target (it is at %1, the "
                                  "frame at %2)")
                .arg(describe(geometryOf(c, m_own)), describe(m_frameRect));
        const quint32 mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, m_frame, XCB_CW_EVENT_MASK, &mask);
        xcb_change_window_attributes(c, m_own, XCB_CW_EVENT_MASK, &mask);
        geometryOf(c, m_own); // a round trip: the selections are in place
        return {};
    }

    int boxes() const { return m_overlay ? int(m_overlay->Boxes().rectCount()) : 0; }

    // Asks the window manager to move the target's frame by delta and grow it by growth (the
    // top-left corner moves with delta), then waits for the frame and the overlay. Called
    // from the watching thread.
    Step step(QPoint delta, QSize growth) {
        xcb_connection_t *c = m_watch->connection();
        drain();
        m_requested = QRect(m_requested.topLeft() + delta, m_requested.size() + growth);
        const QRect frameWanted(m_frameRect.topLeft() + delta, m_frameRect.size() + growth);
        const QRect overlayWanted = expectedOverlay(frameWanted);
        const quint32 values[] = {quint32(m_requested.x()), quint32(m_requested.y()),
                                  quint32(m_requested.width()), quint32(m_requested.height())};
        quint16 mask = XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y;
        if (growth != QSize(0, 0))
            mask |= XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
        xcb_configure_window(c, m_window, mask, values);
        xcb_flush(c);

        Step result;
        std::optional<Clock::time_point> frameAt;
        const Clock::time_point deadline = Clock::now() + kPatience;
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        for (;;) {
            XcbPtr<xcb_generic_event_t> event(xcb_poll_for_event(c));
            if (!event) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0 || xcb_connection_has_error(c) != 0)
                    break;
                poll(&fd, 1, int(left.count()));
                continue;
            }
            if ((event->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY)
                continue;
            const Clock::time_point now = Clock::now();
            const auto *e = reinterpret_cast<const xcb_configure_notify_event_t *>(event.get());
            const QRect at = rectOf(e->x, e->y, e->width, e->height, e->border_width);
            if (e->window == m_frame) {
                result.frame = at;
                if (at == frameWanted)
                    frameAt = now;
            } else if (e->window == m_own) {
                result.overlay = at;
                if (frameAt && at == overlayWanted) {
                    result.latencyMs =
                        std::chrono::duration<double, std::milli>(now - *frameAt).count();
                    break;
                }
            }
        }
        if (!frameAt) {
            result.error = QStringLiteral("the frame did not go to %1 (last seen at %2)")
                               .arg(describe(frameWanted), describe(result.frame));
            return result;
        }
        m_frameRect = frameWanted;
        if (result.overlay != overlayWanted)
            result.error =
                QStringLiteral("the overlay did not follow the frame to %1: last seen at %2")
                    .arg(describe(overlayWanted), describe(result.overlay));
        return result;
    }

    // The settled state, once the interface thread has handled the moves too.
    QString check() const {
        xcb_connection_t *c = m_watch->connection();
        const QRect frame = geometryOf(c, m_frame);
        const QRect own = geometryOf(c, m_own);
        if (frame != m_frameRect)
            return QStringLiteral("the frame is at %1, not at %2")
                .arg(describe(frame), describe(m_frameRect));
        if (own != expectedOverlay(frame))
            return QStringLiteral("the overlay ended at %1, not at %2 over the frame at %3")
                .arg(describe(own), describe(expectedOverlay(frame)), describe(frame));
        if (!isViewable(c, m_own))
            return QStringLiteral("the overlay is no longer shown");
        if (!isRightAbove(c, m_watch->root(), m_own, m_frame))
            return QStringLiteral("the overlay is not directly above the target's frame");
        return {};
    }

private:
    // At its placement from the frame's top-left, cut at the frame's edges.
    QRect expectedOverlay(const QRect &frame) const {
        return m_placement.translated(frame.topLeft()) & frame;
    }

    void drain() {
        while (XcbPtr<xcb_generic_event_t> event{xcb_poll_for_event(m_watch->connection())}) {
        }
    }

    X11TestClient m_client;
    std::shared_ptr<X11Context> m_watch;
    quint32 m_window = 0;
    quint32 m_frame = 0;
    QRect m_requested; // the client's geometry as last asked of the window manager
    QRect m_frameRect;
    std::unique_ptr<TfrmOverlay> m_overlay;
    quint32 m_own = 0;
    QRect m_placement;
};

void follow(benchmark::State &state, bool resize) {
    Scene scene;
    if (const QString problem = scene.open(); !problem.isEmpty()) {
        state.SkipWithError(problem.toStdString().c_str());
        return;
    }
    std::vector<double> latencies;
    int sign = 1;
    for (auto _ : state) {
        // Back and forth, so that the target stays where it was put.
        // A smaller frame cuts the boxes at its far edges: the overlay is shaped anew too.
        const QPoint delta = QPoint(kStep, kStep) * sign;
        const QSize growth = resize ? QSize(-kStep, -kStep) * sign : QSize(0, 0);
        sign = -sign;
        Step step;
        std::atomic<bool> done = false;
        // Watched from a thread of its own; the interface thread runs its loop meanwhile.
        std::thread watcher([&] {
            step = scene.step(delta, growth);
            done = true;
        });
        StallMeter::runUntil([&] { return done.load(); });
        watcher.join();
        if (!step.error.isEmpty()) {
            state.SkipWithError(step.error.toStdString().c_str());
            return;
        }
        state.SetIterationTime(step.latencyMs / 1000);
        latencies.push_back(step.latencyMs);
    }
    // Whatever the interface thread does with the moves must not take the overlay elsewhere.
    StallMeter::runUntil([] { return false; }, std::chrono::milliseconds(200));
    if (const QString problem = scene.check(); !problem.isEmpty()) {
        state.SkipWithError(problem.toStdString().c_str());
        return;
    }
    state.counters["median_ms"] = median(latencies);
    state.counters["max_ms"] = maximum(latencies);
    state.counters["boxes"] = scene.boxes();
}

void BM_FollowMove(benchmark::State &state) {
    follow(state, false);
}

void BM_FollowResize(benchmark::State &state) {
    follow(state, true);
}

BENCHMARK(BM_FollowMove)
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("max", maximum);
BENCHMARK(BM_FollowResize)
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("max", maximum);

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::puts("bench_overlay_follow: skipped, DISPLAY is not set (run it under an X server "
                  "with a window manager, e.g. scripts/with-x11.sh).");
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const std::unique_ptr<X11Platform> platform = X11Platform::create();
    if (!platform) {
        std::puts("bench_overlay_follow: skipped, Qt does not run on xcb.");
        return 0;
    }
    g_platform = platform.get();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
