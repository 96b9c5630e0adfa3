// The translation session against a real HTTP server on 127.0.0.1 and a real history.db, with
// no display and no widget: chaining, blocks, stops, failures, watching and the overlay's
// hand-offs, and what the history keeps of each.
#include "fake_openai_server.h"
#include "history/history_store.h"
#include "history/history_writer.h"
#include "i18n/language.h"
#include "job_test_data.h"
#include "jobs/job_pipeline.h"
#include "platform/window_watcher.h"
#include "session/translation_session.h"
#include "settings/app_settings.h"
#include "test_profile.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QtTest>

using Response = FakeOpenAiServer::Response;

Q_DECLARE_METATYPE(TPane)

namespace {

constexpr WId kTarget = 0x4a00007;
const QString kTitle = QStringLiteral("Reader — chapter 3");
const QString kBlocks =
    QStringLiteral(R"([{"bbox":[2,3,30,12],"label":"Hello"},{"bbox":[5,20,60,40],"label":"Bye"}])");
const QString kTranslatedBlocks = QStringLiteral(
    R"([{"bbox":[2,3,30,12],"label":"Hallo"},{"bbox":[5,20,60,40],"label":"Tschüss"}])");

// Reports what a window would: the events of one session, in order.
struct Recorder {
    QStringList events; // "start R All 0x... quiet", "end T Finished", "blocks 2 ...", ...
    QString panes[2];   // what two panes would show
    QList<std::pair<TJobOrigin, QList<TBoundingBox>>> blocks;
    QList<std::pair<TJobOrigin, TJobEnd>> ends;
    QStringList problems;
    int captureWanted = 0;

    static QString describe(const TJobOrigin &origin) {
        return QStringLiteral("%1 %2 %3%4")
            .arg(QChar(origin.recognition ? u'R' : u'T'))
            .arg(origin.kind == TOcrType::Block ? QStringLiteral("Block") : QStringLiteral("All"))
            .arg(origin.window, 0, 16)
            .arg(origin.quiet ? QStringLiteral(" quiet") : QString());
    }

    explicit Recorder(TTranslationSession &session) {
        QObject::connect(&session, &TTranslationSession::paneCleared,
                         [this](TPane pane) { panes[int(pane)].clear(); });
        QObject::connect(
            &session, &TTranslationSession::pieceReady,
            [this](TPane pane, const QString &text, bool) { panes[int(pane)] += text; });
        QObject::connect(&session, &TTranslationSession::paneTextSet,
                         [this](TPane pane, const QString &text) { panes[int(pane)] = text; });
        QObject::connect(&session, &TTranslationSession::jobStarted,
                         [this](const TJobOrigin &origin) {
                             events << QStringLiteral("start ") + describe(origin);
                         });
        QObject::connect(
            &session, &TTranslationSession::jobEnded,
            [this](const TJobOrigin &origin, TJobEnd end) {
                static const char *const names[] = {"Finished", "Stopped", "Failed", "Unusable"};
                events << QStringLiteral("end ") + describe(origin) + QLatin1Char(' ') +
                              QLatin1String(names[int(end)]);
                ends.append({origin, end});
            });
        QObject::connect(
            &session, &TTranslationSession::blocksReady,
            [this](const TJobOrigin &origin, const QImage &, const QList<TBoundingBox> &found) {
                events << QStringLiteral("blocks ") + describe(origin);
                blocks.append({origin, found});
            });
        QObject::connect(&session, &TTranslationSession::historyProblem,
                         [this](const QString &line) { problems << line; });
        QObject::connect(&session, &TTranslationSession::watchCaptureWanted,
                         [this] { ++captureWanted; });
    }
};

// Reports of a watched window, made by the test.
class TestWatcher : public WindowWatcher {
public:
    WId watched = 0;
    void watch(WId target) override { watched = target; }
    void stop() override { watched = 0; }
};

QImage withMark(QImage image, QColor color) {
    QPainter painter(&image);
    painter.fillRect(10, 10, 20, 10, color);
    return image;
}

struct Fixture {
    TestProfile profile;
    FakeOpenAiServer server;
    TLanguage language; // the built-in captions
    TJobPipeline pipeline{QCoreApplication::applicationDirPath() + QLatin1Char('/')};
    TTranslationSession session{pipeline, [this](const QString &key) {
                                    return language.GetCaption(key);
                                }};
    Recorder seen{session};

