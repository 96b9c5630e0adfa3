// The main window's history against a real HTTP server on 127.0.0.1 and a real history.db:
// finished chains of jobs are kept, survive a restart, can be searched and walked back and
// forth; history off writes nothing; the limit drops the oldest; a file that cannot be
// written costs a message, not the jobs nor the settings.
#include "fake_openai_server.h"
#include "file_modes_hold.h"
#include "history/history_store.h"
#include "job_test_data.h"
#include "main_window_idle.h"
#include "platform/platform.h"
#include "platform/platform_factory.h"
#include "program_windows.h"
#include "settings/app_settings.h"
#include "shown_tool_tip.h"
#include "test_profile.h"
#include "ui/history_form.h"
#include "ui/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <sqlite3.h>

using Response = FakeOpenAiServer::Response;

namespace {

// Recognised texts and their translations, one chain each.
const QStringList kRead{QStringLiteral("Good morning"), QStringLiteral("The red gate"),
                        QStringLiteral("Sunset over the harbour"), QStringLiteral("Last train")};
const QStringList kTranslated{QStringLiteral("おはようございます"), QStringLiteral("赤い門"),
                              QStringLiteral("港に沈む夕日"), QStringLiteral("終電")};

struct Fixture {
    TestProfile profile;
    FakeOpenAiServer server;
    std::unique_ptr<Platform> platform = createPlatform();
    std::unique_ptr<ProgramWindows> program;
    TfrmMain *window = nullptr;

    // Settings made before start() are what the window starts with.
    Fixture() {
        profile.openStore();
        UseServerForAllRoles(server.baseUrl());
        TAppSettings::SetAutoTranslation(true);
    }
    void start() {
        profile.closeStore();
        program = std::make_unique<ProgramWindows>(*platform);
        window = program->window.get();
        window->UpdateCapture(gradientImage(64, 48));
    }
    void restart() {
        program.reset();
        start();
    }
    QString historyPath() const { return THistoryStore::PathIn(profile.settingsDirectory()); }
    QPlainTextEdit *pane(const char *name) const {
        return window->findChild<QPlainTextEdit *>(QLatin1String(name));
    }
    QAction *action(const char *name) const {
        return window->findChild<QAction *>(QLatin1String(name));
    }
    QString problem() const {
        return ShownToolTip(
            window->findChild<QLabel *>(QStringLiteral("lblStatusProblem"))->toolTip());
    }
    // One recognition and the translation it starts, run to their end.
    bool chain(int i) {
        server.enqueue(Response::sse({kRead.at(i)}));
        server.enqueue(Response::sse({kTranslated.at(i)}));
        const int before = int(server.requests().size());
        window->TranslateAll();
        return server.waitForRequestsRunningEvents(before + 2) && WaitUntilIdle(*window);
    }
    // The entries as the file holds them, newest first, once count are there.
    QList<THistorySummary> entries(int count) const {
        THistoryStore store;
        store.Open(historyPath());
        QList<THistorySummary> found;
        // A short list is what the caller compares; the wait only spares it a race.
        (void)QTest::qWaitFor([&] {
            found = store.List(100);
            return found.size() >= count;
        });
        return found;
    }
};

QString textOf(const QList<THistorySummary> &entries) {
    QStringList texts;
    for (const THistorySummary &entry : entries)
        texts << entry.recognizedFirstLine + QLatin1Char('/') + entry.translationFirstLine;
    return texts.join(QLatin1String(", "));
}

} // namespace

