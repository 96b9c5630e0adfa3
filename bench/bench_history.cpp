// The history on a file of 100,000 entries: searching it as the history window would (a page
// of 50, newest first) and adding an entry as the writer's thread does.
#include "history/history_entry.h"
#include "history/history_store.h"
#include "history/history_writer.h"
#include "settings/sqlite_connection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

#include <unistd.h>

namespace {

// The number of entries; QUILLMERE_BENCH_HISTORY_ENTRIES may set fewer for a quick look.
const int kEntries = [] {
    const int wanted = qEnvironmentVariableIntValue("QUILLMERE_BENCH_HISTORY_ENTRIES");
    return wanted > 0 ? wanted : 100000;
}();
constexpr int kPage = 50;

// Words of everyday Japanese and English, the first ones far more frequent than the last
// (each is drawn with a weight falling with its place), as in real text.
const QStringList kJapanese =
    QStringLiteral(
        "は が を に の で と も です ます ました でした ない ある いる する なる 今日 明日 昨日 "
        "私 あなた 彼 彼女 これ それ あれ ここ そこ 時間 場所 仕事 学校 会社 電話 写真 天気 雨 "
        "雪 晴れ 東京 大阪 京都 日本 世界 言葉 問題 答え 質問 説明 必要 大切 簡単 難しい 新しい "
        "古い 大きい 小さい 早く 遅く 本当に たくさん 少し 全部 一緒に 友達 家族 先生 学生 "
        "勇者 魔王 冒険 宝箱 武器 防具 呪文 回復 攻撃 防御 経験値 レベル 宿屋 村人 王様 "
        "お姫様 洞窟 城 森 海 山 川 空 星 月 太陽 夢 希望 約束 秘密 記憶 未来 過去 運命 "
        "確認 設定 保存 削除 変更 追加 表示 選択 入力 出力 開始 終了 接続 切断 更新 検索")
        .split(QLatin1Char(' '));
const QStringList kEnglish =
    QStringLiteral(
        "the of and to a in is it you that he was for on are with as I his they be at one have "
        "this from or had by word but what some we can out other were all there when up use your "
        "how said an each she which do their time if will way about many then them write would "
        "like so these her long make thing see him two has look more day could go come did "
        "number sound no most people my over know water than call first who may down side been "
        "now find hero castle dungeon treasure weapon armour spell potion attack defend level "
        "village king princess forest ocean mountain river sky star moon sun dream hope promise "
        "secret memory future past fate confirm settings save delete change add show select "
        "input output start finish connect update search weather Tokyo Osaka rain snow")
        .split(QLatin1Char(' '));

// The rare words: each in 20 entries spread over the file.
const QString kRareJapanese = QStringLiteral("蜃気楼");
const QString kRareEnglish = QStringLiteral("quasar");
const QString kRarePair = QStringLiteral("蛍火");
const int kRareEvery = kEntries / 20;

QString words(QRandomGenerator &random, const QStringList &vocabulary, int characters,
              bool spaced) {
    QString text;
    while (text.size() < characters) {
        // Squaring a uniform number favours the first words: a steep, Zipf-like fall.
        const double u = random.generateDouble();
        const QString &word = vocabulary.at(int(u * u * vocabulary.size()));
        if (spaced && !text.isEmpty())
            text += QLatin1Char(' ');
        text += word;
        if (random.bounded(12) == 0)
            text += spaced ? QStringLiteral(".") : QStringLiteral("。");
        if (random.bounded(40) == 0)
            text += QLatin1Char('\n');
    }
    return text;
}

THistoryEntry entryAt(QRandomGenerator &random, int i) {
    THistoryEntry entry;
    entry.whenMs = 1700000000000 + qint64(i) * 60000;
    entry.windowTitle = i % 3 ? QStringLiteral("ドラゴンの冒険 - 第%1章").arg(i % 40)
                              : QStringLiteral("Firefox — page %1").arg(i % 500);
    entry.kind = i % 7 ? QStringLiteral("text") : QStringLiteral("block");
    entry.recognizedText = words(random, kJapanese, 150 + int(random.bounded(250)), false);
    entry.translation = words(random, kEnglish, 300 + int(random.bounded(500)), true);
    if (i % kRareEvery == kRareEvery / 2) {
        entry.recognizedText += kRareJapanese + kRarePair;
        entry.translation += QLatin1Char(' ') + kRareEnglish;
    }
    entry.model = QStringLiteral("qwen2.5-vl-7b");
    entry.host = QStringLiteral("127.0.0.1");
    entry.figures.encodeMs = 9;
    entry.figures.firstTextMs = 700;
    entry.figures.lastPieceMs = 4200;
    entry.figures.promptTokens = 1400;
    entry.figures.completionTokens = 300;
    entry.figures.tokensPerSecond = 80.0;
    return entry;
}

// Flat panels and lines of text: what a captured window looks like.
QImage screenshot(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0xF3, 0xF3, 0xF3));
    QPainter p(&image);
    p.fillRect(0, 0, width, height / 18, QColor(0x20, 0x5E, 0xA8));
    QFont font = p.font();
    font.setPixelSize(height / 40);
    p.setFont(font);
    QRandomGenerator random(5);
    for (int y = height / 10; y < height - height / 30; y += height / 30)
        p.drawText(40, y, words(random, kEnglish, 80, true));
    return image;
}