    explicit Fixture(bool autoTranslation = true) {
        profile.openStore();
        UseServerForAllRoles(server.baseUrl());
        session.SetAutoTranslation(autoTranslation);
        session.SetUpHistory(profile.settingsDirectory());
        session.SetChosenWindow(kTarget, kTitle);
        session.SetCapture(gradientImage(64, 48), kTarget, 5);
    }
    ~Fixture() {
        session.StopApi();
        session.WaitForJob();
    }
    bool waitIdle() const {
        // Idle, and every hand-over of the last job's end has run.
        return QTest::qWaitFor([&] {
            return session.IsIdle() && !seen.ends.isEmpty() &&
                   seen.events.last().startsWith(QLatin1String("end"));
        });
    }
    bool waitEnds(int count) const {
        return QTest::qWaitFor([&] { return seen.ends.size() >= count && session.IsIdle(); });
    }
    QList<THistoryEntry> history(int count) const {
        session.HistoryWriter()->WaitForIdle();
        THistoryStore store;
        store.Open(THistoryStore::PathIn(profile.settingsDirectory()));
        QList<THistoryEntry> entries;
        for (const THistorySummary &summary : store.List(100)) {
            if (const std::optional<THistoryEntry> entry = store.Entry(summary.id))
                entries.append(*entry);
        }
        if (entries.size() != count)
            qWarning() << "history holds" << entries.size() << "entries";
        return entries;
    }
    Response stalling(const QStringList &pieces) const {
        Response slow(200);
        slow.streamed().header("Content-Type", "text/event-stream");
        for (const QString &piece : pieces)
            slow.send(FakeOpenAiServer::sseEvent(piece));
        return slow.stall();
    }
};

} // namespace

