// The main window's jobs against a real HTTP server on 127.0.0.1: streamed text in batches,
// stop, errors, automatic translation, the translation commands and closing while a job runs.
#include "fake_openai_server.h"
#include "job_test_data.h"
#include "main_window_idle.h"
#include "modal_answers.h"
#include "platform/platform.h"
#include "platform/platform_factory.h"
#include "program_windows.h"
#include "settings/app_settings.h"
#include "settings/dpapi.h"
#include "shown_tool_tip.h"
#include "test_pki.h"
#include "test_profile.h"
#include "ui/capture_form.h"
#include "ui/instruction_dialog.h"
#include "ui/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include <sys/stat.h>

using Response = FakeOpenAiServer::Response;

// Registers Response as a metatype, which QTest::addColumn<Response> needs so that the data-driven
// tests can carry whole server answers as rows.
Q_DECLARE_METATYPE(Response)

namespace {

// A main window on a fresh profile whose three roles point at the fake server.
struct Fixture {
    // Members are built in declaration order and destroyed in reverse. The profile comes first,
    // ahead of the server and the window. The platform must precede program, which is constructed
    // from *platform.
    TestProfile profile;
    FakeOpenAiServer server;
    std::unique_ptr<Platform> platform = createPlatform();
    ProgramWindows program{*platform};
    // A borrowed pointer into program.window; program owns the window, so the pointer is valid
    // only while the fixture lives.
    TfrmMain *window = program.window.get();

    // Points every role at this server and turns automatic translation off, so a job sends one
    // request unless a test turns it back on. It also gives the window a 64×48 gradient capture
    // for recognition to send.
    explicit Fixture(const FakeOpenAiServer::Options &serving = {}) : server(serving) {
        UseServerForAllRoles(server.baseUrl());
        setAutoTranslation(false);
        window->UpdateCapture(gradientImage(64, 48));
    }
    // Looks the pane up by object name each time; this returns null if no child has that name.
    QPlainTextEdit *memOcr() const {
        return window->findChild<QPlainTextEdit *>(QStringLiteral("memOcr"));
    }
    QPlainTextEdit *memTranslation() const {
        return window->findChild<QPlainTextEdit *>(QStringLiteral("memTranslation"));
    }
    // Sets the window's own check box rather than a setting. It dereferences the lookup unchecked,
    // so the box must exist.
    void setAutoTranslation(bool on) const {
        window->findChild<QCheckBox *>(QStringLiteral("ckbAutoTranslation"))->setChecked(on);
    }
    QAction *action(const char *name) const {
        return window->findChild<QAction *>(QLatin1String(name));
    }
    // True once the server has received count requests, running events while it waits so the
    // window's job can progress.
    bool waitRequests(int count) const { return server.waitForRequestsRunningEvents(count); }
    bool waitIdle() const { return WaitUntilIdle(*window); }
};

} // namespace

// Each slot builds its own Fixture, so settings, server queue and window start fresh for every
// test and every data row.
class TestMainWindowJobs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void streamedPiecesReachThePaneInBatches();
    void thinkingReachesNeitherPaneNorTranslation_data();
    void thinkingReachesNeitherPaneNorTranslation();
    void thinkingIsShownWhileItStreams();
    void statusBarShowsTheServersFigures();
    void statusBarSaysWhatTheJobDoes_data();
    void statusBarSaysWhatTheJobDoes();
    void clickOnAFailureOpensItsSettings_data();
    void clickOnAFailureOpensItsSettings();
    void privateAuthorityFromTheSettings_data();
    void privateAuthorityFromTheSettings();
    void recognitionChainsTranslationWithItsKind_data();
    void recognitionChainsTranslationWithItsKind();
    void badBytesCostOnlyThemselves_data();
    void badBytesCostOnlyThemselves();
    void blankRecognitionStartsNoTranslation();
    void stopEndsTheJobWithoutTranslation();
    void unreachableEndpointLeavesItsError();
    void unreadableKeyFailsTheJobAndSendsNothing_data();
    void unreadableKeyFailsTheJobAndSendsNothing();
    void answerWithoutDoneFinishesTheJob();
    void panesClearedPerJobKind();
    void translateButtonChoosesByTheRecognitionPane_data();
    void translateButtonChoosesByTheRecognitionPane();
    void translateRectSendsTheSelectedRectangle();
    void handOversOfAnOldJobChangeNothing();
    void closingDuringASilentServerReturnsAndSaves();
    void closingMaximisedKeepsTheSavedGeometry();
    void commandStatesFollowTheJob();
    void additionalInstructionDialog();
};