// The file, built once per run in a temporary folder. Each entry has the same small thumbnail
// (a flat picture): searching reads thumbnails only for the page it returns, and real ones
// (about 25 KB each) would make a file of gigabytes that takes minutes to write.
struct THistoryFile {
    QTemporaryDir dir;
    QString path;
    qint64 bytes = 0;
    double buildSeconds = 0;

    THistoryFile() {
        path = THistoryStore::PathIn(dir.path());
        THistoryStore store;
        store.Open(path);
        store.SetLimit(kEntries);
        QImage flat(320, 180, QImage::Format_RGB32);
        flat.fill(QColor(0x20, 0x5E, 0xA8));
        const QByteArray thumbnail = HistoryThumbnail(flat);
        QRandomGenerator random(42);
        QList<THistoryEntry> entries;
        entries.reserve(kEntries);
        for (int i = 0; i < kEntries; ++i) {
            entries.append(entryAt(random, i));
            entries.last().thumbnailPng = thumbnail;
        }
        QElapsedTimer timer;
        timer.start();
        store.AddAll(entries);
        buildSeconds = timer.elapsed() / 1000.0;
        store.Close();
        bytes = QFileInfo(path).size();
    }
};

THistoryFile &historyFile() {
    static THistoryFile file;
    return file;
}

void BM_Search(benchmark::State &state, const QString &query) {
    THistoryFile &file = historyFile();
    THistoryStore store;
    store.Open(file.path);
    qsizetype hits = 0;
    for (auto _ : state) {
        const QList<THistorySummary> rows = store.Search(query, kPage);
        hits = rows.size();
        benchmark::DoNotOptimize(rows);
    }
    if (hits == 0)
        state.SkipWithError("the query found nothing");
    state.counters["hits"] = double(hits);
    state.counters["entries"] = double(store.Count());
    state.counters["file_mb"] = double(file.bytes) / (1024.0 * 1024.0);
    state.counters["build_s"] = file.buildSeconds;
    state.SetLabel(query.toStdString());
}

void BM_List(benchmark::State &state) {
    THistoryFile &file = historyFile();
    THistoryStore store;
    store.Open(file.path);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.List(kPage));
}

