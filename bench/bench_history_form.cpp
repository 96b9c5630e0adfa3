// The history window on a full history (10,000 entries, the default limit), each with the
// thumbnail of a screenshot: opening it (the first page listed, then its thumbnails decoded),
// a refresh as the writer's reports cause, and a search typed into it.
#include "history/history_entry.h"
#include "history/history_store.h"
#include "ui/history_form.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kEntries = THistoryStore::kDefaultLimit;

// A window of text lines on a coloured ground, as a game or a document looks: the thumbnail
// comes out near the size a real one does.
QImage screenshot(QRandomGenerator &random) {
    QImage image(1280, 720, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(random.bounded(360), 60, 230));
    QPainter painter(&image);
    painter.setPen(Qt::black);
    QFont font = painter.font();
    font.setPixelSize(22);
    painter.setFont(font);
    for (int line = 0; line < 20; ++line) {
        QString text;
        for (int i = 0; i < 40; ++i)
            text += QChar(u'あ' + random.bounded(80));
        painter.drawText(30, 40 + line * 32, text);
    }
    painter.fillRect(900, 80, 300, 400, QColor::fromHsv(random.bounded(360), 200, 160));
    return image;
}

class HistoryFile {
public:
    HistoryFile() {
        m_store.Open(THistoryStore::PathIn(m_dir.path()));
        QRandomGenerator random(11);
        // A few distinct pictures, reused: making 10,000 would take longer than the cases.
        QList<QByteArray> thumbnails;
        for (int i = 0; i < 16; ++i)
            thumbnails.append(HistoryThumbnail(screenshot(random)));
        m_thumbnailBytes = thumbnails.first().size();
        QList<THistoryEntry> entries;
        for (int i = 0; i < kEntries; ++i) {
            THistoryEntry entry;
            entry.whenMs = 1700000000000 + i * qint64(60000);
            entry.windowTitle = QStringLiteral("Game window %1").arg(i % 7);
            entry.kind = QStringLiteral("text");
            entry.thumbnailPng = thumbnails.at(i % thumbnails.size());
            entry.recognizedText =
                QStringLiteral("勇者は%1番目の村に着いた。\n宿屋で休む。").arg(i);
            entry.translation =
                QStringLiteral("The hero reached village %1.\nHe rests at the inn.").arg(i);
            if (i % 10 == 0)
                entry.translation += QStringLiteral(" The dragon sleeps.");
            entries.append(entry);
        }
        m_store.AddAll(entries);
    }

    THistoryStore &store() { return m_store; }
    qsizetype thumbnailBytes() const { return m_thumbnailBytes; }

private:
    QTemporaryDir m_dir;
    THistoryStore m_store;
    qsizetype m_thumbnailBytes = 0;
};

HistoryFile &historyFile() {
    static HistoryFile file;
    return file;
}

// A new window each time: the first page listed, its thumbnails still to come.
void BM_OpenWindow(benchmark::State &state) {
    HistoryFile &file = historyFile();
    for (auto _ : state) {
        TfrmHistory form;
        form.SetStore(&file.store());
        benchmark::DoNotOptimize(form.lsbEntries()->count());
    }
    state.counters["thumbnail_bytes"] = double(file.thumbnailBytes());
}
BENCHMARK(BM_OpenWindow)->Unit(benchmark::kMillisecond);

// The same until the last thumbnail of the page is decoded, in batches between events.
void BM_OpenWindowThumbnails(benchmark::State &state) {
    HistoryFile &file = historyFile();
    for (auto _ : state) {
        TfrmHistory form;
        form.SetStore(&file.store());
        while (form.ThumbnailsPending())
            QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_OpenWindowThumbnails)->Unit(benchmark::kMillisecond);

// What each finished job costs while the window is open.
void BM_Refresh(benchmark::State &state) {
    TfrmHistory form;
    form.SetStore(&historyFile().store());
    for (auto _ : state) {
        form.Refresh();
        benchmark::DoNotOptimize(form.lsbEntries()->count());
    }
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond);

// A word in every tenth entry, searched in a new window: a page of matches listed.
void BM_SearchNewWindow(benchmark::State &state) {
    HistoryFile &file = historyFile();
    for (auto _ : state) {
        TfrmHistory form;
        form.edtSearch()->setText(QStringLiteral("dragon"));
        form.SetStore(&file.store());
        if (form.lsbEntries()->count() != TfrmHistory::kPageSize)
            state.SkipWithError("the search found too few");
    }
}
BENCHMARK(BM_SearchNewWindow)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