// Runs once before all slots. The unset variables would otherwise let a certificate file from the
// environment decide what privateAuthorityFromTheSettings sees.
void TestMainWindowJobs::initTestCase() {
    QuietPlatformWarnings();
    // Trust comes from the settings alone, whatever the machine's environment names.
    for (const char *name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR"})
        qunsetenv(name);
}

// The spy and the lambda are connected after TranslateAll. The pane's clearing at the job's start
// therefore happens before they are connected (see panesClearedPerJobKind) and is not among the
// counted changes.
void TestMainWindowJobs::streamedPiecesReachThePaneInBatches() {
    Fixture f;
    f.server.enqueue(Response::sse(numberedPieces(25)));
    f.window->TranslateAll();
    QSignalSpy updates(f.memOcr(), &QPlainTextEdit::textChanged);
    QStringList seen;
    connect(f.memOcr(), &QPlainTextEdit::textChanged, this,
            [&] { seen << f.memOcr()->toPlainText(); });
    QVERIFY(f.waitIdle());
    // 25 pieces reach the pane as three updates, batches of 10, 10 and the remaining 5.
    QCOMPARE(updates.count(), 3);
    QCOMPARE(seen.value(0), numberedPieces(10).join(QString()));
    QCOMPARE(seen.value(1), numberedPieces(20).join(QString()));
    // Only the last batch carries the line feed that ends every finished job's pane text.
    QCOMPARE(seen.value(2), numberedPieces(25).join(QString()) + QLatin1Char('\n'));
    QCOMPARE(f.server.requests().size(), 1); // automatic translation is off
}

void TestMainWindowJobs::recognitionChainsTranslationWithItsKind_data() {
    QTest::addColumn<bool>("block");
    QTest::newRow("text") << false;
    QTest::newRow("blocks") << true;
}

namespace {

// One SSE content event carrying piece, in the server's own encoding.
QByteArray contentEvent(const QString &piece) {
    return FakeOpenAiServer::sseEvent(piece);
}

// Builds a chunk whose delta carries thinking under a caller-chosen key, such as reasoning_content
// or reasoning. The piece is pasted in unescaped, so it must hold no quote or backslash.
QByteArray reasoningEvent(const char *field, const char *piece) {
    return QByteArray("data: {\"choices\":[{\"index\":0,\"delta\":{\"") + field + "\":\"" + piece +
           "\"}}]}\n\n";
}

// A 200 event-stream answer that sends the given events and then the done marker.
Response streamOf(const QByteArray &events) {
    Response response(200);
    response.header("Content-Type", "text/event-stream")
        .streamed()
        .send(events)
        .send(FakeOpenAiServer::sseDone());
    return response;
}

// Status-bar labels are found by object name; a missing name yields null, which the tests check
// where it matters.
QLabel *statusLabel(const TfrmMain *window, const char *name) {
    return window->findChild<QLabel *>(QLatin1String(name));
}

} // namespace

// Reasoning models: whatever way the thinking comes, the pane keeps only the answer and only
// the answer is translated; the translation's own thinking does not reach its pane either.
void TestMainWindowJobs::thinkingReachesNeitherPaneNorTranslation_data() {
    // Each row gives the raw event bytes of the recognition answer and of the chained translation
    // answer, plus the three texts expected from them.
    QTest::addColumn<QByteArray>("recognition");
    QTest::addColumn<QByteArray>("translation");
    QTest::addColumn<QString>("pane");       // the recognition pane at the end
    QTest::addColumn<QString>("sent");       // the text of the chained request
    QTest::addColumn<QString>("translated"); // the translation pane at the end

    // Plain translation answer reused by every row, so any thinking left in the translation pane
    // would show as a difference.
    const QByteArray answer = contentEvent(QStringLiteral("こんにちは世界"));
    QTest::newRow("inline tags, whole")
        << contentEvent(QStringLiteral("<think>It says hello.</think>\n\nHello world")) << answer
        << "Hello world\n"
        << "Hello world\n"
        << "こんにちは世界\n";
    // The opening and closing tags are cut mid-word over four events ("<th", "ink>It says</t",
    // "hink>Hello", " world"). The pane must still end as "Hello world\n", so tags are recognised
    // across piece boundaries.
    QTest::newRow("inline tags split across pieces")
        << contentEvent(QStringLiteral("<th")) + contentEvent(QStringLiteral("ink>It says</t")) +
               contentEvent(QStringLiteral("hink>Hello")) + contentEvent(QStringLiteral(" world"))
        << contentEvent(QStringLiteral("<think>easy</think>")) + answer << "Hello world\n"
        << "Hello world\n"
        << "こんにちは世界\n";
    // The chat template opened the thinking: the pane, shown it while it streamed, keeps
    // only the answer.
    QTest::newRow("only the closing tag")
        << contentEvent(QStringLiteral("The image says")) +
               contentEvent(QStringLiteral(" hello.</think>\n\nHello")) +
               contentEvent(QStringLiteral(" world"))
        << contentEvent(QStringLiteral("Translate it.</think>")) + answer << "Hello world\n"
        << "Hello world\n"
        << "こんにちは世界\n";
    // A captured page about reasoning models: the tags are its text, recognised and sent whole.
    QTest::newRow("tags in the middle of the recognised text")
        << contentEvent(QStringLiteral("Models write <th")) +
               contentEvent(QStringLiteral("ink>a plan</think> first."))
        << answer << "Models write <think>a plan</think> first.\n"
        << "Models write <think>a plan</think> first.\n"
        << "こんにちは世界\n";
    // Here the thinking comes in its own delta key, apart from content, for both requests.
    QTest::newRow("reasoning fields")
        << reasoningEvent("reasoning_content", "It says hello.") +
               contentEvent(QStringLiteral("Hello world"))
        << reasoningEvent("reasoning", "Easy.") + answer << "Hello world\n"
        << "Hello world\n"
        << "こんにちは世界\n";
    // Both forms at once: a reasoning key first, then inline tags inside content.
    QTest::newRow("a reasoning field and inline tags")
        << reasoningEvent("reasoning_content", "Hmm.") +
               contentEvent(QStringLiteral("<think>Still.</think>Hello world"))
        << reasoningEvent("reasoning", "Easy.") + contentEvent(QStringLiteral("<think>x</think>")) +
               answer
        << "Hello world\n"
        << "Hello world\n"
        << "こんにちは世界\n";
}

void TestMainWindowJobs::thinkingReachesNeitherPaneNorTranslation() {
    QFETCH(QByteArray, recognition);
    QFETCH(QByteArray, translation);
    QFETCH(QString, pane);
    QFETCH(QString, sent);
    QFETCH(QString, translated);
    Fixture f;
    f.setAutoTranslation(true);
    // Answers are served in queue order: the first goes to recognition, the second to the
    // translation it starts.
    f.server.enqueue(streamOf(recognition));
    f.server.enqueue(streamOf(translation));
    f.window->TranslateAll();
    // Waiting for the second request first makes sure the chained translation has arrived before
    // idleness is awaited.
    QVERIFY(f.waitRequests(2));
    QVERIFY(f.waitIdle());
    QCOMPARE(f.memOcr()->toPlainText(), pane);
    QCOMPARE(f.server.requests().at(1).userText(), sent);
    QCOMPARE(f.memTranslation()->toPlainText(), translated);
    // Once the job ends, the thinking indicator must be gone in every row.
    QVERIFY(statusLabel(f.window, "lblStatusThinking")->isHidden());
}

// While the model streams its thinking, the status bar says so; it goes when the answer comes.
void TestMainWindowJobs::thinkingIsShownWhileItStreams() {
    Fixture f;
    // Shown so that isVisible can become true; a label in a hidden window never reports visible.
    f.window->show();
    // Thinking, then a 1.5 s pause, then the first content piece, then another 1.5 s pause before
    // done. The second pause keeps the job running after the indicator should have gone.
    Response response(200);
    response.header("Content-Type", "text/event-stream")
        .streamed()
        .send(reasoningEvent("reasoning_content", "Let me look."))
        .pause(1500)
        .send(contentEvent(QStringLiteral("Hello")))
        .pause(1500)
        .send(FakeOpenAiServer::sseDone());
    f.server.enqueue(response);
    QLabel *thinking = statusLabel(f.window, "lblStatusThinking");
    QVERIFY(thinking);
    f.window->TranslateAll();
    QTRY_VERIFY(thinking->isVisible());
    // Read during the first pause, so the counter still says 0 s.
    QCOMPARE(thinking->text(), QStringLiteral("The model is thinking… 0 s"));
    // The answer's first piece ends it, while the job still runs.
    QTRY_VERIFY(thinking->isHidden());
    QVERIFY(f.action("tlbStop")->isEnabled());
    QVERIFY(f.waitIdle());
    QCOMPARE(f.memOcr()->toPlainText(), QStringLiteral("Hello\n"));
    QVERIFY(thinking->isHidden());
    // The figures keep how long it thought: at least the server's pause.
    const QString figures = statusLabel(f.window, "lblStatusFigures")->text();
    const QRegularExpressionMatch thought =
        QRegularExpression(QStringLiteral("thinking ([0-9.]+) s")).match(figures);
    // The content piece came only after the server's 1500 ms pause, so the thinking time in the
    // figures must be at least 1.5.
    QVERIFY2(thought.hasMatch() && thought.captured(1).toDouble() >= 1.5, qPrintable(figures));
}

// The figures of a recognition and the translation it started, as the server reported them.
void TestMainWindowJobs::statusBarShowsTheServersFigures() {
    // Keep-alive lets the chained translation reuse the recognition's connection, checked by the
    // single accepted connection at the end.
    Fixture f(FakeOpenAiServer::Options{.keepAlive = true});
    f.setAutoTranslation(true);
    // With usage requested, every request must carry stream_options with include_usage true, as
    // the loop below checks.
    TAppSettings::SetStreamIncludeUsage(true);
    // Each answer is a content event, then a chunk with empty choices holding only usage figures,
    // then done.
    const auto answer = [](const QString &text, const QByteArray &usage) {
        return streamOf(contentEvent(text) + "data: {\"choices\":[]," + usage + "}\n\n");
    };
    // The recognition reports OpenAI-style usage, and the translation reports timings fields
    // instead. Both must show as "in → out tokens", and the 70.4 speed is shown as "70 tokens/s".
    f.server.enqueue(
        answer(QStringLiteral("Hello"), R"("usage":{"prompt_tokens":812,"completion_tokens":64})"));
    f.server.enqueue(
        answer(QStringLiteral("こんにちは"),
               R"("timings":{"prompt_n":120,"predicted_n":80,"predicted_per_second":70.4})"));
    f.window->TranslateAll();
    QVERIFY(f.waitRequests(2));
    QVERIFY(f.waitIdle());
    for (const FakeOpenAiServer::Request &request : f.server.requests())
        QCOMPARE(request.json().value(QStringLiteral("stream_options")).toObject(),
                 QJsonObject({{QStringLiteral("include_usage"), true}}));
    const QString text = statusLabel(f.window, "lblStatusFigures")->text();
    // The figures line holds the recognition's part and the translation's part, joined by "  |  ".
    const QStringList parts = text.split(QStringLiteral("  |  "));
    QCOMPARE(parts.size(), 2);
    QVERIFY2(parts[0].contains(QStringLiteral("PNG ")), qPrintable(text));
    QVERIFY2(parts[0].contains(QStringLiteral("done ")), qPrintable(text));
    QVERIFY2(parts[0].contains(QStringLiteral(" · 812 → 64 tokens")), qPrintable(text));
    QVERIFY2(parts[1].startsWith(QStringLiteral("translation: ")), qPrintable(text));
    QVERIFY2(parts[1].endsWith(QStringLiteral(" · 120 → 80 tokens · 70 tokens/s")),
             qPrintable(text));
    // The image was pasted, not captured for this job: no capture time.
    QVERIFY2(!text.contains(QStringLiteral("capture")), qPrintable(text));
    // The hint has the rest: the translation went over the recognition's connection.
    const QStringList details =
        ShownToolTip(statusLabel(f.window, "lblStatusFigures")->toolTip()).split(QLatin1Char('\n'));
    // The tooltip has one line per request; the second line says the translation used the kept
    // connection.
    QCOMPARE(details.size(), 2);
    QVERIFY2(details[0].contains(QStringLiteral(" · request sent ")), qPrintable(details[0]));
    QVERIFY2(details[1].contains(QStringLiteral("translation: kept connection · request ")),
             qPrintable(details[1]));
    QCOMPARE(f.server.acceptedConnections(), 1);
}

// The job's state in the status bar, from its start to its end: a failure in red and in words
// that say where to put it right, while the pane keeps the message it always had.
void TestMainWindowJobs::statusBarSaysWhatTheJobDoes_data() {
    // A row gives the queued answer, whether the endpoint is set, the text awaited before stopping
    // (empty: no stop), the expected pane and status texts, and whether the status is a red
    // failure.
    QTest::addColumn<Response>("response");
    QTest::addColumn<bool>("endpoint");   // the recognition's endpoint is set
    QTest::addColumn<QString>("running"); // awaited while the job runs, which is then stopped
    QTest::addColumn<QString>("pane");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("failure");

    QTest::newRow("wrong key")
        << Response::json(
               401,
               R"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error"}})")
        << true << QString() << "Incorrect API key provided\n"
        << "API key refused (click to check it in the settings): Incorrect API key provided"
        << true;
    QTest::newRow("server error") << Response::text(500, "upstream failed") << true << QString()
                                  << "Unknown error. Code: 500 upstream failed\n"
                                  << "The server reported an error: 500 upstream failed" << true;
    // An HTML error page: the pane keeps the raw page, but the status shows only its body text.
    // "Internal Server Error Try again." has lost the tags, the title and style, and turned the
    // non-breaking space into a plain one.
    const QByteArray page = "<html><head><title>500</title><style>h1{color:red}</style></head>"
                            "<body><h1>Internal Server Error</h1>\n<p>Try&nbsp;again.</p></body>"
                            "</html>";
    QTest::newRow("error page") << Response::text(502, page) << true << QString()
                                << "Unknown error. Code: 502 " + QString::fromUtf8(page) + "\n"
                                << "The server reported an error: 502 Internal Server Error Try "
                                   "again."
                                << true;
    // With the endpoint cleared, the queued Response is never requested.
    QTest::newRow("no endpoint")
        << Response() << false << QString() << "Base url is empty!\n"
        << "No endpoint is set for text recognition. Click to open the settings." << true;
    // A silent server: the row waits for the one-second waiting text, then stops the job.
    // "Stopped" is not a failure, and the pane holds only the closing line feed.
    QTest::newRow("stall, then stop")
        << Response::silence() << true << "Waiting for the first text… 1 s"
        << "\n"
        << "Stopped" << false;
    QTest::newRow("empty answer") << Response::sse({}) << true << QString() << "\n"
                                  << "The model answered with no text." << false;
    // A whitespace-only answer stays in the pane as " \n" plus the final line feed, yet counts as
    // no text.
    QTest::newRow("blank answer") << Response::sse({QStringLiteral(" \n")}) << true << QString()
                                  << " \n\n"
                                  << "The model answered with no text." << false;
    QTest::newRow("answer") << Response::sse({QStringLiteral("Hello")}) << true << QString()
                            << "Hello\n"
                            << "Done" << false;
}