class TestMainWindowHistory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QuietPlatformWarnings(); }

    // Each chain is one entry, with both texts, the model and the host; they are there after a
    // restart, and a word of the third is found in it alone.
    void finishedChainsAreKeptAndFound() {
        Fixture f;
        f.start();
        for (int i = 0; i < 4; ++i)
            QVERIFY(f.chain(i));
        QList<THistorySummary> kept = f.entries(4);
        QCOMPARE(textOf(kept),
                 QStringLiteral("Last train/終電, Sunset over the harbour/港に沈む夕日, "
                                "The red gate/赤い門, Good morning/おはようございます"));
        f.restart();
        kept = f.entries(4);
        QCOMPARE(kept.size(), 4);
        // The history window lists them and searches as the user types.
        f.action("actHistory")->trigger();
        TfrmHistory *view = f.window->HistoryView();
        QVERIFY(view && view->isVisible());
        QTRY_COMPARE(view->lsbEntries()->count(), 4);
        view->edtSearch()->setText(QStringLiteral("夕日"));
        QTRY_COMPARE(view->lsbEntries()->count(), 1);
        QCOMPARE(view->lsbEntries()->item(0)->data(Qt::UserRole).toLongLong(), kept.at(1).id);
        // Translated again from the entry's recognised text.
        view->lsbEntries()->setCurrentRow(0);
        f.server.enqueue(Response::sse({QStringLiteral("もう一度")}));
        view->btnRetranslate()->click();
        QVERIFY(f.server.waitForRequestsRunningEvents(9));
        QVERIFY(WaitUntilIdle(*f.window));
        QCOMPARE(f.server.requests().at(8).userText(), kRead.at(2) + QLatin1Char('\n'));
        QCOMPARE(f.pane("memTranslation")->toPlainText(), QStringLiteral("もう一度\n"));
        THistoryStore store;
        store.Open(f.historyPath());
        const QList<THistorySummary> found = store.Search(QStringLiteral("夕日"), 10);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.at(0).recognizedFirstLine, kRead.at(2));
        const std::optional<THistoryEntry> entry = store.Entry(found.at(0).id);
        QVERIFY(entry);
        QCOMPARE(entry->recognizedText, kRead.at(2) + QLatin1Char('\n'));
        QCOMPARE(entry->translation, kTranslated.at(2) + QLatin1Char('\n'));
        QCOMPARE(entry->kind, QStringLiteral("text"));
        QCOMPARE(entry->model, QStringLiteral("vision"));
        QCOMPARE(entry->host, QStringLiteral("127.0.0.1"));
        QVERIFY(!entry->thumbnailPng.isEmpty());
        QVERIFY(entry->figures.lastPieceMs.has_value());
    }

    // A translation started by hand is an entry of its own, without an image.
    void aTranslationAloneIsAnEntry() {
        Fixture f;
        TAppSettings::SetAutoTranslation(false);
        f.start();
        f.server.enqueue(Response::sse({QStringLiteral("訳")}));
        f.pane("memOcr")->setPlainText(QStringLiteral("Typed by hand"));
        f.window->spbTranslateClick();
        QVERIFY(WaitUntilIdle(*f.window));
        const QList<THistorySummary> kept = f.entries(1);
        QCOMPARE(textOf(kept), QStringLiteral("Typed by hand/訳"));
        QVERIFY(kept.at(0).thumbnailPng.isEmpty());
    }

    // An answer cut off at its bound keeps what arrived: in the pane, above the message that
    // names the bound, and in the history; a cut recognition starts no translation.
    void anAnswerCutAtItsBoundIsKept_data() {
        QTest::addColumn<bool>("recognitionCut");
        QTest::newRow("recognition") << true;
        QTest::newRow("translation") << false;
    }

    void anAnswerCutAtItsBoundIsKept() {
        QFETCH(bool, recognitionCut);
        Fixture f;
        TAppSettings::SetMaxAnswerLength(20);
        f.start();
        QByteArray events;
        for (int i = 0; i < 10; ++i)
            events += FakeOpenAiServer::sseEvent(QStringLiteral("again "));
        Response endless(200);
        endless.header("Content-Type", "text/event-stream").streamed().send(events).stall();
        const QString cut = QStringLiteral("again ").repeated(4); // the piece past 20 included
        if (!recognitionCut)
            f.server.enqueue(Response::sse({kRead.at(0)}));
        f.server.enqueue(endless);
        f.window->TranslateAll();
        QVERIFY(f.server.waitForRequestsRunningEvents(recognitionCut ? 1 : 2));
        QVERIFY(WaitUntilIdle(*f.window));
        const QString shown = f.pane(recognitionCut ? "memOcr" : "memTranslation")->toPlainText();
        QVERIFY2(shown.startsWith(cut + QLatin1Char('\n')), qPrintable(shown));
        QVERIFY2(shown.contains(QLatin1String("20")), qPrintable(shown));
        const QList<THistorySummary> kept = f.entries(1);
        QCOMPARE(kept.size(), 1);
        THistoryStore store;
        store.Open(f.historyPath());
        const std::optional<THistoryEntry> entry = store.Entry(kept.at(0).id);
        QVERIFY(entry);
        if (recognitionCut) {
            QCOMPARE(entry->recognizedText, cut + QLatin1Char('\n'));
            QVERIFY(entry->translation.isEmpty());
            QCOMPARE(f.server.requests().size(), 1);
        } else {
            QCOMPARE(entry->recognizedText, kRead.at(0) + QLatin1Char('\n'));
            QCOMPARE(entry->translation, cut + QLatin1Char('\n'));
        }
    }

    void historyOffWritesNothing() {
        Fixture f;
        TAppSettings::SetHistoryEnabled(false);
        f.start();
        QVERIFY(f.chain(0));
        TAppSettings::SetHistoryEnabled(true);
        QVERIFY(f.chain(1));
        // The writer keeps the order: once the second is there, the first would be too.
        QCOMPARE(textOf(f.entries(1)), QStringLiteral("The red gate/赤い門"));
    }

    void theLimitDropsTheOldest() {
        Fixture f;
        TAppSettings::SetHistoryLimit(2);
        f.start();
        for (int i = 0; i < 3; ++i)
            QVERIFY(f.chain(i));
        QTRY_COMPARE(textOf(f.entries(2)),
                     QStringLiteral("Sunset over the harbour/港に沈む夕日, The red gate/赤い門"));
    }

    // Alt+Left and Alt+Right walk the entries; the panes show each one's texts.
    void backAndForward() {
        Fixture f;
        f.start();
        for (int i = 0; i < 3; ++i)
            QVERIFY(f.chain(i));
        QCOMPARE(f.entries(3).size(), 3);
        f.window->show();
        QVERIFY(QTest::qWaitForWindowActive(f.window));
        const auto shows = [&](int i) {
            return f.pane("memOcr")->toPlainText() == kRead.at(i) + QLatin1Char('\n') &&
                   f.pane("memTranslation")->toPlainText() == kTranslated.at(i) + QLatin1Char('\n');
        };
        QVERIFY(shows(2));
        QTRY_VERIFY(!f.action("actHistoryForward")->isEnabled()); // nothing newer
        QTest::keyClick(f.window, Qt::Key_Left, Qt::AltModifier);
        QVERIFY(shows(1));
        QTest::keyClick(f.window, Qt::Key_Left, Qt::AltModifier);
        QVERIFY(shows(0));
        QTest::keyClick(f.window, Qt::Key_Left, Qt::AltModifier); // the oldest stays
        QVERIFY(shows(0));
        QVERIFY(f.action("actHistoryForward")->isEnabled());
        QTest::keyClick(f.window, Qt::Key_Right, Qt::AltModifier);
        QVERIFY(shows(1));
        QTest::keyClick(f.window, Qt::Key_Right, Qt::AltModifier);
        QVERIFY(shows(2));
        // A new job starts from its own text again.
        QVERIFY(f.chain(3));
        QTest::keyClick(f.window, Qt::Key_Left, Qt::AltModifier);
        QTRY_VERIFY(shows(2));
    }

    // history.db that cannot be written: the jobs run, the settings are stored, and the
    // status bar says why there is no history.
    void unwritableHistoryCostsAMessageOnly_data() {
        QTest::addColumn<bool>("locked"); // else read-only
        QTest::newRow("read-only file") << false;
        QTest::newRow("locked by another program") << true;
    }

    void unwritableHistoryCostsAMessageOnly() {
        QFETCH(bool, locked);
        Fixture f;
        {
            THistoryStore store;
            store.Open(f.historyPath());
        }
        sqlite3 *other = nullptr;
        if (locked) {
            QCOMPARE(sqlite3_open(QFile::encodeName(f.historyPath()).constData(), &other),
                     SQLITE_OK);
            QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        } else {
            QVERIFY(QFile::setPermissions(f.historyPath(), QFile::ReadOwner | QFile::ReadUser));
        }
        // The window's writer starts its thread under the file modes.
        std::optional<TFileModesHold> modes;
        if (!locked) {
            modes.emplace();
            QVERIFY(modes->holds());
        }
        f.start();
        QVERIFY(f.chain(0));
        QCOMPARE(f.pane("memTranslation")->toPlainText(), kTranslated.at(0) + QLatin1Char('\n'));
        QTRY_VERIFY_WITH_TIMEOUT(
            f.problem().startsWith(QStringLiteral("The history could not be saved: ")), 15000);
        TAppSettings::SetOcrModel(QStringLiteral("still stored"));
        QCOMPARE(TAppSettings::OcrModel(), QStringLiteral("still stored"));
        if (other) {
            sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(other);
        } else {
            // SQLite made its log and index with the file's mode: they are put right too.
            for (const QString &suffix :
                 {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
                if (QFile::exists(f.historyPath() + suffix))
                    QVERIFY(QFile::setPermissions(f.historyPath() + suffix,
                                                  QFile::ReadOwner | QFile::WriteOwner));
        }
        // Put right, the next chain writes both: the one that waited is not lost.
        QVERIFY(f.chain(1));
        QCOMPARE(f.entries(2).size(), 2);
        QTRY_COMPARE(f.problem(), QString());
    }
};

QTEST_MAIN(TestMainWindowHistory)
#include "tst_main_window_history.moc"
