// How long the user interface goes unserved while it waits on something slow: each case starts
// its action from the event loop, runs the loop until the action's result shows, and reports
// the longest gap of a 5 ms timer on the interface thread as worst_stall_ms.
#include "fake_openai_server.h"
#include "i18n/language.h"
#include "stall_meter.h"
#include "test_profile.h"
#include "ui/settings_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

// "Get models" against an endpoint that takes 2 s to answer.
void BM_GetModelsSlowServer(benchmark::State &state) {
    TestProfile profile;
    profile.openStore();
    FakeOpenAiServer server;
    const TLanguage language; // the built-in texts
    TfrmSettingsDialog dialog(language);
    dialog.show();
    dialog.cmbOcrEndpoint()->setEditText(server.baseUrl());
    QComboBox *models = dialog.cmbOcrModels();
    auto *button = dialog.findChild<QPushButton *>(QStringLiteral("btnOcrModels"));
    const QByteArray answer = R"({"object":"list","data":[{"id":"b"},{"id":"a"},{"id":"c"}]})";

    double worst = 0;
    double firings = 0;
    for (auto _ : state) {
        models->clear();
        server.enqueue(FakeOpenAiServer::Response::json(200, answer).delayed(2000));
        StallMeter meter;
        meter.start();
        QTimer::singleShot(0, button, &QPushButton::click);
        const bool listed = StallMeter::runUntil([&] { return models->count() == 3; });
        meter.stop();
        if (!listed) {
            state.SkipWithError("the model list was not filled");
            break;
        }
        worst = std::max(worst, meter.worstGapMs());
        firings += meter.firings();
    }
    state.counters["worst_stall_ms"] = worst;
    state.counters["timer_firings"] =
        benchmark::Counter(firings, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GetModelsSlowServer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