void TestMainWindowJobs::statusBarSaysWhatTheJobDoes() {
    QFETCH(Response, response);
    QFETCH(bool, endpoint);
    QFETCH(QString, running);
    QFETCH(QString, pane);
    QFETCH(QString, state);
    QFETCH(bool, failure);
    // Not shown: the first showing would open the window chooser.
    Fixture f;
    QLabel *job = statusLabel(f.window, "lblStatusJob");
    QVERIFY(job);
    // The job label starts hidden and appears once a job has run.
    QVERIFY(job->isHidden());
    if (endpoint)
        f.server.enqueue(response);
    else
        TAppSettings::SetOcrEndpoint(QString());
    f.window->TranslateAll();
    // Only the stall row has a running text. Stopping is what ends its job, so waitIdle below can
    // return.
    if (!running.isEmpty()) {
        QTRY_COMPARE(job->text(), running);
        QVERIFY(!job->isHidden());
        f.action("tlbStop")->trigger();
    }
    QVERIFY(f.waitIdle());
    QCOMPARE(f.memOcr()->toPlainText(), pane);
    QVERIFY(!job->isHidden());
    // The failure red; success and stop states must use any other foreground colour.
    const QColor red(0xC4, 0x2B, 0x1C);
    if (failure) {
        // The whole sentence is in the hint; the line shows as much of it as fits.
        QCOMPARE(ShownToolTip(job->toolTip()), state);
        // A long sentence may be elided to fit. Dropping the label's last character, the ellipsis,
        // must leave a prefix of the full sentence, unless the whole sentence fits.
        QVERIFY2(state.startsWith(job->text().chopped(1)) || job->text() == state,
                 qPrintable(job->text()));
        QCOMPARE(job->palette().color(job->foregroundRole()), red);
    } else {
        QCOMPARE(job->text(), state);
        QVERIFY(job->palette().color(job->foregroundRole()) != red);
    }
}

