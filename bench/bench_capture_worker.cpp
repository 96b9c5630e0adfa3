// How long the asking thread's event loop goes unserved while a window is captured: directly
// on that thread, and through CaptureWorker. Each case starts the capture from the event loop,
// runs the loop until the image is there and reports the longest gap of a 5 ms timer on that
// thread as worst_stall_ms; the time is from the start of the capture to the image in hand.
//
//   BM_Capture/<width>/<how>           the window stays chosen (redirected) between captures
//   BM_FirstCaptureAfterPrepare/...    prepare() as the chooser calls it, then the capture at
//                                      once: it waits for the repaint and for two equal reads
//
// Needs an X server with Composite as large as the largest window:
//   QUILLMERE_X11_SCREEN=3840x2160x24 scripts/with-x11.sh build/default/bench/bench_capture_worker
// Cases whose window does not fit on the screen are skipped.
#include "base/image_memory.h"
#include "platform/capture_worker.h"
#include "platform/x11/x11_context.h"
#include "platform/x11/x11_reply.h"
#include "platform/x11/x11_window_capture.h"
#include "stall_meter.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

enum How { Direct, Worker };

struct Setup {
    X11WindowCapture *capture = nullptr;
    CaptureWorker *worker = nullptr;
    std::map<int, quint32> windows; // by width
};

Setup g_setup;

// An undecorated window on a connection of its own; the server paints its background, so it
// needs no event loop.
quint32 openWindow(X11Context &x, int width, int height, quint32 colour) {
    xcb_connection_t *c = x.connection();
    const quint32 window = xcb_generate_id(c);
    const quint32 values[] = {colour};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, x.root(), 0, 0, quint16(width),
                      quint16(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL, values);
    const char *motifName = "_MOTIF_WM_HINTS";
    XcbPtr<xcb_intern_atom_reply_t> motif(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, quint16(std::strlen(motifName)), motifName), nullptr));
    if (motif) {
        const quint32 hints[5] = {2, 0, 0, 0, 0};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, motif->atom, motif->atom, 32, 5,
                            hints);
    }
    xcb_map_window(c, window);
    xcb_flush(c);

    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        XcbPtr<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            return window;
        QThread::msleep(10);
    }
    return 0;
}

QSize screenSize(X11Context &x) {
    XcbPtr<xcb_get_geometry_reply_t> root(xcb_get_geometry_reply(
        x.connection(), xcb_get_geometry(x.connection(), x.root()), nullptr));
    return root ? QSize(root->width, root->height) : QSize();
}

// One capture started from the event loop; answers the image and the time to it, and adds the
// loop's worst gap to worst.
QImage measuredCapture(How how, quint32 window, bool prepareFirst, double &worst, double &seconds) {
    QImage image;
    bool done = false;
    quint64 asked = 0;
    QElapsedTimer clock;
    QMetaObject::Connection answer;
    if (how == Worker)
        answer = QObject::connect(g_setup.worker, &CaptureWorker::captured,
                                  [&](quint64 request, const QImage &captured) {
                                      if (request != asked)
                                          return;
                                      image = captured;
                                      seconds = double(clock.nsecsElapsed()) / 1e9;
                                      done = true;
                                  });
    StallMeter meter;
    meter.start();
    QTimer::singleShot(0, [&] {
        clock.start();
        if (prepareFirst)
            g_setup.capture->prepare(window);
        if (how == Worker) {
            asked = g_setup.worker->request(window);
            return;
        }
        image = g_setup.capture->captureWindow(window);
        seconds = double(clock.nsecsElapsed()) / 1e9;
        done = true;
    });
    StallMeter::runUntil([&] { return done; });
    meter.stop();
    QObject::disconnect(answer);
    worst = std::max(worst, meter.worstGapMs());
    return image;
}

void captureCase(benchmark::State &state, int width, How how, bool afterPrepare) {
    const auto found = g_setup.windows.find(width);
    if (found == g_setup.windows.end()) {
        state.SkipWithError("the screen is too small for this window (QUILLMERE_X11_SCREEN)");
        return;
    }
    const quint32 window = found->second;
    // The window chosen and settled once, as after a first capture.
    QImage image = g_setup.capture->captureWindow(window);
    if (image.isNull()) {
        state.SkipWithError("the window could not be captured");
        return;
    }
    double worst = 0;
    for (auto _ : state) {
        if (afterPrepare)
            g_setup.capture->release(); // chosen anew in the measured part
        double seconds = 0;
        image = measuredCapture(how, window, afterPrepare, worst, seconds);
        if (image.isNull()) {
            state.SkipWithError("a capture failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["worst_stall_ms"] = worst;
    state.SetLabel(QStringLiteral("%1x%2 %3")
                       .arg(image.width())
                       .arg(image.height())
                       .arg(how == Direct ? "direct" : "worker")
                       .toStdString());
}

void registerCases(int width) {
    for (How how : {Direct, Worker}) {
        const char *name = how == Direct ? "direct" : "worker";
        benchmark::RegisterBenchmark(
            QStringLiteral("BM_Capture/%1/%2").arg(width).arg(name).toStdString().c_str(),
            [=](benchmark::State &state) { captureCase(state, width, how, false); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(20);
        benchmark::RegisterBenchmark(
            QStringLiteral("BM_FirstCaptureAfterPrepare/%1/%2")
                .arg(width)
                .arg(name)
                .toStdString()
                .c_str(),
            [=](benchmark::State &state) { captureCase(state, width, how, true); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(5);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::puts("bench_capture_worker: skipped, DISPLAY is not set (run it under an X server "
                  "with Composite, e.g. scripts/with-x11.sh).");
        return 0;
    }
    KeepImageMemoryInHeap(); // as the program does
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const std::shared_ptr<X11Context> qt = X11Context::fromQt();
    const std::shared_ptr<X11Context> other = X11Context::connectToDisplay();
    if (!qt || !other) {
        std::puts("bench_capture_worker: skipped, the X server cannot be reached.");
        return 0;
    }

    const QSize screen = screenSize(*other);
    const QList<QSize> sizes = {{1920, 1080}, {3840, 2160}};
    for (const QSize &size : sizes) {
        if (size.width() > screen.width() || size.height() > screen.height()) {
            std::printf("bench_capture_worker: the %dx%d cases need a screen that large, this "
                        "one is %dx%d.\n",
                        size.width(), size.height(), screen.width(), screen.height());
            continue;
        }
        if (const quint32 window = openWindow(*other, size.width(), size.height(), 0x3070b0))
            g_setup.windows[size.width()] = window;
    }

    // One capture object: the server lets a client redirect a window only once.
    X11WindowCapture capture(qt);
    CaptureWorker worker(capture);
    g_setup.capture = &capture;
    g_setup.worker = &worker;
    for (const QSize &size : sizes)
        registerCases(size.width());

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
