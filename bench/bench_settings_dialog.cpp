// Opening the settings dialog, from show() until it has painted, with the search for model
// servers on this computer and with the search turned off. Nothing should listen on the usual
// ports while it runs: that is the common case, and a server answering would add its own work.
#include "ai/local_server_finder.h"
#include "i18n/language.h"
#include "settings/app_settings.h"
#include "settings/sqlite_connection.h"
#include "ui/settings_dialog.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

struct Store {
    QTemporaryDir dir;
    SqliteConnection connection;
    Store() {
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
        TSettings::Open(connection, dir.filePath(QStringLiteral("config")));
    }
    ~Store() { TSettings::SetConnection(nullptr); }
};

// Notes the dialog's first paint after each showing.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

void runEvents(const std::function<bool()> &until) {
    QDeadlineTimer deadline(10000);
    while (!until() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_OpenSettingsDialog(benchmark::State &state) {
    const bool search = state.range(0) != 0;
    Store store;
    TLanguage language;
    TfrmSettingsDialog dialog(language);
    if (!search)
        dialog.SetLocalServerPorts({});
    PaintWatch watch;
    dialog.installEventFilter(&watch);
    // The first showing builds what every later one reuses (fonts, style, backing store).
    dialog.show();
    runEvents([&] { return watch.painted; });
    dialog.hide();

    for (auto _ : state) {
        watch.painted = false;
        const auto start = std::chrono::steady_clock::now();
        dialog.show();
        runEvents([&] { return watch.painted; });
        const auto end = std::chrono::steady_clock::now();
        if (!watch.painted) {
            state.SkipWithError("the dialog did not paint");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        dialog.hide();
        // Whatever the search still has queued arrives before the next showing.
        QCoreApplication::processEvents();
    }
    state.SetLabel(search ? "search" : "no search");
}
BENCHMARK(BM_OpenSettingsDialog)
    ->ArgName("search")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

// The search itself on its worker, nothing listening: what a showing waits for before the
// lists can change.
void BM_SearchNothingListening(benchmark::State &state) {
    const std::atomic_bool stop{false};
    for (auto _ : state)
        benchmark::DoNotOptimize(TLocalServerFinder::Find(TLocalServerFinder::UsualPorts(), stop));
}
BENCHMARK(BM_SearchNothingListening)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