// A click on a failure opens the settings on the control that puts it right; a failure the
// settings cannot help with opens nothing.
void TestMainWindowJobs::clickOnAFailureOpensItsSettings_data() {
    // A row gives the queued answer, whether the failure comes from the translate button, and the
    // settings page and focused control a click must open; an empty page means no dialog.
    QTest::addColumn<Response>("response");
    QTest::addColumn<bool>("translation"); // the translate button, with its own empty endpoint
    QTest::addColumn<QString>("page");     // empty: no dialog
    QTest::addColumn<QString>("focus");

    QTest::newRow("key refused") << Response::json(401, R"({"error":{"message":"No."}})") << false
                                 << "tbsAi"
                                 << "btnOcrApiKey";
    QTest::newRow("no translation endpoint") << Response() << true << "tbsAi"
                                             << "cmbTranslateEndpoint";
    // Thirty characters against the limit of 8 set below, so the answer is too long and the
    // request settings are the place to fix it.
    QTest::newRow("answer too long")
        << Response::sse({QStringLiteral("far more than eight characters")}) << false
        << "tbsRequests"
        << "speMaxAnswerLength";
    // A plain server error names nothing the settings can change, so the click must open no
    // dialog.
    QTest::newRow("server error") << Response::text(500, "down") << false << QString() << QString();
}

void TestMainWindowJobs::clickOnAFailureOpensItsSettings() {
    QFETCH(Response, response);
    QFETCH(bool, translation);
    QFETCH(QString, page);
    QFETCH(QString, focus);
    // Not shown: the first showing would open the window chooser.
    Fixture f;
    // Applies to every row; only the long answer exceeds it, since the other rows end with an
    // error before any text.
    TAppSettings::SetMaxAnswerLength(8);
    // The translate button needs source text in the recognition pane and a translation role with
    // its own, empty, endpoint to fail the way this row expects.
    if (translation) {
        TAppSettings::SetTranslateSameAsOcr(false);
        TAppSettings::SetTranslateEndpoint(QString());
        TAppSettings::SetTranslateModel(QStringLiteral("text")); // else the first showing asks
        f.memOcr()->setPlainText(QStringLiteral("Hello"));
        f.window->spbTranslateClick();
    } else {
        f.server.enqueue(response);
        f.window->TranslateAll();
    }
    QVERIFY(f.waitIdle());
    QLabel *job = statusLabel(f.window, "lblStatusJob");
    QVERIFY(!job->isHidden());

    QString shownPage;
    QString shownFocus;
    // A short wait where the dialog must not appear, a long one where it must.
    ModalAnswers answers(page.isEmpty() ? 500 : 10000);
    // Records the settings page and the control holding focus, then rejects the dialog so the
    // click returns.
    answers.then("TfrmSettingsDialog", [&](QWidget *dialog) {
        shownPage = dialog->findChild<QTabWidget *>(QStringLiteral("pgcSettings"))
                        ->currentWidget()
                        ->objectName();
        // The focus is given once the dialog has shown; the comparison below says if not.
        (void)QTest::qWaitFor(
            [&] { return dialog->focusWidget() && dialog->focusWidget()->objectName() == focus; });
        shownFocus = dialog->focusWidget() ? dialog->focusWidget()->objectName() : QString();
        static_cast<QDialog *>(dialog)->reject();
    });
    QTest::mouseClick(job, Qt::LeftButton);
    if (page.isEmpty()) {
        // The settings dialog never came to be answered, and the label keeps the plain arrow
        // because the failure is not clickable.
        QTRY_COMPARE(answers.missed(), QStringList({"TfrmSettingsDialog"}));
        QCOMPARE(job->cursor().shape(), Qt::ArrowCursor);
        return;
    }
    QTRY_VERIFY(answers.done());
    QCOMPARE(shownPage, page);
    QCOMPARE(shownFocus, focus);
    // A failure the settings can fix shows the pointing hand over the label.
    QCOMPARE(job->cursor().shape(), Qt::PointingHandCursor);
}

