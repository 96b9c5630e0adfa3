// What watching a window costs on Windows, where the watcher has to look: the processor time
// of this process while it watches a still window, and while the window changes twice a
// second, for a small window and one of 1920x1080.
//   watch_cost [seconds]
#include "platform/win32/win32_window_watcher.h"
#include "win32_desktop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

double processorMs() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto ms = [](FILETIME t) {
        return double((quint64(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
    };
    return ms(kernel) + ms(user);
}

void measure(const char *name, const QString &size, bool changing, int seconds) {
    Win32Desktop::TargetWindow target(QStringLiteral("Watched for cost"), qRgb(40, 80, 120),
                                      {QStringLiteral("--size"), size});
    QTest::qWait(500);
    Win32WindowWatcher watcher;
    int changes = 0;
    QObject::connect(&watcher, &WindowWatcher::changed, [&] { ++changes; });
    watcher.watch(target.id());
    QTest::qWait(500);
    QTimer repaint;
    bool dark = false;
    QObject::connect(&repaint, &QTimer::timeout, [&] {
        dark = !dark;
        target.repaintIn(dark ? qRgb(10, 10, 10) : qRgb(40, 80, 120));
    });
    if (changing)
        repaint.start(500);
    const double before = processorMs();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(seconds * 1000);
    const double used = processorMs() - before;
    const double elapsed = double(clock.elapsed());
    std::printf("%-28s %9s  %6.1f ms of processor a second (%4.1f %% of one core), %d reports\n",
                name, qPrintable(size), used / elapsed * 1000.0, used / elapsed * 100.0, changes);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    std::printf("watching for %d s, a look every %d ms\n", seconds,
                Win32WindowWatcher::kLookIntervalMs);
    for (const QString &size : {QStringLiteral("360x260"), QStringLiteral("1920x1080")}) {
        measure("still", size, false, seconds);
        measure("changing twice a second", size, true, seconds);
    }
    return 0;
}
