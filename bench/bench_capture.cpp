// Reading a 1920x1080 window: MIT-SHM against plain GetImage, with a memcpy of the same bytes
// as the floor. Needs an X server with Composite ($DISPLAY); skips without one.
#include "platform/x11/x11_context.h"
#include "platform/x11/x11_window_capture.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QThread>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// Four bytes a pixel, so 1920 x 1080 x 4 = 8,294,400 bytes; the cast widens the width before the
// multiplications.
constexpr qsizetype kBytes = qsizetype(kWidth) * kHeight * 4;

// A full-HD window without decoration on a connection of its own; the server paints its
// background, so it needs no event loop.
quint32 openWindow(X11Context &x) {
    xcb_connection_t *c = x.connection();
    const quint32 window = xcb_generate_id(c);
    // The single value goes with XCB_CW_BACK_PIXEL, the only bit in the mask, and sets the colour
    // the server paints the window with.
    const quint32 values[] = {0x3070b0};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, x.root(), 0, 0, kWidth, kHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL,
                      values);
    const char *motifName = "_MOTIF_WM_HINTS";
    // A blocking round trip; if it fails, the window is still created and shown, only without the
    // hints below.
    xcb_intern_atom_reply_t *motif = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, quint16(std::strlen(motifName)), motifName), nullptr);
    if (motif != nullptr) {
        // Motif hints are five 32-bit fields: flags 2 marks the decorations field as set, and
        // decorations 0 asks for none.
        const quint32 hints[5] = {2, 0, 0, 0, 0};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, motif->atom, motif->atom, 32, 5,
                            hints);
        // The reply is allocated by xcb and must be released with free.
        std::free(motif);
    }
    xcb_map_window(c, window);
    xcb_flush(c);

    // Polls the map state every 10 ms for up to 5 s; a window that never becomes viewable yields
    // 0, which main treats as a skip.
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        // A failed reply counts as not viewable, and freeing a null pointer does nothing.
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (viewable)
            return window;
        QThread::msleep(10);
    }
    return 0;
}

void captureLoop(benchmark::State &state, X11WindowCapture &capture, quint32 window,
                 bool sharedMemory) {
    capture.setSharedMemoryEnabled(sharedMemory);
    QImage image = capture.captureWindow(window); // redirects once, outside the loop
    if (image.isNull()) {
        state.SkipWithError("the window could not be captured");
        return;
    }
    for (auto _ : state) {
        image = capture.captureWindow(window);
        benchmark::DoNotOptimize(image.constBits());
    }
    // Uses the last image's own size, so the rate follows what the capture really returned.
    state.SetBytesProcessed(state.iterations() * image.sizeInBytes());
    state.SetLabel(QStringLiteral("%1x%2").arg(image.width()).arg(image.height()).toStdString());
}

// The floor: one plain GetImage of the same window's pixels, no conversion, no QImage.
void bareGetImageLoop(benchmark::State &state, xcb_connection_t *c, quint32 window) {
    for (auto _ : state) {
        // The all-ones plane mask asks for every plane; each iteration is one full round trip to
        // the server.
        xcb_get_image_reply_t *reply = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, kWidth, kHeight, ~0u),
            nullptr);
        if (!reply) {
            state.SkipWithError("GetImage failed");
            return;
        }
        benchmark::DoNotOptimize(xcb_get_image_data(reply));
        std::free(reply);
    }
    // Counts kBytes per call rather than the reply's length, assuming four bytes a pixel as above.
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void memcpyLoop(benchmark::State &state) {
    // Both vectors are written once here, so their pages are in memory before timing starts.
    std::vector<char> from(kBytes, 1);
    std::vector<char> to(kBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kBytes);
        benchmark::DoNotOptimize(to.data());
        // Makes the copied bytes count as used so the memcpy cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::puts("bench_capture: skipped, DISPLAY is not set (run it under an X server with "
                  "Composite, e.g. scripts/with-x11.sh).");
        // Exits with success, so a run without an X server is reported as skipped rather than
        // failed.
        return 0;
    }
    // Must be set before QGuiApplication is built so that Qt has an X connection for fromQt.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const std::shared_ptr<X11Context> qt = X11Context::fromQt();
    // A second connection owns the test window, apart from Qt's connection, which the capture
    // uses.
    const std::shared_ptr<X11Context> other = X11Context::connectToDisplay();
    if (!qt || !other) {
        std::puts("bench_capture: skipped, the X server cannot be reached.");
        return 0;
    }
    const quint32 window = openWindow(*other);
    if (window == 0) {
        std::puts("bench_capture: skipped, the test window was not shown.");
        return 0;
    }

    // One capture object: the server lets a client redirect a window only once.
    X11WindowCapture capture(qt);
    // The shared-memory case is registered only when the capture reports it available.
    if (capture.sharedMemoryAvailable())
        benchmark::RegisterBenchmark("BM_CaptureSharedMemory", [&](benchmark::State &state) {
            captureLoop(state, capture, window, true);
        })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_CaptureGetImage", [&](benchmark::State &state) {
        captureLoop(state, capture, window, false);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BareGetImage", [&](benchmark::State &state) {
        bareGetImageLoop(state, other->connection(), window);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_MemcpySameBytes", memcpyLoop)->Unit(benchmark::kMillisecond);

    // Parses benchmark flags such as filters after all cases are registered.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