// A server behind TLS with a certificate authority of its own: refused unless the role's
// endpoint names that authority's file; translation following recognition trusts what it does.
void TestMainWindowJobs::privateAuthorityFromTheSettings_data() {
    // A row says which roles name the CA file and whether translation uses its own endpoint
    // settings. It also gives a text each pane must contain and the number of requests the server
    // must see.
    QTest::addColumn<bool>("ocrTrusts");
    QTest::addColumn<bool>("ownTranslation"); // translation on its own endpoint settings
    QTest::addColumn<bool>("translationTrusts");
    QTest::addColumn<QString>("ocrPane"); // a part of each pane's text
    QTest::addColumn<QString>("translationPane");
    QTest::addColumn<int>("requests"); // none reaches a server whose certificate was refused
    const QString refused = QStringLiteral("SSL certificate problem");
    // Without the CA file, recognition is refused before any request, no translation is chained,
    // and the server sees 0 requests.
    QTest::newRow("no CA file") << false << false << false << refused << "" << 0;
    QTest::newRow("recognition's, followed by translation") << true << false << false << "Hello"
                                                            << "こんにちは" << 2;
    QTest::newRow("each its own") << true << true << true << "Hello"
                                  << "こんにちは" << 2;
    // Recognition trusts the CA and succeeds (one request), but the translation's own settings
    // name no CA file, so its pane holds the refusal.
    QTest::newRow("only recognition's") << true << true << false << "Hello" << refused << 1;
}

void TestMainWindowJobs::privateAuthorityFromTheSettings() {
    QFETCH(bool, ocrTrusts);
    QFETCH(bool, ownTranslation);
    QFETCH(bool, translationTrusts);
    QFETCH(QString, ocrPane);
    QFETCH(QString, translationPane);
    QFETCH(int, requests);
    // A TLS server whose certificate comes from the shared test authority; keep-alive lets the
    // chained request reuse the connection.
    Fixture f(FakeOpenAiServer::Options{.keepAlive = true, .tls = true});
    // The authority's PEM is written inside the fresh profile, so each fixture has its own copy.
    const QString caFile = f.profile.root() + QStringLiteral("/authority.pem");
    QFile ca(caFile);
    QVERIFY(ca.open(QIODevice::WriteOnly));
    ca.write(TestPki::shared().caPem);
    ca.close();
    f.setAutoTranslation(true);
    TAppSettings::SetOcrCaFile(ocrTrusts ? caFile : QString());
    // When translation follows recognition, its own endpoint and CA settings below are set but not
    // used.
    TAppSettings::SetTranslateSameAsOcr(!ownTranslation);
    TAppSettings::SetTranslateEndpoint(f.server.baseUrl());
    TAppSettings::SetTranslateModel(QStringLiteral("words"));
    TAppSettings::SetTranslateCaFile(translationTrusts ? caFile : QString());
    f.server.enqueue(Response::sse({QStringLiteral("Hello")}));
    f.server.enqueue(Response::sse({QStringLiteral("こんにちは")}));
    f.window->TranslateAll();
    QVERIFY(f.waitIdle());
    QVERIFY2(f.memOcr()->toPlainText().contains(ocrPane), qPrintable(f.memOcr()->toPlainText()));
    QVERIFY2(f.memTranslation()->toPlainText().contains(translationPane),
             qPrintable(f.memTranslation()->toPlainText()));
    QCOMPARE(f.server.requests().size(), requests);
}

void TestMainWindowJobs::recognitionChainsTranslationWithItsKind() {
    QFETCH(bool, block);
    Fixture f;
    TfrmCapture *view = f.window->CaptureView();
    f.setAutoTranslation(true);
    // A block recognition answers with a JSON array of boxes with labels; plain text uses CRLF to
    // show how line ends are handled.
    const QString recognised = block ? QStringLiteral(R"([{"bbox":[0,0,500,500],"label":"Hi"}])")
                                     : QStringLiteral("Hello\r\nworld");
    // The block translation arrives split over two pieces, so only their concatenation is valid
    // JSON.
    const QStringList translated =
        block ? QStringList{QStringLiteral(R"([{"bbox":[0,0,500,500],)"),
                            QStringLiteral(R"("label":"こんにちは"}])")}
              : QStringList{QStringLiteral("こんにちは"), QStringLiteral("世界")};
    f.server.enqueue(Response::sse({recognised}));
    f.server.enqueue(Response::sse(translated));
    // The kind comes from the command: TranslateBlock for boxes, TranslateAll for text.
    block ? f.window->TranslateBlock() : f.window->TranslateAll();
    QVERIFY(f.waitRequests(2));
    QVERIFY(f.waitIdle());
    // Blocks show as their lines.
    QCOMPARE(f.memTranslation()->toPlainText(),
             block ? QStringLiteral("こんにちは\n")
                   : translated.join(QString()) + QLatin1Char('\n'));

    const auto requests = f.server.requests();
    QCOMPARE(requests.size(), 2);
    // The translation carries the recognised text as the pane holds it.
    QCOMPARE(requests[1].userText(),
             block ? recognised + QLatin1Char('\n') : QStringLiteral("Hello\nworld\n"));
    // Both requests ask for a response format in block jobs and neither does in text jobs.
    QCOMPARE(requests[0].json().contains(QStringLiteral("response_format")), block);
    QCOMPARE(requests[1].json().contains(QStringLiteral("response_format")), block);
    if (block) {
        // The overlay ended the block translation: the box over the capture's top-left quarter.
        QVERIFY(view->HasPicture());
        QCOMPARE(view->Picture().size(), f.window->Capture().size());
        QCOMPARE(QColor(view->Picture().pixel(31, 23)), QColor(0xF5, 0xF5, 0xF5));
    }
}