class TestTranslationSession : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // No display at all: the session needs none.
        QVERIFY(qEnvironmentVariableIsEmpty("DISPLAY"));
        QVERIFY(!qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
        for (const char *name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR"})
            qunsetenv(name);
    }

    // Before a capture, the endpoint its job needs: that of the role that recognises (blocks
    // may have their own). A missing translation endpoint does not hold the recognition back.
    void endpointsAreCheckedByTheRolesAJobUses_data() {
        QTest::addColumn<bool>("block");
        QTest::addColumn<bool>("autoTranslation");
        QTest::addColumn<QStringList>("unset"); // endpoints left empty
        QTest::addColumn<bool>("ownRoles"); // translation and blocks have endpoints of their own
        QTest::addColumn<int>("refused");   // the role named; -1: none

        const QStringList none;
        const int recognition = int(TModelRole::Recognition);
        const int block = int(TModelRole::Block);
        QTest::newRow("all set") << false << true << none << true << -1;
        QTest::newRow("no recognition")
            << false << true << QStringList{"Ocr"} << true << recognition;
        // The recognition still runs; its chained translation's failure names what is missing.
        QTest::newRow("no translation, automatic")
            << false << true << QStringList{"Translate"} << true << -1;
        QTest::newRow("no translation, by hand")
            << false << false << QStringList{"Translate"} << true << -1;
        QTest::newRow("translation shares recognition's")
            << false << true << QStringList{"Translate"} << false << -1;
        QTest::newRow("no blocks") << true << false << QStringList{"Block"} << true << block;
        QTest::newRow("blocks share recognition's")
            << true << false << QStringList{"Block", "Translate"} << false << -1;
        QTest::newRow("text needs no block endpoint")
            << false << false << QStringList{"Block"} << true << -1;
    }

    void endpointsAreCheckedByTheRolesAJobUses() {
        QFETCH(bool, block);
        QFETCH(bool, autoTranslation);
        QFETCH(QStringList, unset);
        QFETCH(bool, ownRoles);
        QFETCH(int, refused);
        Fixture f(autoTranslation);
        TAppSettings::SetTranslateSameAsOcr(!ownRoles);
        TAppSettings::SetBlockSameAsOcr(!ownRoles);
        TAppSettings::SetTranslateEndpoint(f.server.baseUrl());
        TAppSettings::SetBlockEndpoint(f.server.baseUrl());
        for (const QString &role : unset) {
            if (role == u"Ocr")
                TAppSettings::SetOcrEndpoint(QString());
            else if (role == u"Translate")
                TAppSettings::SetTranslateEndpoint(QString());
            else
                TAppSettings::SetBlockEndpoint(QString());
        }
        QList<TJobFailure> said;
        QObject::connect(&f.session, &TTranslationSession::commandRefused,
                         [&](const TJobFailure &failure) { said << failure; });
        const bool ready = f.session.CheckEndpoints(block ? TOcrType::Block : TOcrType::All);
        QCOMPARE(ready, refused < 0);
        QCOMPARE(said.size(), refused < 0 ? 0 : 1);
        if (refused >= 0) {
            QCOMPARE(said.at(0).cause, TJobFailure::TCause::NoEndpoint);
            QCOMPARE(int(said.at(0).role), refused);
        }
        QVERIFY(f.seen.events.isEmpty());
        QVERIFY(f.server.requests().isEmpty());
    }

    // A recognition chains its translation with its kind and origin; the translation sends
    // the recognised text as a pane holds it, and the chain is one entry of the history.
    // Block translations end with their blocks for the capture's window.
    void recognitionChainsItsTranslation_data() {
        QTest::addColumn<bool>("block");
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<QString>("sent"); // what the chained request carries
        QTest::addColumn<QString>("translated");
        QTest::addColumn<QString>("shownRead"); // what the panes show in the end
        QTest::addColumn<QString>("shownTranslated");
        QTest::newRow("text, line breaks of every kind")
            << false
            << QStringList{QStringLiteral("Good\r"), QStringLiteral("\nmorning\u00a0all\r"),
                           QStringLiteral("x\u2028y")}
            << QStringLiteral("Good\nmorning all\nx\ny\n") << QStringLiteral("おはよう")
            << QStringLiteral("Good\nmorning all\nx\ny\n") << QStringLiteral("おはよう\n");
        // Block answers show as their blocks' lines; the request and the history keep them as
        // they came.
        QTest::newRow("blocks") << true << QStringList{kBlocks} << kBlocks + QLatin1Char('\n')
                                << kTranslatedBlocks << QStringLiteral("Hello\nBye\n")
                                << QStringLiteral("Hallo\nTschüss\n");
    }

    void recognitionChainsItsTranslation() {
        QFETCH(bool, block);
        QFETCH(QStringList, read);
        QFETCH(QString, sent);
        QFETCH(QString, translated);
        QFETCH(QString, shownRead);
        QFETCH(QString, shownTranslated);
        Fixture f;
        f.server.enqueue(Response::sse(read));
        f.server.enqueue(Response::sse({translated}));
        if (block)
            f.session.TranslateBlock();
        else
            f.session.TranslateAll();
        QVERIFY(f.server.waitForRequestsRunningEvents(2));
        QVERIFY(f.waitEnds(2));

        const QString kind = block ? QStringLiteral("Block") : QStringLiteral("All");
        QStringList expected{QStringLiteral("start R %1 4a00007").arg(kind),
                             QStringLiteral("end R %1 4a00007 Finished").arg(kind),
                             QStringLiteral("start T %1 4a00007").arg(kind)};
        if (block)
            expected << QStringLiteral("blocks T Block 4a00007");
        expected << QStringLiteral("end T %1 4a00007 Finished").arg(kind);
        QCOMPARE(f.seen.events, expected);
        QCOMPARE(f.session.Text(TPane::Recognition), shownRead);
        QCOMPARE(PaneText(f.seen.panes[int(TPane::Recognition)]), shownRead);
        QCOMPARE(f.session.Text(TPane::Translation), shownTranslated);
        QCOMPARE(PaneText(f.seen.panes[int(TPane::Translation)]), shownTranslated);
        QCOMPARE(f.session.Source(TPane::Recognition), sent);
        QCOMPARE(f.server.requests().at(0).userImage().convertToFormat(QImage::Format_RGB32),
                 gradientImage(64, 48).convertToFormat(QImage::Format_RGB32));
        QVERIFY2(f.server.requests().at(1).userText().contains(sent),
                 qPrintable(f.server.requests().at(1).userText()));
        if (block) {
            // Exactly the answer as it came: the prompt ends with it.
            QVERIFY(f.server.requests().at(1).userText().endsWith(sent));
        }
        if (block) {
            QCOMPARE(f.seen.blocks.size(), 1);
            const QList<TBoundingBox> &boxes = f.seen.blocks.at(0).second;
            QCOMPARE(boxes.size(), 2);
            QCOMPARE(boxes.at(1).Text, QStringLiteral("Tschüss"));
            QCOMPARE(boxes.at(1).Bbox, (QList<int>{5, 20, 60, 40}));
        }

        const QList<THistoryEntry> kept = f.history(1);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.at(0).recognizedText, sent);
        QCOMPARE(kept.at(0).translation, translated + QLatin1Char('\n'));
        QCOMPARE(kept.at(0).kind, block ? QStringLiteral("block") : QStringLiteral("text"));
        QCOMPARE(kept.at(0).windowTitle, kTitle);
        QVERIFY(!kept.at(0).thumbnailPng.isEmpty());
    }

    // Off, a recognition ends alone and is an entry of its own; a translation asked for
    // afterwards is another entry, without an image.
    void automaticTranslationOff() {
        Fixture f(false);
        f.server.enqueue(Response::sse({QStringLiteral("Last train")}));
        f.session.TranslateAll();
        QVERIFY(f.waitEnds(1));
        QTest::qWait(50);
        QCOMPARE(f.server.requests().size(), 1);
        QCOMPARE(f.seen.events.size(), 2);
        QCOMPARE(f.seen.panes[int(TPane::Recognition)], QStringLiteral("Last train\n"));

        f.server.enqueue(Response::sse({QStringLiteral("終電")}));
        f.session.Translate(QStringLiteral("Last train, edited\n"));
        QVERIFY(f.waitEnds(2));
        QCOMPARE(f.server.requests().size(), 2);
        const QList<THistoryEntry> kept = f.history(2);
        QCOMPARE(kept.size(), 2);
        QCOMPARE(kept.at(0).recognizedText, QStringLiteral("Last train, edited\n"));
        QCOMPARE(kept.at(0).translation, QStringLiteral("終電\n"));
        QVERIFY(kept.at(0).thumbnailPng.isEmpty());
        QCOMPARE(kept.at(1).recognizedText, QStringLiteral("Last train\n"));
        QCOMPARE(kept.at(1).translation, QString());
    }

    // A block answer shown as lines stands for the answer while the lines are unchanged: the
    // translation command sends the answer as it came, as blocks; lines the user edited go as
    // text. The history keeps the answer, lists it as lines and shows it as lines again.
    void blockLinesStandForTheAnswer() {
        Fixture f(false);
        f.server.enqueue(Response::sse({kBlocks}));
        f.session.TranslateBlock();
        QVERIFY(f.waitEnds(1));
        QCOMPARE(f.seen.panes[int(TPane::Recognition)], QStringLiteral("Hello\nBye\n"));

        f.server.enqueue(Response::sse({kTranslatedBlocks}));
        f.session.Translate(f.seen.panes[int(TPane::Recognition)]);
        QVERIFY(f.waitEnds(2));
        QCOMPARE(f.seen.ends.last().first.kind, TOcrType::Block);
        QVERIFY(f.server.requests().at(1).userText().endsWith(kBlocks + QLatin1Char('\n')));
        QVERIFY(f.server.requests().at(1).json().contains(QStringLiteral("response_format")));
        QCOMPARE(f.seen.blocks.size(), 1);

        f.server.enqueue(Response::sse({QStringLiteral("Hallo, tschüss")}));
        f.session.Translate(QStringLiteral("Hello, bye\n"));
        QVERIFY(f.waitEnds(3));
        QCOMPARE(f.seen.ends.last().first.kind, TOcrType::All);
        QVERIFY(f.server.requests().at(2).userText().endsWith(QStringLiteral("Hello, bye\n")));

        f.session.HistoryWriter()->WaitForIdle();
        THistoryStore store;
        store.Open(THistoryStore::PathIn(f.profile.settingsDirectory()));
        const QList<THistorySummary> listed = store.List(10);
        QCOMPARE(listed.size(), 3);
        QCOMPARE(listed.at(1).recognizedFirstLine, QStringLiteral("Hello"));
        QCOMPARE(listed.at(1).translationFirstLine, QStringLiteral("Hallo"));
        QCOMPARE(store.Entry(listed.at(1).id)->translation, kTranslatedBlocks + QLatin1Char('\n'));
        f.session.ShowHistoryEntry(listed.at(1).id);
        QCOMPARE(f.seen.panes[int(TPane::Translation)], QStringLiteral("Hallo\nTschüss\n"));
        QCOMPARE(f.session.Source(TPane::Translation), kTranslatedBlocks + QLatin1Char('\n'));
    }

    // Blank space alone is nothing to translate: the chain ends with its recognition.
    void blankRecognitionStartsNoTranslation() {
        Fixture f;
        f.server.enqueue(Response::sse({QStringLiteral("  \r\n"), QStringLiteral("\t \u3000")}));
        f.session.TranslateAll();
        QVERIFY(f.waitEnds(1));
        QTest::qWait(50);
        QCOMPARE(f.server.requests().size(), 1);
        QCOMPARE(f.seen.ends.size(), 1);
        QVERIFY(f.session.IsIdle());
        // The recognition is an entry; a translation asked for later is another.
        f.server.enqueue(Response::sse({QStringLiteral("訳")}));
        f.session.Translate(QStringLiteral("Typed by hand"));
        QVERIFY(f.waitEnds(2));
        const QList<THistoryEntry> kept = f.history(2);
        QCOMPARE(kept.size(), 2);
        QCOMPARE(kept.at(0).recognizedText, QStringLiteral("Typed by hand"));
        QCOMPARE(kept.at(0).translation, QStringLiteral("訳\n"));
        QCOMPARE(kept.at(1).recognizedText, QStringLiteral("  \n\t \u3000\n"));
        QVERIFY(!kept.at(1).thumbnailPng.isEmpty());
    }

    // A stop ends the running job of the chain: stopped in the recognition, nothing is
    // translated and nothing kept; stopped in the translation, the recognition is kept.
    void stopDuringTheChain_data() {
        QTest::addColumn<bool>("block");
        QTest::addColumn<bool>("inRecognition");
        QTest::newRow("text, recognition") << false << true;
        QTest::newRow("text, translation") << false << false;
        QTest::newRow("blocks, recognition") << true << true;
        QTest::newRow("blocks, translation") << true << false;
    }

    void stopDuringTheChain() {
        QFETCH(bool, block);
        QFETCH(bool, inRecognition);
        Fixture f;
        const QString read = block ? kBlocks : QStringLiteral("The red gate");
        if (inRecognition) {
            f.server.enqueue(f.stalling({read}));
        } else {
            f.server.enqueue(Response::sse({read}));
            f.server.enqueue(f.stalling({QStringLiteral("赤")}));
        }
        if (block)
            f.session.TranslateBlock();
        else
            f.session.TranslateAll();
        const TPane running = inRecognition ? TPane::Recognition : TPane::Translation;
        QVERIFY(QTest::qWaitFor([&] { return !f.seen.panes[int(running)].isEmpty(); }));
        f.session.StopApi();
        QVERIFY(f.waitEnds(inRecognition ? 1 : 2));
        QVERIFY(f.server.waitForAbandoned(1));
        QTest::qWait(50);
        QCOMPARE(f.server.requests().size(), inRecognition ? 1 : 2);
        QCOMPARE(f.seen.ends.last().second, TJobEnd::Stopped);
        QCOMPARE(f.seen.ends.last().first.recognition, inRecognition);
        QVERIFY(f.seen.blocks.isEmpty());
        const QList<THistoryEntry> kept = f.history(inRecognition ? 0 : 1);
        if (inRecognition) {
            QVERIFY(kept.isEmpty());
            QCOMPARE(f.session.Text(TPane::Recognition), read + QLatin1Char('\n'));
        } else {
            QCOMPARE(kept.size(), 1);
            QCOMPARE(kept.at(0).recognizedText, read + QLatin1Char('\n'));
            QCOMPARE(kept.at(0).translation, QString());
            QCOMPARE(f.session.Text(TPane::Translation), QStringLiteral("赤\n"));
        }
    }

    // A failed translation keeps the recognition in the history, without the error's
    // message; the message stands in the translation's text. An unreadable block answer ends
    // the job as unusable, with the parser's message after the answer.
    void failuresKeepTheRecognition_data() {
        QTest::addColumn<bool>("block");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("end");
        QTest::newRow("server error") << false << 500 << int(TJobEnd::Failed);
        QTest::newRow("unreadable blocks") << true << 200 << int(TJobEnd::Unusable);
    }

    void failuresKeepTheRecognition() {
        QFETCH(bool, block);
        QFETCH(int, status);
        QFETCH(int, end);
        Fixture f;
        const QString read = block ? kBlocks : QStringLiteral("Sunset");
        f.server.enqueue(Response::sse({read}));
        if (status == 200)
            f.server.enqueue(Response::sse({QStringLiteral("Sorry, no JSON today.")}));
        else
            f.server.enqueue(Response::json(status, R"({"error":{"message":"model crashed"}})"));
        if (block)
            f.session.TranslateBlock();
        else
            f.session.TranslateAll();
        QVERIFY(f.waitEnds(2));
        QCOMPARE(int(f.seen.ends.last().second), end);
        QVERIFY(f.seen.blocks.isEmpty());
        const QString shown = f.session.Text(TPane::Translation);
        QCOMPARE(f.seen.panes[int(TPane::Translation)], shown);
        const QList<THistoryEntry> kept = f.history(1);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.at(0).recognizedText, read + QLatin1Char('\n'));
        if (block) {
            // The answer is kept as it came; the message follows it in the pane only.
            QVERIFY2(shown.startsWith(QStringLiteral("Sorry, no JSON today.\n")) &&
                         shown.size() > 24,
                     qPrintable(shown));
            QCOMPARE(kept.at(0).translation, QStringLiteral("Sorry, no JSON today.\n"));
        } else {
            QVERIFY2(shown.contains(QStringLiteral("model crashed")), qPrintable(shown));
            QCOMPARE(kept.at(0).translation, QString());
        }
    }

    // The overlay's job is quiet from its start, and so is the translation it chains: its
    // blocks go to the capture's window with nothing else to come up; when it fails, its end
    // says that it was the quiet job, which is what lets the overlay end.
    void overlayJobHandsOff_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("blocks") << false;
        QTest::newRow("failed") << true;
    }

    void overlayJobHandsOff() {
        QFETCH(bool, fails);
        Fixture f;
        f.server.enqueue(Response::sse({kBlocks}));
        if (fails)
            f.server.enqueue(Response::text(503, "busy"));
        else
            f.server.enqueue(Response::sse({kTranslatedBlocks}));
        f.session.TranslateBlock(true);
        QVERIFY(f.waitEnds(2));
        for (const auto &[origin, end] : f.seen.ends) {
            QVERIFY(origin.quiet);
            QCOMPARE(origin.window, kTarget);
        }
        QCOMPARE(f.seen.ends.last().second, fails ? TJobEnd::Failed : TJobEnd::Finished);
        QCOMPARE(f.seen.blocks.size(), fails ? 0 : 1);
        if (!fails)
            QVERIFY(f.seen.blocks.at(0).first.quiet);

        // A command of the user's afterwards is not quiet, and neither is its translation.
        f.server.enqueue(Response::sse({kBlocks}));
        f.server.enqueue(Response::sse({kTranslatedBlocks}));
        f.session.TranslateBlock();
        QVERIFY(f.waitEnds(4));
        QVERIFY(!f.seen.ends.at(2).first.quiet);
        QVERIFY(!f.seen.ends.at(3).first.quiet);
        QVERIFY(!f.seen.blocks.last().first.quiet);
    }

    // Watching: a change after the target's area is known asks for a capture; a capture that
    // differs from what was sent runs the last job again, quiet, on the same area; a change
    // during that job waits for its end; one that changes nothing sends nothing.
    void watchedJobRunsAgainOnTheSameArea() {
        Fixture f(false);
        TAppSettings::SetHistoryEnabled(false);
        f.server.setStandingAnswer(Response::sse({QStringLiteral("again")}));
        f.session.TranslateRect({8, 8, 40, 30}); // what watching repeats
        QVERIFY(f.waitEnds(1));
        auto watcher = std::make_unique<TestWatcher>();
        TestWatcher *reports = watcher.get();
        TWatchController::TOptions options;
        options.settleMs = 10;
        options.thresholdHundredths = 1;
        f.session.StartWatching(kTarget, std::move(watcher), options);
        QVERIFY(f.session.IsWatching());
        QCOMPARE(reports->watched, kTarget);

        // The same picture: no job.
        emit reports->clientAreaChanged(QRect(0, 0, 64, 48));
        QTRY_COMPARE(f.seen.captureWanted, 1);
        f.session.SetCapture(gradientImage(64, 48), kTarget, 3);
        f.session.WatchCaptured(true);
        QTest::qWait(50);
        QCOMPARE(f.server.requests().size(), 1);

        // A new picture inside the range: the range is sent again, quietly.
        emit reports->changed(QRect(10, 10, 20, 10));
        QTRY_COMPARE(f.seen.captureWanted, 2);
        const QImage changed = withMark(gradientImage(64, 48), Qt::red);
        f.session.SetCapture(changed, kTarget, 3);
        f.session.WatchCaptured(true);
        QVERIFY(f.server.waitForRequestsRunningEvents(2));
        QVERIFY(f.waitEnds(2));
        QCOMPARE(f.seen.ends.at(1).first.quiet, true);
        QCOMPARE(f.server.requests().at(1).userImage().convertToFormat(QImage::Format_RGB32),
                 changed.copy(8, 8, 32, 22));

        // A failed capture sends nothing; another window chosen ends watching.
        emit reports->changed(QRect(10, 10, 20, 10));
        QTRY_COMPARE(f.seen.captureWanted, 3);
        f.session.WatchCaptured(false);
        f.session.SetChosenWindow(kTarget + 1, QStringLiteral("Other"));
        emit reports->changed(QRect(10, 10, 20, 10));
        QTRY_VERIFY(!f.session.IsWatching());
        QCOMPARE(f.seen.captureWanted, 3);
        QCOMPARE(f.server.requests().size(), 2);
    }

    // The target closing ends watching, after the report that said so has returned.
    void watchingEndsWithItsTarget() {
        Fixture f(false);
        auto watcher = std::make_unique<TestWatcher>();
        TestWatcher *reports = watcher.get();
        QSignalSpy stopped(&f.session, &TTranslationSession::watchingStopped);
        f.session.StartWatching(kTarget, std::move(watcher), {});
        emit reports->targetClosed();
        QVERIFY(f.session.IsWatching());
        QTRY_VERIFY(!f.session.IsWatching());
        QCOMPARE(stopped.count(), 1);
    }

    // Reports of a job that was replaced change nothing: only the newest job's text shows.
    void anOldJobChangesNothing() {
        Fixture f(false);
        f.server.enqueue(f.stalling({QStringLiteral("old ")}));
        f.server.enqueue(Response::sse({QStringLiteral("new")}));
        f.session.TranslateAll();
        QVERIFY(QTest::qWaitFor([&] { return !f.seen.panes[0].isEmpty(); }));
        f.session.TranslateAll();
        QVERIFY(QTest::qWaitFor(
            [&] { return f.session.IsIdle() && f.session.Text(TPane::Recognition) == u"new\n"; }));
        QTest::qWait(50);
        QCOMPARE(f.seen.panes[0], QStringLiteral("new\n"));
        QCOMPARE(f.seen.ends.size(), 1);
    }

    // Back and forward walk the entries written, and a retranslation replaces the texts.
    void historyBackForwardAndRetranslate() {
        Fixture f(false);
        for (const QString &read : {QStringLiteral("one"), QStringLiteral("two")}) {
            f.server.enqueue(Response::sse({read}));
            const qsizetype ends = f.seen.ends.size();
            f.session.TranslateAll();
            QVERIFY(f.waitEnds(int(ends) + 1));
        }
        f.session.HistoryWriter()->WaitForIdle();
        QTRY_VERIFY(f.session.HistoryCursor() != 0);
        const qint64 newest = f.session.HistoryCursor();
        f.session.HistoryBack();
        QCOMPARE(f.seen.panes[0], QStringLiteral("one\n"));
        QVERIFY(f.session.HistoryCursor() != newest);
        f.session.HistoryForward();
        QCOMPARE(f.seen.panes[0], QStringLiteral("two\n"));
        QCOMPARE(f.session.HistoryCursor(), newest);

        f.server.enqueue(Response::sse({QStringLiteral("zwei")}));
        f.session.Retranslate(QStringLiteral("two\r\nagain"));
        QVERIFY(f.server.waitForRequestsRunningEvents(3));
        QVERIFY(f.waitEnds(3));
        QVERIFY(f.server.requests().at(2).userText().contains(QStringLiteral("two\nagain")));
        QCOMPARE(f.seen.panes[1], QStringLiteral("zwei\n"));
    }

    // What a text control would hold of streamed text.
    void paneText_data() {
        QTest::addColumn<QString>("streamed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "a b"
                               << "a b";
        QTest::newRow("CR LF and CR") << "a\r\nb\rc\r"
                                      << "a\nb\nc\n";
        QTest::newRow("CR CR LF") << "a\r\r\nb"
                                  << "a\n\nb";
        QTest::newRow("separators") << QStringLiteral("a\u2028b\u2029c") << "a\nb\nc";
        QTest::newRow("no-break space") << QStringLiteral("a\u00a0b") << "a b";
    }

    void paneText() {
        QFETCH(QString, streamed);
        QFETCH(QString, shown);
        QCOMPARE(PaneText(streamed), shown);
    }
};

QTEST_GUILESS_MAIN(TestTranslationSession)
#include "tst_translation_session.moc"