// One entry as the writer's thread adds it, on the full file (each add drops the oldest):
// with the thumbnail made from the image sent (range(0) is its width; 0: no image).
void BM_Write(benchmark::State &state) {
    THistoryFile &file = historyFile();
    THistoryStore store;
    store.Open(file.path);
    store.SetLimit(kEntries);
    const int width = int(state.range(0));
    THistoryNewEntry given;
    QRandomGenerator random(9);
    const THistoryEntry sample = entryAt(random, 1);
    given.whenMs = sample.whenMs;
    given.windowTitle = sample.windowTitle;
    given.kind = sample.kind;
    given.recognizedText = sample.recognizedText;
    given.translation = sample.translation;
    given.model = sample.model;
    given.endpointUrl = QStringLiteral("http://127.0.0.1:8080/v1/chat/completions");
    given.figures = sample.figures;
    if (width > 0)
        given.image = screenshot(width, width * 9 / 16);
    qsizetype thumbnail = 0;
    for (auto _ : state) {
        const THistoryEntry entry = MakeHistoryEntry(given);
        thumbnail = entry.thumbnailPng.size();
        store.Add(entry);
    }
    state.counters["thumbnail_kb"] = double(thumbnail) / 1024.0;
}

// Deleting one entry the user chose, on the full file: the row, both indexes merged so that no
// trigram of it stays, and the log emptied. Each iteration deletes another entry in the middle.
void BM_Delete(benchmark::State &state) {
    THistoryFile &file = historyFile();
    THistoryStore store;
    store.Open(file.path);
    store.SetLimit(kEntries);
    qint64 id = kEntries / 2;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.Delete({id++}));
    state.counters["file_mb"] = double(QFileInfo(file.path).size()) / (1024.0 * 1024.0);
}

qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * qint64(::sysconf(_SC_PAGESIZE)) : 0;
}

// What waiting entries hold while another program keeps the file locked: range(0) jobs end, each
// with its own 3840x2160 capture (about 32 MB), while the writer waits for the lock.
void BM_WaitingMemory(benchmark::State &state) {
    const int jobs = int(state.range(0));
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString path = THistoryStore::PathIn(dir.path());
        {
            THistoryStore store;
            store.Open(path);
        }
        SqliteConnection other;
        other.open(path);
        other.execute(QStringLiteral("BEGIN IMMEDIATE"));
        THistoryWriter writer(path, nullptr, 600000);
        QRandomGenerator random(3);
        const qint64 before = residentBytes();
        for (int i = 0; i < jobs; ++i) {
            THistoryNewEntry entry;
            entry.whenMs = i;
            entry.recognizedText = words(random, kJapanese, 300, false);
            entry.translation = words(random, kEnglish, 600, true);
            entry.image = screenshot(3840, 2160);
            writer.Add(std::move(entry));
        }
        const qint64 after = residentBytes();
        state.counters["waiting"] = double(writer.Waiting());
        state.counters["lost"] = double(writer.Lost());
        state.counters["rss_growth_mb"] = double(after - before) / (1024.0 * 1024.0);
        other.execute(QStringLiteral("ROLLBACK"));
        writer.WaitForIdle();
    }
}

// The thumbnail alone, for the share of the write it takes.
void BM_Thumbnail(benchmark::State &state) {
    const int width = int(state.range(0));
    const QImage image = screenshot(width, width * 9 / 16);
    for (auto _ : state)
        benchmark::DoNotOptimize(HistoryThumbnail(image));
}

} // namespace

BENCHMARK_CAPTURE(BM_Search, common_ja, QStringLiteral("ました"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, common_en, QStringLiteral("the"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, rare_ja, kRareJapanese)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, rare_en, kRareEnglish)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, two_chars_common, QStringLiteral("天気"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, two_chars_rare, kRarePair)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, one_char, QStringLiteral("雪"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, two_words, QStringLiteral("castle weather"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, common_and_rare, QStringLiteral("the 蛍火"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_List)->Unit(benchmark::kMillisecond);
// Enough adds that the oldest are dropped (a hundredth of the limit at a time) within the run,
// so the mean carries that share.
BENCHMARK(BM_Write)
    ->Arg(0)
    ->Arg(1920)
    ->Arg(3840)
    ->Iterations(kEntries / 100 * 2 + 2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thumbnail)->Arg(1920)->Arg(3840)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Delete)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaitingMemory)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts, for the screenshots
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