void TestMainWindowJobs::badBytesCostOnlyThemselves_data() {
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<QString>("pane");

    // Builds one chunk from raw bytes, with an extra key (by default "id") before choices. Nothing
    // is escaped, so bad bytes land exactly where given.
    const auto line = [](const QByteArray &content, const QByteArray &extraKey = "id") {
        return "data: {\"" + extraKey + R"(":"c1","choices":[{"delta":{"content":")" + content +
               "\"}}]}\n\n";
    };
    // A byte that never starts a character, a lone continuation, a surrogate's encoding and
    // a lead byte cut short: one replacement character for each ill-formed byte here.
    const QByteArray bad("\xFF\xFE\x80\xED\xA0\x80\xC3", 7);
    const QString seven(7, QChar(0xFFFD));
    const QByteArray inPiece = line("IS" + bad);
    const QByteArray done = FakeOpenAiServer::sseDone();
    // Expected: "RECOGN", "IS", seven replacement characters, "ED" and the final line feed.
    const QString expected =
        QStringLiteral("RECOGN") + QStringLiteral("IS") + seven + QStringLiteral("ED\n");

    QTest::newRow("inside a piece")
        << QList<QByteArray>{line("RECOGN"), inPiece, line("ED"), done} << expected;
    // The piece is cut right after the 0xED byte, inside the surrogate's encoding. The decoder
    // must carry the partial sequence over to the next read and still yield the same seven
    // replacements.
    QTest::newRow("split across reads inside the bad bytes")
        << QList<QByteArray>{line("RECOGN"), inPiece.first(inPiece.indexOf('\xED') + 1),
                             inPiece.sliced(inPiece.indexOf('\xED') + 1), line("ED"), done}
        << expected;
    // The bad byte sits in a key name, not in content, so the text comes through whole as
    // "RECOGNISED".
    QTest::newRow("inside another key of the chunk") << QList<QByteArray>{line("RECOGN"),
                                                                          line("IS", "i\xC3"
                                                                                     "d"),
                                                                          line("ED"), done}
                                                     << QStringLiteral("RECOGNISED\n");
    // A three-byte character's first two bytes are followed by another character's lead byte. The
    // cut-short pair costs one replacement and the next character survives.
    QTest::newRow("a character cut short before the next one")
        << QList<QByteArray>{line("\xE6\x9C\xE8\xAA\x9E"), done}
        << QString(QChar(0xFFFD)) + QString::fromUtf8("語\n");
    // Chopping two bytes drops the event's closing blank line, and no done marker follows. 0xF4
    // followed by 0x90 is ill-formed, giving two replacements, and the unterminated last line must
    // still be used.
    QTest::newRow("in the last line, without line feed")
        << QList<QByteArray>{line("A"), line("B\xF4\x90").chopped(2)}
        << QStringLiteral("AB") + QString(2, QChar(0xFFFD)) + QLatin1Char('\n');
}

void TestMainWindowJobs::badBytesCostOnlyThemselves() {
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QString, pane);
    Fixture f;
    f.setAutoTranslation(true);
    Response response(200);
    response.streamed().header("Content-Type", "text/event-stream");
    // A 10 ms pause after each write keeps the writes apart on the wire, so a split inside the bad
    // bytes reaches the client as two reads.
    for (const QByteArray &bytes : writes)
        response.send(bytes).pause(10);
    f.server.enqueue(response);
    // Answers the chained translation, whose request text is compared with the pane below.
    f.server.enqueue(Response::sse({QStringLiteral("ok")}));
    f.window->TranslateAll();
    QVERIFY(f.waitRequests(2));
    QVERIFY(f.waitIdle());
    QCOMPARE(f.memOcr()->toPlainText(), pane);
    // The chained translation carries the same text.
    QCOMPARE(f.server.requests()[1].userText(), pane);
}

void TestMainWindowJobs::blankRecognitionStartsNoTranslation() {
    Fixture f;
    f.setAutoTranslation(true);
    // Spaces, CRLF, a tab and an ideographic space: nothing but whitespace, so no translation may
    // be chained.
    f.server.enqueue(Response::sse({QStringLiteral("  \r\n"), QStringLiteral("\t \u3000")}));
    f.window->TranslateAll();
    QVERIFY(f.waitIdle());
    // Gives a wrongly chained request time to reach the server before the count is taken.
    QTest::qWait(100);
    QCOMPARE(f.server.requests().size(), 1);
    QVERIFY(f.window->IsIdle());
}

void TestMainWindowJobs::stopEndsTheJobWithoutTranslation() {
    Fixture f;
    f.setAutoTranslation(true);
    Response slow(200);
    slow.streamed().header("Content-Type", "text/event-stream");
    // Three pieces 20 ms apart, then a stall that keeps the request open until the client gives
    // up.
    for (const QString &piece : numberedPieces(3))
        slow.send(FakeOpenAiServer::sseEvent(piece)).pause(20);
    slow.stall();
    f.server.enqueue(slow);
    f.window->TranslateAll();
    QVERIFY(f.waitRequests(1));
    // 200 ms lets all three pieces arrive while the stall still holds the job open.
    QTest::qWait(200);
    QVERIFY(!f.window->IsIdle());
    QVERIFY(f.action("tlbStop")->isEnabled());
    f.action("tlbStop")->trigger();
    QVERIFY(f.waitIdle());
    QCOMPARE(f.memOcr()->toPlainText(), numberedPieces(3).join(QString()) + QLatin1Char('\n'));
    // The server sees the connection dropped. The wait afterwards gives a wrongly chained
    // translation time to show in the request count.
    QVERIFY(f.server.waitForAbandoned(1));
    QTest::qWait(100);
    QCOMPARE(f.server.requests().size(), 1);
    QVERIFY(!f.action("tlbStop")->isEnabled());
}

void TestMainWindowJobs::unreachableEndpointLeavesItsError() {
    Fixture f;
    f.setAutoTranslation(true);
    f.memTranslation()->setPlainText(QStringLiteral("old translation"));
    // Port 1 on the loopback address serves as an endpoint nothing answers, so the job ends with a
    // connection error rather than a server reply.
    TAppSettings::SetOcrEndpoint(QStringLiteral("http://127.0.0.1:1/v1"));
    f.window->TranslateAll();
    QVERIFY(f.waitIdle());
    const QString text = f.memOcr()->toPlainText();
    QVERIFY2(text.endsWith(QLatin1Char('\n')) && text.size() > 10, qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("onnect")), qPrintable(text));
    // The old translation was cleared when the job started, and no translation followed the
    // failure.
    QCOMPARE(f.memTranslation()->toPlainText(), QString());
}

void TestMainWindowJobs::unreadableKeyFailsTheJobAndSendsNothing_data() {
    QTest::addColumn<bool>("recognition"); // else the translation button
    QTest::newRow("recognition") << true;
    QTest::newRow("translation") << false;
}

// A stored key whose master key cannot be used now: the job ends with the reason in its pane,
// and the server hears nothing, neither the key nor the placeholder in its place.
void TestMainWindowJobs::unreadableKeyFailsTheJobAndSendsNothing() {
    // The key is stored while the master key's permissions are still strict.
    QFETCH(bool, recognition);
    Fixture f;
    f.setAutoTranslation(true);
    TAppSettings::SetOcrApiKey(QStringLiteral("sk-kept"));
    const QByteArray keyPath = QFile::encodeName(TDPAPI::MasterKeyPath());
    // Group- and world-readable permissions on the master key make the stored key unreadable, with
    // the "too open" reason.
    QCOMPARE(::chmod(keyPath.constData(), 0644), 0);
    f.server.enqueue(Response::sse({QStringLiteral("never asked")}));
    // Gives the translate button a source text; recognition clears this pane anyway.
    f.memOcr()->setPlainText(QStringLiteral("source"));
    if (recognition)
        f.window->TranslateAll();
    else
        f.window->spbTranslateClick();
    QVERIFY(f.waitIdle());
    QPlainTextEdit *pane = recognition ? f.memOcr() : f.memTranslation();
    const QString text = pane->toPlainText();
    QVERIFY2(text.contains(QStringLiteral("\"OcrApiKey\" cannot be read")) &&
                 text.contains(TDPAPI::MasterKeyPath()) &&
                 text.contains(QStringLiteral("too open")),
             qPrintable(text));
    QCOMPARE(f.server.requests().size(), 0);
    QVERIFY(!f.action("tlbStop")->isEnabled()); // the job has ended

    // Restoring 0600 makes the same stored key usable again, and the next job sends it as a bearer
    // token.
    QCOMPARE(::chmod(keyPath.constData(), 0600), 0);
    if (recognition)
        f.window->TranslateAll();
    else
        f.window->spbTranslateClick();
    QVERIFY(f.server.waitForRequests(1));
    QCOMPARE(f.server.requests().at(0).header("Authorization"), QByteArray("Bearer sk-kept"));
}

void TestMainWindowJobs::answerWithoutDoneFinishesTheJob() {
    Fixture f;
    // The false argument leaves out the done marker: closing the stream alone must end the job and
    // add the final line feed.
    f.server.enqueue(Response::sse(numberedPieces(3), false));
    f.window->TranslateAll();
    QVERIFY(f.waitIdle());
    QCOMPARE(f.memOcr()->toPlainText(), numberedPieces(3).join(QString()) + QLatin1Char('\n'));
}

void TestMainWindowJobs::panesClearedPerJobKind() {
    Fixture f;
    f.memOcr()->setPlainText(QStringLiteral("old recognition"));
    f.memTranslation()->setPlainText(QStringLiteral("old translation"));
    // A stalled answer keeps the job open, so the panes are seen as the job's start left them.
    f.server.enqueue(Response(200).streamed().stall());
    f.window->TranslateAll();
    // TranslateAll clears both panes before anything arrives.
    QCOMPARE(f.memOcr()->toPlainText(), QString());
    QCOMPARE(f.memTranslation()->toPlainText(), QString());
    f.window->tlbStopClick();
    QVERIFY(f.waitIdle());

    f.memOcr()->setPlainText(QStringLiteral("source text"));
    f.memTranslation()->setPlainText(QStringLiteral("old translation"));
    f.server.enqueue(Response(200).streamed().stall());
    f.window->spbTranslateClick();
    // The translate button keeps the recognition pane, which is its source, and clears only the
    // translation pane.
    QCOMPARE(f.memOcr()->toPlainText(), QStringLiteral("source text"));
    QCOMPARE(f.memTranslation()->toPlainText(), QString());
    f.window->tlbStopClick();
    QVERIFY(f.waitIdle());
}

void TestMainWindowJobs::translateButtonChoosesByTheRecognitionPane_data() {
    QTest::addColumn<QString>("pane");
    QTest::addColumn<bool>("block");
    QTest::newRow("empty array") << QStringLiteral("[]") << true;
    // These rows still count as blocks: an empty array, and an array whose item has a string label
    // alongside a key spelt BBOX with five numbers and an extra key.
    QTest::newRow("blocks") << QStringLiteral(R"([{"BBOX":[1,2,3,4,5],"label":"x","extra":1}])")
                            << true;
    // These rows go out as plain text: broken JSON, plain text, a lone object, or a label that is
    // not a string.
    QTest::newRow("edited into invalid json")
        << QStringLiteral(R"([{"bbox":[1,2,3,4],"label":"x"},)") << false;
    QTest::newRow("plain text") << QStringLiteral("Some text") << false;
    QTest::newRow("an object") << QStringLiteral(R"({"bbox":[1,2,3,4]})") << false;
    QTest::newRow("label of the wrong kind") << QStringLiteral(R"([{"label":5}])") << false;
}

void TestMainWindowJobs::translateButtonChoosesByTheRecognitionPane() {
    QFETCH(QString, pane);
    QFETCH(bool, block);
    Fixture f;
    f.memOcr()->setPlainText(pane);
    f.server.enqueue(Response::sse({QStringLiteral("[]")}));
    f.window->spbTranslateClick();
    QVERIFY(f.waitIdle());
    const auto requests = f.server.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].json().contains(QStringLiteral("response_format")), block);
    // The request carries the pane exactly as it stands, without the line feed a finished job
    // would add.
    QCOMPARE(requests[0].userText(), pane);
}

