// The job pipeline against a real HTTP server on 127.0.0.1, without any window: what each job
// reports, in which order, and what a stop or a newer job does to an older one.
#include "fake_openai_server.h"
#include "job_test_data.h"
#include "jobs/job_pipeline.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using Response = FakeOpenAiServer::Response;
using TState = TJobPipeline::TState;

namespace {

// Everything one pipeline reported, in order.
struct Recorder {
    // One signal as the pipeline reported it.
    struct Event {
        QString what; // "piece", "restarted", "limit", "finished", "stopped", "failed"
        // The job id carried by the signal.
        quint64 job;
        // The piece's text or the failure message; empty for the other signals.
        QString text;
    };
    // Every signal except stateChanged, thinkingChanged and figuresReady, in arrival order; text
    // and ends are read from this list.
    QList<Event> events;
    // Every stateChanged value, so a test can check the whole sequence of states and not just the
    // last one.
    QList<TState> states;
    QStringList thinking; // "on" and "off", in order, of every job
    // Each figuresReady report, paired with its job id.
    QList<std::pair<quint64, TJobFigures>> figures;
    QStringList order; // "figures" and the ends, as reported

    // Each lambda captures this, so the Recorder must be constructed before the job it watches is
    // started, or that job's early signals are lost.
    explicit Recorder(TJobPipeline &pipeline) {
        QObject::connect(&pipeline, &TJobPipeline::pieceReceived,
                         [this](quint64 job, const QString &text) {
                             events.append({QStringLiteral("piece"), job, text});
                         });
        QObject::connect(&pipeline, &TJobPipeline::answerRestarted, [this](quint64 job) {
            events.append({QStringLiteral("restarted"), job, {}});
        });
        QObject::connect(&pipeline, &TJobPipeline::answerLimitReached, [this](quint64 job) {
            events.append({QStringLiteral("limit"), job, {}});
        });
        QObject::connect(&pipeline, &TJobPipeline::jobFinished, [this](quint64 job) {
            events.append({QStringLiteral("finished"), job, {}});
        });
        QObject::connect(&pipeline, &TJobPipeline::jobStopped, [this](quint64 job) {
            events.append({QStringLiteral("stopped"), job, {}});
        });
        QObject::connect(&pipeline, &TJobPipeline::jobFailed,
                         [this](quint64 job, const QString &message) {
                             events.append({QStringLiteral("failed"), job, message});
                         });
        QObject::connect(&pipeline, &TJobPipeline::stateChanged,
                         [this](TState state) { states.append(state); });
        QObject::connect(&pipeline, &TJobPipeline::thinkingChanged, [this](quint64, bool on) {
            thinking << (on ? QStringLiteral("on") : QStringLiteral("off"));
        });
        QObject::connect(&pipeline, &TJobPipeline::figuresReady,
                         [this](quint64 job, const TJobFigures &reported) {
                             figures.append({job, reported});
                             order << QStringLiteral("figures");
                         });
        // Both signals take one quint64, so the two member pointers share a type and can be looped
        // over. A failed end does not add "end", so order only shows where figures came relative
        // to a finish or a stop.
        for (auto end : {&TJobPipeline::jobFinished, &TJobPipeline::jobStopped})
            QObject::connect(&pipeline, end, [this](quint64) { order << QStringLiteral("end"); });
    }

    // The job's text as a pane shows it: a restart drops what came before.
    QString text(quint64 job) const {
        // Example: piece "a", then restarted, then piece "b" gives "b".
        QString all;
        for (const Event &event : events) {
            if (event.job != job)
                continue;
            if (event.what == QLatin1String("piece"))
                all += event.text;
            else if (event.what == QLatin1String("restarted"))
                all.clear();
        }
        return all;
    }
    // The ends reported for job, e.g. {"finished"}, or {"limit", "failed"}.
    QStringList ends(quint64 job) const {
        // Anything that is neither a piece nor a restart counts as an end, so a job cut at the
        // answer limit shows both "limit" and "failed".
        QStringList found;
        for (const Event &event : events)
            if (event.what != QLatin1String("piece") && event.what != QLatin1String("restarted") &&
                event.job == job)
                found << event.what;
        return found;
    }
    bool ended(quint64 job) const { return !ends(job).isEmpty(); }
    // qWaitFor keeps the event loop running until the job has an end or the time runs out, and
    // returns false on timeout, which fails the QVERIFY around it.
    bool waitForEnd(quint64 job, int timeoutMs = 20000) const {
        return QTest::qWaitFor([&] { return ended(job); }, timeoutMs);
    }
};

// Sends the header of a streamed answer, then nothing until the client goes away.
Response silentStream() {
    // stall keeps the connection open with no data, so the client sees a running request that only
    // a stop or a replacement can end.
    Response response(200);
    response.streamed().header("Content-Type", "text/event-stream").stall();
    return response;
}

} // namespace

