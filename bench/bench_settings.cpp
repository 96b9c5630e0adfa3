// Settings reads and writes on a real database file: every setting is read at its moment of use.
#include "settings/app_settings.h"
#include "settings/dpapi.h"
#include "settings/sqlite_connection.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Gives each benchmark its own settings database inside a temporary folder.
struct Store {
    QTemporaryDir dir;
    SqliteConnection connection;
    Store() {
        // Set before Open, pointing the data home into the temporary folder.
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
        TSettings::Open(connection, dir.filePath(QStringLiteral("config")));
    }
    // Runs before the members are destroyed, so TSettings stops using the connection before it
    // goes away.
    ~Store() { TSettings::SetConnection(nullptr); }
};

void BM_ReadText(benchmark::State &state) {
    Store store;
    TAppSettings::SetOcrModel(QStringLiteral("model-name"));
    for (auto _ : state)
        benchmark::DoNotOptimize(TAppSettings::OcrModel());
}
BENCHMARK(BM_ReadText);

void BM_WriteUnchanged(benchmark::State &state) {
    Store store;
    // The value written before the loop is the same one written inside it, so every timed call
    // writes an unchanged value.
    TAppSettings::SetFormMainLeft(120);
    for (auto _ : state)
        TAppSettings::SetFormMainLeft(120);
}
BENCHMARK(BM_WriteUnchanged);

void BM_ReadApiKey(benchmark::State &state) {
    Store store;
    // The key is written once, before the loop, so only reads are timed.
    TAppSettings::SetOcrApiKey(QStringLiteral("sk-0123456789abcdef0123456789abcdef"));
    for (auto _ : state)
        benchmark::DoNotOptimize(TAppSettings::OcrApiKey());
}
BENCHMARK(BM_ReadApiKey);

} // namespace

BENCHMARK_MAIN();