void TestMainWindowJobs::translateRectSendsTheSelectedRectangle() {
    Fixture f;
    const QImage capture = gradientImage(300, 200);
    f.window->UpdateCapture(capture);

    // An empty rectangle means no range, so the command must send nothing.
    f.window->SetLastRect(TRect());
    f.window->TranslateRect(); // no range: nothing happens
    QTest::qWait(50);
    QCOMPARE(f.server.requests().size(), 0);

    f.server.enqueue(Response::sse({QStringLiteral("x")}));
    f.server.enqueue(Response::sse({QStringLiteral("y")}));
    // Left, top, right, bottom: 237−37 gives a width of 200 and 121−21 a height of 100, matching
    // capture.copy(37, 21, 200, 100).
    f.window->SetLastRect({37, 21, 237, 121});
    f.window->TranslateRect();
    QVERIFY(f.waitIdle());
    f.window->TranslateAll();
    QVERIFY(f.waitIdle());
    const auto requests = f.server.requests();
    QCOMPARE(requests.size(), 2);
    // Converted to RGB32 so the comparison is of pixels, whatever format the decoded upload has.
    QCOMPARE(requests[0].userImage().convertToFormat(QImage::Format_RGB32),
             capture.copy(37, 21, 200, 100));
    QCOMPARE(requests[1].userImage().convertToFormat(QImage::Format_RGB32), capture);
}