// init and cleanup give each test a fresh server and pipeline, while the prompts folder is written
// once for all of them.
class TestJobPipeline : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_folder; // holds "prompts" as the program folder does
    std::unique_ptr<FakeOpenAiServer> m_server;
    // Created in init and destroyed in cleanup, before the server.
    std::unique_ptr<TJobPipeline> m_pipeline;

    // The third field is the model name; piecesArriveInOrderAndTheImageIsSent finds it as "model"
    // in the request JSON.
    TEndpoint endpoint() const {
        return {m_server->baseUrl(), QString(), QStringLiteral("vision")};
    }
    // The last field is the source text; a translation request carries it as its user text, as the
    // chained and replaced job tests check.
    TTranslationTexts texts(const QString &source) const {
        return {QStringLiteral("Into English."), QStringLiteral("Default."), QString(), source};
    }
    // QVERIFY here fails the test but returns only from this helper.
    void writePrompt(const QString &name, const QByteArray &text) {
        QFile file(m_folder.filePath(QStringLiteral("prompts/") + name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

private slots:
    // Runs once before all tests. structure.json is deliberately not JSON, yet every TOcrType::All
    // job still succeeds, so only the Block row of errorsEndTheJobAsFailed fails on it.
    void initTestCase() {
        QVERIFY(m_folder.isValid());
        QVERIFY(QDir(m_folder.path()).mkdir(QStringLiteral("prompts")));
        writePrompt(QStringLiteral("ocr.txt"), "Read the text.");
        writePrompt(QStringLiteral("block.txt"), "Find the blocks.");
        writePrompt(QStringLiteral("structure.json"), "not json");
        writePrompt(QStringLiteral("translate-block.txt"), "Keep the blocks.");
    }
    // Each test's pipeline reads its prompts from the shared folder.
    void init() {
        m_server = std::make_unique<FakeOpenAiServer>();
        m_pipeline = std::make_unique<TJobPipeline>(m_folder.path());
    }
    // The pipeline goes first, so its worker has ended before the server it may still be talking
    // to is destroyed.
    void cleanup() {
        m_pipeline.reset();
        m_server.reset();
    }

    // A fresh pipeline numbers its first job 1 and is already Running when StartRecognition
    // returns.
    void piecesArriveInOrderAndTheImageIsSent() {
        const QImage image = gradientImage(97, 61);
        m_server->enqueue(Response::sse(numberedPieces(30, QStringLiteral("p"))));
        Recorder recorder(*m_pipeline);
        const quint64 job = m_pipeline->StartRecognition(TOcrType::All, endpoint(), image);
        QCOMPARE(job, quint64(1));
        QCOMPARE(m_pipeline->State(), TState::Running);
        QVERIFY(recorder.waitForEnd(job));
        QCOMPARE(recorder.text(job), numberedPieces(30, QStringLiteral("p")).join(QString()));
        QCOMPARE(recorder.ends(job), QStringList{QStringLiteral("finished")});
        // No signal arrives after the finish.
        QCOMPARE(recorder.events.last().what, QStringLiteral("finished"));
        QCOMPARE(m_pipeline->State(), TState::Idle);
        // Exactly one change to Running and one back to Idle.
        QCOMPARE(recorder.states, (QList<TState>{TState::Running, TState::Idle}));
        // Encoded on the worker, the image arrives whole.
        const QList<FakeOpenAiServer::Request> requests = m_server->requests();
        QCOMPARE(requests.size(), 1);
        // The decoded image is converted to RGB32 before it is compared with the captured image.
        QCOMPARE(requests[0].userImage().convertToFormat(QImage::Format_RGB32), image);
        QCOMPARE(requests[0].json().value(QStringLiteral("model")).toString(),
                 QStringLiteral("vision"));
    }

    // The rows show that thinking is stripped only at the start of an answer, even when its tags
    // are split across pieces. Thinking sent in a reasoning or reasoning_content field is dropped
    // too. on/off is reported only when thinking was seen before it ended. A "<" is held back
    // until the next piece shows it is no tag, as in "a <" plus " b" giving "a < b".
    void thinkingNeverReachesTheText_data() {
        QTest::addColumn<QByteArray>("stream"); // the events of the answer
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("thinking"); // as the main window is told
        // A normal content delta event.
        const auto content = [](const QString &piece) {
            return FakeOpenAiServer::sseEvent(piece);
        };
        // Builds a delta event whose thinking sits in the named field; the piece goes in
        // unescaped, so it must not need JSON escaping.
        const auto reasoning = [](const char *field, const char *piece) {
            return QByteArray("data: {\"choices\":[{\"index\":0,\"delta\":{\"") + field + "\":\"" +
                   piece + "\"}}]}\n\n";
        };
        const QStringList onOff{QStringLiteral("on"), QStringLiteral("off")};
        // The whole block opens and closes in one piece, so there was never thinking to show: no
        // on/off.
        QTest::newRow("inline, whole")
            << content("<think>plan it</think>\n\nHello") << "Hello" << QStringList();
        QTest::newRow("inline, split across pieces")
            << content("<thi") + content("nk>plan</th") + content("ink>") + content("\nHel") +
                   content("lo")
            << "Hello" << onOff;
        // Known to be thinking only once it ends: nothing to show while it streams.
        QTest::newRow("only the closing tag")
            << content("The user wants") + content(" a translation.</think>") + content("\n\nHello")
            << "Hello" << QStringList();
        QTest::newRow("reasoning_content field")
            << reasoning("reasoning_content", "hmm") + reasoning("reasoning_content", " ok") +
                   content("Hello")
            << "Hello" << onOff;
        QTest::newRow("reasoning field and inline tags")
            << reasoning("reasoning", "hmm") + content("<think>x</think>Hello") << "Hello" << onOff;
        QTest::newRow("thinking until the end") << reasoning("reasoning", "hmm") << "" << onOff;
        // A page that shows the tags: its text reaches the pieces whole.
        QTest::newRow("tags in the middle of the text")
            << content("Models write <th") + content("ink>a plan</thi") +
                   content("nk> first; </think> ends it.")
            << "Models write <think>a plan</think> first; </think> ends it." << QStringList();
        // Once the answer text has begun, a later closing tag is plain text.
        QTest::newRow("a closing tag after the answer")
            << content("<think>x") + content("</think>\nA </th") + content("ink>") << "A </think>"
            << onOff;
        QTest::newRow("a less-than sign is text")
            << content("a <") + content(" b") << "a < b" << QStringList();
    }

    void thinkingNeverReachesTheText() {
        QFETCH(QByteArray, stream);
        QFETCH(QString, text);
        QFETCH(QStringList, thinking);
        // The whole stream goes out as one send, then the DONE event.
        Response response(200);
        response.header("Content-Type", "text/event-stream")
            .streamed()
            .send(stream)
            .send(FakeOpenAiServer::sseDone());
        m_server->enqueue(response);
        Recorder recorder(*m_pipeline);
        const quint64 job =
            m_pipeline->StartRecognition(TOcrType::All, endpoint(), gradientImage(8, 8));
        QVERIFY(recorder.waitForEnd(job));
        QCOMPARE(recorder.text(job), text);
        QCOMPARE(recorder.ends(job), QStringList{QStringLiteral("finished")});
        // The recorder watches only this one job, so its thinking list belongs to that job alone.
        QCOMPARE(recorder.thinking, thinking);
    }

    // A job's figures come from its own stream: the server's counts as sent, the times in
    // the order they happened, and the request asks for the counts only when told to.
    void figuresOfAJob_data() {
        QTest::addColumn<bool>("includeUsage");
        QTest::newRow("counts asked for") << true;
        QTest::newRow("counts not asked for") << false;
    }

    // The 60 ms pause splits the first piece from the last, and a usage event with empty choices
    // follows the text.
    void figuresOfAJob() {
        QFETCH(bool, includeUsage);
        Response response(200);
        response.header("Content-Type", "text/event-stream")
            .streamed()
            .send(FakeOpenAiServer::sseEvent(QStringLiteral("Hel")))
            .pause(60)
            .send(FakeOpenAiServer::sseEvent(QStringLiteral("lo")))
            .send("data: {\"choices\":[],\"usage\":{\"prompt_tokens\":812,"
                  "\"completion_tokens\":64,\"total_tokens\":876}}\n\n")
            .send(FakeOpenAiServer::sseDone());
        m_server->enqueue(response);
        Recorder recorder(*m_pipeline);
        // The four fields, as the three callers of SetRequestOptions use them, are include-usage,
        // image size limit, answer length limit and limit message; 0 turns a limit off.
        m_pipeline->SetRequestOptions({includeUsage, 0, 0, {}});
        const QImage image = gradientImage(40, 30);
        const quint64 job = m_pipeline->StartRecognition(TOcrType::All, endpoint(), image);
        QVERIFY(recorder.waitForEnd(job));
        // Figures are reported before the job's end signal.
        QCOMPARE(recorder.order, (QStringList{QStringLiteral("figures"), QStringLiteral("end")}));
        const TJobFigures figures = recorder.figures.at(0).second;
        QCOMPARE(recorder.figures.at(0).first, job);
        QVERIFY(figures.recognition);
        QCOMPARE(figures.imageSize, image.size());
        QVERIFY(figures.encodeMs >= 0);
        QVERIFY(figures.firstPieceMs >= 0);
        // The first piece is already text, since nothing is thinking, so both times are equal.
        QCOMPARE(figures.firstTextMs, figures.firstPieceMs);
        // The server paused 60 ms after the request came in, before the last piece; a loaded
        // client may read both pieces at once, so only that bound holds.
        QVERIFY(figures.lastPieceMs >= 60);
        QVERIFY(figures.lastPieceMs >= figures.firstTextMs);
        QCOMPARE(figures.usage.promptTokens, std::optional<qint64>(812));
        QCOMPARE(figures.usage.completionTokens, std::optional<qint64>(64));
        // Both the server's counts and the timings are there, so a rate can be worked out.
        QVERIFY(figures.TokensPerSecond().has_value());
        const QByteArray body = m_server->requests().at(0).body;
        // stream_options is appended after "stream" only when counts are asked for, and the body
        // ends there either way.
        QCOMPARE(body.endsWith(R"("stream":true,"stream_options":{"include_usage":true}})"),
                 includeUsage);
        QCOMPARE(body.endsWith(R"("model":"vision","stream":true})"), !includeUsage);
    }

    // The image sent keeps its proportions within the limit; a small one goes as it is.
    void imageSizeLimit_data() {
        QTest::addColumn<QSize>("captured");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QSize>("sent");
        // The longer side is scaled to the limit: 384x216 with limit 192 is halved to 192x108, and
        // 100x300 is scaled by 192/300 = 0.64 to 64x192.
        QTest::newRow("wide") << QSize(384, 216) << 192 << QSize(192, 108);
        QTest::newRow("tall") << QSize(100, 300) << 192 << QSize(64, 192);
        QTest::newRow("already small") << QSize(120, 80) << 192 << QSize(120, 80);
        // A limit of 0 sends the captured size.
        QTest::newRow("no limit") << QSize(384, 216) << 0 << QSize(384, 216);
    }

    void imageSizeLimit() {
        QFETCH(QSize, captured);
        QFETCH(int, limit);
        QFETCH(QSize, sent);
        m_server->enqueue(Response::sse({QStringLiteral("ok")}));
        Recorder recorder(*m_pipeline);
        m_pipeline->SetRequestOptions({false, limit, 0, {}});
        const quint64 job = m_pipeline->StartRecognition(
            TOcrType::All, endpoint(), gradientImage(captured.width(), captured.height()));
        QVERIFY(recorder.waitForEnd(job));
        // Both the image the server received and the size in the figures show the scaled size.
        QCOMPARE(m_server->requests().at(0).userImage().size(), sent);
        QCOMPARE(recorder.figures.at(0).second.imageSize, sent);
    }

    // A model caught in a loop streams for ever: past the bound the transfer is stopped and the
    // job fails with the message it was given, keeping every piece it delivered.
    void answerLengthIsBounded_data() {
        // Each "loop " piece is 5 characters. With bound 1000, 200 pieces reach it exactly and
        // finish normally, but the 201st piece goes past it and is still delivered, hence 201
        // repeats. Thinking counts toward the bound but adds no text.
        QTest::addColumn<int>("limit");
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<bool>("endless"); // the server never ends it, else "[DONE]"
        QTest::addColumn<QString>("text");
        // Concatenates one event the given number of times into a single stream.
        const auto repeated = [](const QByteArray &event, int times) {
            QByteArray all;
            for (int i = 0; i < times; ++i)
                all += event;
            return all;
        };
        const QByteArray loop = FakeOpenAiServer::sseEvent(QStringLiteral("loop "));
        // A thinking event in the reasoning_content field.
        const QByteArray thought =
            "data: {\"choices\":[{\"index\":0,\"delta\":{\"reasoning_content\":\"hmm, \"}}]}\n\n";
        QTest::newRow("an endless answer")
            << 1000 << repeated(loop, 400) << true << QStringLiteral("loop ").repeated(201);
        QTest::newRow("endless thinking in a field")
            << 1000 << repeated(thought, 400) << true << "";
        QTest::newRow("endless inline thinking")
            << 1000 << FakeOpenAiServer::sseEvent(QStringLiteral("<think>")) + repeated(loop, 400)
            << true << "";
        // Text held back for a tag that may follow is part of what arrived.
        QTest::newRow("a tag's start at the bound")
            << 10
            << FakeOpenAiServer::sseEvent(QStringLiteral("Hello")) +
                   FakeOpenAiServer::sseEvent(QStringLiteral("world<")) + repeated(loop, 10)
            << true << "Helloworld<";
        QTest::newRow("as long as the bound")
            << 1000 << repeated(loop, 200) << false << QStringLiteral("loop ").repeated(200);
        QTest::newRow("no bound") << 0 << repeated(loop, 400) << false
                                  << QStringLiteral("loop ").repeated(400);
    }

    void answerLengthIsBounded() {
        QFETCH(int, limit);
        QFETCH(QByteArray, stream);
        QFETCH(bool, endless);
        QFETCH(QString, text);
        Response response(200);
        response.header("Content-Type", "text/event-stream").streamed().send(stream);
        // A stalled stream never ends by itself, so only the bound can stop these rows.
        if (endless)
            response.stall();
        else
            response.send(FakeOpenAiServer::sseDone());
        m_server->enqueue(response);
        Recorder recorder(*m_pipeline);
        // The limit in the text makes each row's message distinct.
        const QString message = QStringLiteral("Cut off past %1.").arg(limit);
        m_pipeline->SetRequestOptions({false, 0, limit, message});
        const quint64 job =
            m_pipeline->StartRecognition(TOcrType::All, endpoint(), gradientImage(8, 8));
        QVERIFY(recorder.waitForEnd(job));
        QVERIFY(QTest::qWaitFor([&] { return m_pipeline->State() == TState::Idle; }, 20000));
        QCOMPARE(recorder.text(job), text);
        if (endless) {
            QCOMPARE(recorder.ends(job),
                     (QStringList{QStringLiteral("limit"), QStringLiteral("failed")}));
            // The failure carries the message given in the options.
            QCOMPARE(recorder.events.last().text, message);
            // The server saw the client drop the one cut-off connection.
            QVERIFY(m_server->waitForAbandoned(1));
        } else {
            QCOMPARE(recorder.ends(job), QStringList{QStringLiteral("finished")});
        }
    }

    void answerWithoutDoneFinishes() {
        // The second argument leaves out the DONE event; the closing stream alone ends the job as
        // finished.
        m_server->enqueue(Response::sse({QStringLiteral("only")}, false));
        Recorder recorder(*m_pipeline);
        const quint64 job =
            m_pipeline->StartRecognition(TOcrType::All, endpoint(), gradientImage(8, 8));
        QVERIFY(recorder.waitForEnd(job));
        QCOMPARE(recorder.text(job), QStringLiteral("only"));
        QCOMPARE(recorder.ends(job), QStringList{QStringLiteral("finished")});
    }

    void stopWhileTheServerIsSilent() {
        m_server->enqueue(silentStream());
        Recorder recorder(*m_pipeline);
        const quint64 job =
            m_pipeline->StartRecognition(TOcrType::All, endpoint(), gradientImage(8, 8));
        // Stop is only tried once the server has the request in hand.
        QVERIFY(m_server->waitForRequestsRunningEvents(1));
        m_pipeline->Stop();
        // Asked, not yet done: the worker still runs until its transfer is abandoned.
        QCOMPARE(m_pipeline->State(), TState::Stopping);
        QVERIFY(m_pipeline->IsRunning());
        QVERIFY(m_pipeline->IsStopRequested());
        QVERIFY(recorder.waitForEnd(job));
        QCOMPARE(recorder.ends(job), QStringList{QStringLiteral("stopped")});
        // Stopping shows up as a state of its own between Running and Idle.
        QCOMPARE(recorder.states, (QList<TState>{TState::Running, TState::Stopping, TState::Idle}));
        QVERIFY(m_server->waitForAbandoned(1));
        // A second stop of an idle pipeline changes nothing.
        m_pipeline->Stop();
        // Stop on an idle pipeline neither reports a state change nor leaves Idle.
        QCOMPARE(m_pipeline->State(), TState::Idle);
    }

    // The first two rows use All-type jobs with a server error as a 500 status or inside the
    // stream. The Block row fails before any request, because structure.json does not parse.
    void errorsEndTheJobAsFailed_data() {
        QTest::addColumn<bool>("block");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // a part of the message

        QTest::newRow("error status")
            << false << 500 << QByteArray("{\"error\":{\"message\":\"model crashed\"}}")
            << QStringLiteral("model crashed");
        QTest::newRow("error in the stream")
            << false << 200 << QByteArray("data: {\"error\":{\"message\":\"out of memory\"}}\n\n")
            << QStringLiteral("out of memory");
        // The request cannot even be built: the prompts' response format is no JSON.
        QTest::newRow("bad structure file") << true << 200 << QByteArray() << QString();
    }
    void errorsEndTheJobAsFailed() {
        QFETCH(bool, block);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        // A 200 with a body becomes a streamed answer, any other status becomes a JSON response,
        // and the Block row queues nothing because no request must reach the server.
        if (status == 200 && !body.isEmpty()) {
            Response response(200);
            response.streamed().header("Content-Type", "text/event-stream").send(body);
            m_server->enqueue(response);
        } else if (status != 200) {
            m_server->enqueue(Response::json(status, body));
        }
        Recorder recorder(*m_pipeline);
        const quint64 job = m_pipeline->StartRecognition(block ? TOcrType::Block : TOcrType::All,
                                                         endpoint(), gradientImage(8, 8));
        QVERIFY(recorder.waitForEnd(job));
        QCOMPARE(recorder.ends(job), QStringList{QStringLiteral("failed")});
        // The failure is the last event, and its text is the message.
        const QString message = recorder.events.last().text;
        QVERIFY2(!message.isEmpty(), "a failure says why");
        if (!expected.isEmpty())
            QVERIFY2(message.contains(expected), qPrintable(message));
        // A request that cannot be built never reaches the server.
        if (block)
            QCOMPARE(m_server->requests().size(), 0);
        // After a failure the pipeline is idle again.
        QCOMPARE(m_pipeline->State(), TState::Idle);
    }

    void translationChainsFromTheCompletionSignal() {
        // The answers are served in order: the first to the recognition and the second to the
        // translation.
        m_server->enqueue(Response::sse({QStringLiteral("Hallo "), QStringLiteral("Welt")}));
        m_server->enqueue(Response::sse({QStringLiteral("Hello "), QStringLiteral("world")}));
        Recorder recorder(*m_pipeline);
        quint64 translation = 0;
        TState stateAtStart = TState::Idle;
        // The guard stops the translation's own finish from starting another job.
        connect(m_pipeline.get(), &TJobPipeline::jobFinished, this, [&](quint64 job) {
            if (translation != 0)
                return;
            // Reported after the worker has ended: the next job starts at once.
            stateAtStart = m_pipeline->State();
            translation =
                m_pipeline->StartTranslation(TOcrType::All, endpoint(), texts(recorder.text(job)));
        });
        const quint64 recognition =
            m_pipeline->StartRecognition(TOcrType::All, endpoint(), gradientImage(8, 8));
        QVERIFY(QTest::qWaitFor([&] { return translation != 0 && recorder.ended(translation); },
                                20000));
        QCOMPARE(stateAtStart, TState::Idle);
        // Job ids rise by one per start.
        QCOMPARE(translation, recognition + 1);
        QCOMPARE(recorder.text(translation), QStringLiteral("Hello world"));
        QCOMPARE(recorder.ends(recognition), QStringList{QStringLiteral("finished")});
        QCOMPARE(recorder.ends(translation), QStringList{QStringLiteral("finished")});
        const QList<FakeOpenAiServer::Request> requests = m_server->requests();
        QCOMPARE(requests.size(), 2);
        // The recognized text, put together from its pieces, is sent as the translation's user
        // text.
        QCOMPARE(requests[1].userText(), QStringLiteral("Hallo Welt"));
        // The pipeline went idle only once, at the very end.
        QCOMPARE(recorder.states, (QList<TState>{TState::Running, TState::Idle}));
    }

    void staleHandOversOfAReplacedJobChangeNothing() {
        // The old job's pieces come at once, so that many of them wait in the event queue
        // when the new job starts; then its server falls silent.
        Response burst(200);
        // The header goes out first; the 200 pieces follow in a single send, and then the stream
        // stalls.
        burst.streamed().header("Content-Type", "text/event-stream");
        QByteArray pieces;
        for (const QString &piece : numberedPieces(200, QStringLiteral("old")))
            pieces += FakeOpenAiServer::sseEvent(piece);
        burst.send(pieces).stall();
        m_server->enqueue(burst);
        // Served to the translation job that replaces the old one.
        m_server->enqueue(Response::sse(numberedPieces(5, QStringLiteral("new"))));

        Recorder recorder(*m_pipeline);
        quint64 newer = 0;
        const quint64 older =
            m_pipeline->StartRecognition(TOcrType::All, endpoint(), gradientImage(8, 8));
        // The handler fires on the old job's first piece, so the new job starts while the rest of
        // the old pieces are still queued.
        connect(m_pipeline.get(), &TJobPipeline::pieceReceived, this, [&](quint64 job) {
            if (job == older && newer == 0)
                newer = m_pipeline->StartTranslation(TOcrType::All, endpoint(),
                                                     texts(QStringLiteral("x")));
        });
        QVERIFY(QTest::qWaitFor([&] { return newer != 0 && recorder.ended(newer); }, 20000));
        // One piece of the old job, the one that started the new job; nothing after it.
        QCOMPARE(recorder.text(older), QStringLiteral("old1 "));
        // Replacing a running job reports it as stopped.
        QCOMPARE(recorder.ends(older), QStringList{QStringLiteral("stopped")});
        QCOMPARE(recorder.text(newer), numberedPieces(5, QStringLiteral("new")).join(QString()));
        QCOMPARE(recorder.ends(newer), QStringList{QStringLiteral("finished")});
        // The old job ended before the new one began to report.
        QStringList order;
        // std::as_const keeps the range-for from detaching the events list.
        for (const Recorder::Event &event : std::as_const(recorder.events))
            if (event.what != QLatin1String("piece"))
                order << QStringLiteral("%1 %2").arg(event.what).arg(event.job);
        // Only ends are compared, so this shows one stopped and one finished, in that order.
        QCOMPARE(order, (QStringList{QStringLiteral("stopped %1").arg(older),
                                     QStringLiteral("finished %1").arg(newer)}));
        QCOMPARE(m_pipeline->State(), TState::Idle);
    }

    void aNewJobWhileOneRuns() {
        // A starts and falls silent; B is started and at once replaced by C before A's worker
        // has ended: B never reaches the server, and every job still ends exactly once.
        m_server->enqueue(silentStream());
        m_server->enqueue(Response::sse({QStringLiteral("c")}));
        Recorder recorder(*m_pipeline);
        const quint64 a =
            m_pipeline->StartRecognition(TOcrType::All, endpoint(), gradientImage(8, 8));
        QVERIFY(m_server->waitForRequestsRunningEvents(1));
        const quint64 b =
            m_pipeline->StartTranslation(TOcrType::All, endpoint(), texts(QStringLiteral("b")));
        // While A is being replaced and B waits, the state stays Running and does not show
        // Stopping.
        QCOMPARE(m_pipeline->State(), TState::Running);
        const quint64 c =
            m_pipeline->StartTranslation(TOcrType::All, endpoint(), texts(QStringLiteral("c")));
        // The newest job is the current one, even before A's worker has ended.
        QCOMPARE(m_pipeline->CurrentJob(), c);
        QVERIFY(recorder.waitForEnd(c));
        QCOMPARE(recorder.ends(a), QStringList{QStringLiteral("stopped")});
        QCOMPARE(recorder.ends(b), QStringList{QStringLiteral("stopped")});
        QCOMPARE(recorder.ends(c), QStringList{QStringLiteral("finished")});
        QCOMPARE(recorder.text(c), QStringLiteral("c"));
        const QList<FakeOpenAiServer::Request> requests = m_server->requests();
        // Two requests reach the server, A's and C's; B was replaced while still waiting.
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1].userText(), QStringLiteral("c"));
        QCOMPARE(recorder.states.last(), TState::Idle);
        // Idle is reached only once, after C has finished.
        QCOMPARE(recorder.states.count(TState::Idle), 1);
    }

    void stopAlsoDropsAWaitingJob() {
        m_server->enqueue(silentStream());
        Recorder recorder(*m_pipeline);
        const quint64 a =
            m_pipeline->StartRecognition(TOcrType::All, endpoint(), gradientImage(8, 8));
        QVERIFY(m_server->waitForRequestsRunningEvents(1));
        const quint64 b =
            m_pipeline->StartTranslation(TOcrType::All, endpoint(), texts(QStringLiteral("b")));
        m_pipeline->Stop();
        // Stop ends a waiting job at once, before it returns.
        QCOMPARE(recorder.ends(b), QStringList{QStringLiteral("stopped")});
        // A's worker still runs, so the pipeline stays Stopping until its transfer is abandoned.
        QCOMPARE(m_pipeline->State(), TState::Stopping);
        QVERIFY(recorder.waitForEnd(a));
        QCOMPARE(recorder.ends(a), QStringList{QStringLiteral("stopped")});
        QCOMPARE(m_pipeline->State(), TState::Idle);
        // B was dropped before it sent anything, so only A reached the server.
        QCOMPARE(m_server->requests().size(), 1);
    }

    void destroyedWhileTheServerIsSilent() {
        m_server->enqueue(silentStream());
        bool ended = false;
        // The flag is set only if a stop is reported after the pipeline is gone.
        connect(m_pipeline.get(), &TJobPipeline::jobStopped, this, [&] { ended = true; });
        m_pipeline->StartRecognition(TOcrType::All, endpoint(), gradientImage(8, 8));
        QVERIFY(m_server->waitForRequestsRunningEvents(1));
        m_pipeline.reset(); // waits for the worker, which abandons its transfer
        QVERIFY(m_server->waitForAbandoned(1));
        // Delivers any queued signal, so a late stop report would set the flag before the check.
        QCoreApplication::processEvents();
        QVERIFY(!ended); // nothing is reported by a pipeline that is gone
    }
};

// Runs the tests under a QCoreApplication with an event loop but no GUI.
QTEST_GUILESS_MAIN(TestJobPipeline)
#include "tst_job_pipeline.moc"