void TestMainWindowJobs::handOversOfAnOldJobChangeNothing() {
    Fixture f;
    // The first job streams slowly; the second starts while its hand-overs are still queued.
    Response slow(200);
    slow.streamed().header("Content-Type", "text/event-stream");
    // Thirty old pieces 5 ms apart and then a stall. After 100 ms some have been handed over and
    // others are still queued.
    for (const QString &piece : numberedPieces(30, QStringLiteral("old")))
        slow.send(FakeOpenAiServer::sseEvent(piece)).pause(5);
    slow.stall();
    f.server.enqueue(slow);
    f.server.enqueue(Response::sse(numberedPieces(12, QStringLiteral("new"))));
    f.window->TranslateAll();
    QVERIFY(f.waitRequests(1));
    QTest::qWait(100);
    // A second command while one runs: the old job is stopped and awaited, and none of its queued
    // pieces may reach the pane.
    f.window->TranslateAll(); // stops and waits for the first, without running its hand-overs
    QVERIFY(f.waitIdle());
    // Only the new job's twelve pieces and the final line feed remain.
    QCOMPARE(f.memOcr()->toPlainText(),
             numberedPieces(12, QStringLiteral("new")).join(QString()) + QLatin1Char('\n'));
}

void TestMainWindowJobs::closingDuringASilentServerReturnsAndSaves() {
    Fixture f;
    // The stalled answer never ends on its own, so closing must end the job itself.
    f.server.enqueue(Response(200).streamed().stall());
    f.window->TranslateAll();
    QVERIFY(f.waitRequests(1));
    QVERIFY(!f.window->IsIdle());
    f.window->resize(900, 600);
    // close must return true while the server is still silent, and the connection must then be
    // dropped.
    QVERIFY(f.window->close());
    QVERIFY(f.server.waitForAbandoned(1));
    // The size set just before closing is the size saved.
    QCOMPARE(TAppSettings::FormMainWidth(), 900);
    QCOMPARE(TAppSettings::FormMainHeight(), 600);
    QCOMPARE(TAppSettings::AutoTranslation(), false);
}

void TestMainWindowJobs::closingMaximisedKeepsTheSavedGeometry() {
    Fixture f;
    TAppSettings::SetFormMainWidth(700);
    TAppSettings::SetFormMainHeight(500);
    TAppSettings::SetTranslationPanelHeight(222);
    // The normal geometry and panel height saved before maximising must survive a close while
    // maximised.
    f.window->showMaximized();
    QTRY_VERIFY(f.window->isMaximized());
    QVERIFY(f.window->close());
    QCOMPARE(TAppSettings::FormMainWidth(), 700);
    QCOMPARE(TAppSettings::FormMainHeight(), 500);
    QCOMPARE(TAppSettings::TranslationPanelHeight(), 222);
    QCOMPARE(TAppSettings::AutoTranslation(), false); // the check box is saved in any state
}

void TestMainWindowJobs::commandStatesFollowTheJob() {
    Fixture f;
    // Applies the command states for the idle window before they are checked.
    f.window->SetUIState();
    const auto spbTranslate = f.window->findChild<QToolButton *>(QStringLiteral("spbTranslate"));
    QVERIFY(!f.action("tlbStop")->isEnabled());
    QVERIFY(f.action("actSelectWindow")->isEnabled());
    QVERIFY(f.action("actCapture")->isEnabled());
    QVERIFY(spbTranslate->isEnabled());
    // No target window is chosen: the capture commands wait for one.
    for (const char *name : {"actSelectRange", "actRange", "actAll", "actBlock",
                             "actTranslateRange", "actRecordRange"})
        QVERIFY2(!f.action(name)->isEnabled(), name);

    // A stalled answer keeps the job running while the states are checked.
    f.server.enqueue(Response(200).streamed().stall());
    f.window->TranslateAll();
    QVERIFY(f.action("tlbStop")->isEnabled());
    QVERIFY(!f.action("actSelectWindow")->isEnabled());
    QVERIFY(f.action("actCapture")->isEnabled());
    // The translate button and window selection are off while a job runs, but capture stays
    // available.
    QVERIFY(!spbTranslate->isEnabled());
    f.window->tlbStopClick();
    QVERIFY(f.action("tlbStop")->isEnabled()); // the stop shows when the job has ended
    QVERIFY(f.waitIdle());
    QVERIFY(!f.action("tlbStop")->isEnabled());
    QVERIFY(spbTranslate->isEnabled());
}

void TestMainWindowJobs::additionalInstructionDialog() {
    Fixture f;
    TAppSettings::SetAdditionalInstruction(QStringLiteral("stored"));
    TfrmInstruction *frmInstruction = f.window->InstructionDialog();
    // Schedules the dialog's answer, then opens the dialog. The zero-delay timer runs from the
    // event loop once the click is showing the dialog, and QTRY_VERIFY waits until it is visible
    // before typing and closing.
    auto answer = [&](bool ok, const QString &text) {
        QTimer::singleShot(0, [=] {
            QTRY_VERIFY(frmInstruction->isVisible());
            frmInstruction->SetInstruction(text);
            ok ? frmInstruction->accept() : frmInstruction->reject();
        });
        f.window->spbAdditionalInstructionClick();
    };
    answer(false, QStringLiteral("typed then cancelled"));
    // Cancel leaves the stored instruction alone, though the dialog keeps the typed text.
    QCOMPARE(TAppSettings::AdditionalInstruction(), QStringLiteral("stored"));
    QCOMPARE(frmInstruction->Instruction(), QStringLiteral("typed then cancelled"));
    answer(true, QStringLiteral(" polite tone\n"));
    // Accepting stores the text exactly, leading space and line feed included; accepting an empty
    // text clears it.
    QCOMPARE(TAppSettings::AdditionalInstruction(), QStringLiteral(" polite tone\n"));
    answer(true, QString());
    QCOMPARE(TAppSettings::AdditionalInstruction(), QString());

    // The instruction is appended to the next translation's system prompt.
    TAppSettings::SetAdditionalInstruction(QStringLiteral(" Keep it short."));
    f.memOcr()->setPlainText(QStringLiteral("text"));
    f.server.enqueue(Response::sse({QStringLiteral("t")}));
    f.window->spbTranslateClick();
    QVERIFY(f.waitIdle());
    const QJsonArray messages =
        f.server.requests().value(0).json().value(QStringLiteral("messages")).toArray();
    // The system message is the first message. It is the default translation instruction with the
    // stored text appended directly, whose own leading space separates the two.
    QCOMPARE(messages.at(0).toObject().value(QStringLiteral("content")).toString(),
             f.window->GetCaption(QStringLiteral("Main.DefaultTranslateInstruction")) +
                 QStringLiteral(" Keep it short."));
}

// QTEST_MAIN builds the application object and runs every private slot in declaration order, each
// data row separately.
QTEST_MAIN(TestMainWindowJobs)
#include "tst_main_window_jobs.moc"
