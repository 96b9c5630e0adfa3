// Reading the answer: server-sent-event lines, error answers, transport failures, cancel,
// stop and the silence time-out, against a real HTTP server on 127.0.0.1.
#include "ai/api_error.h"
#include "ai/chat_chunk.h"
#include "ai/chat_client.h"
#include "fake_openai_server.h"

#include <QJsonDocument>
#include <QtTest>

#include <thread>

using Response = FakeOpenAiServer::Response;
using StreamEnd = TChatClient::StreamEnd;
using Kind = EApiError::Kind;

// Registered so data rows can hold StreamEnd and EApiError::Kind values for QFETCH.
Q_DECLARE_METATYPE(StreamEnd)
Q_DECLARE_METATYPE(Kind)

namespace {

// The callback's view of the stream: "c:<text>" for a chunk, "-" for a line without one,
// "[DONE]" for the end. It cancels at the line given.
struct Recorder {
    // One entry per callback call, in call order.
    QStringList events;
    // -1 never matches, since events holds at least one entry when compared; positions count from
    // 1.
    int cancelAt = -1;

    // The lambda captures this, so the Recorder must outlive chatStream; Recorder().callback()
    // works because the temporary lives until the end of the full expression holding the
    // chatStream call.
    TChatClient::StreamCallback callback() {
        return [this](const std::optional<QJsonObject> &chunk, bool done, bool &cancel) {
            if (done)
                events << QStringLiteral("[DONE]");
            else if (chunk)
                events << QStringLiteral("c:") + ChunkContent(*chunk);
            else
                events << QStringLiteral("-");
            // Set after the event is recorded, so the line that triggers the cancel is itself in
            // events; cancelAt = 1 cancels right after the first callback.
            cancel = events.size() == cancelAt;
        };
    }
};

// A minimal body: the stream tests care only about reading the answer.
const TChatClient::RequestBuilder kBuilder = [](QJsonObject &params) {
    params.insert(QStringLiteral("model"), QStringLiteral("m"));
    params.insert(QStringLiteral("stream"), true);
};

// eol selects the line ending given to sseEvent, so rows can test both LF and CRLF framing.
QByteArray piece(const char *content, const QByteArray &eol = "\n") {
    return FakeOpenAiServer::sseEvent(QString::fromUtf8(content), eol);
}

// Each write is sent separately with a pause after it, so pieces tend to reach the client in
// separate reads and exercise line reassembly.
Response stream(const QList<QByteArray> &writes) {
    Response response(200);
    response.streamed().header("Content-Type", "text/event-stream");
    for (const QByteArray &bytes : writes)
        response.send(bytes).pause(10);
    return response;
}

// A port on which nothing listens: one that was free a moment ago.
quint16 closedPort() {
    // The server is destroyed when the function returns, leaving the port it held with no
    // listener.
    FakeOpenAiServer server;
    return server.port();
}

} // namespace

// QtTest runs init before every test function and every data row, so each row gets a fresh server
// with an empty queue and a fresh client.
class TestChatStream : public QObject {
    Q_OBJECT

private slots:
    void init();
    void lines_data();
    void lines();
    void errorChunkEndsTheRequest();
    void errorStatus_data();
    void errorStatus();
    void errorBodyIsBounded();
    void endlessLineIsBounded();
    void transportError_data();
    void transportError();
    void cancelFromCallback();
    void stopWhileSilent_data();
    void stopWhileSilent();
    void silenceTimesOut_data();
    void silenceTimesOut();
    void chunkContent_data();
    void chunkContent();
    void chunkReasoningAndUsage_data();
    void chunkReasoningAndUsage();

private:
    std::unique_ptr<FakeOpenAiServer> m_server;
    std::unique_ptr<TChatClient> m_client;
};

void TestChatStream::init() {
    m_server = std::make_unique<FakeOpenAiServer>();
    m_client = std::make_unique<TChatClient>();
    m_client->setBaseUrl(m_server->baseUrl());
    m_client->setToken(QStringLiteral("sk-test"));
    // Long enough never to end a healthy test, short enough to fail one that hangs.
    m_client->setResponseTimeout(std::chrono::seconds(30));
}

void TestChatStream::lines_data() {
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<StreamEnd>("end");

    const QByteArray done = FakeOpenAiServer::sseDone();
    const QByteArray japanese = piece("日本語");
    // The split falls one byte into the multi-byte sequence, so the first write ends mid-character
    // and the client must keep the partial bytes until the rest arrives before decoding.
    const qsizetype inCharacter = japanese.indexOf("\xe6\x9c\xac") + 1; // inside 本

    QTest::newRow("pieces and done")
        << QList<QByteArray>{piece("Hello"), piece(", world"), done}
        << QStringList{"c:Hello", "c:, world", "[DONE]"} << StreamEnd::Done;
    // Splitting on line feeds leaves a lone CR for each blank line; unlike the empty blank lines
    // of LF framing, each one reaches the callback as a line without a chunk.
    QTest::newRow("CRLF lines: the CR-only blank lines carry nothing")
        << QList<QByteArray>{piece("a", "\r\n"), FakeOpenAiServer::sseDone("\r\n")}
        << QStringList{"c:a", "-", "[DONE]", "-"} << StreamEnd::Done;
    QTest::newRow("UTF-8 character split across reads")
        << QList<QByteArray>{japanese.first(inCharacter), japanese.sliced(inCharacter), done}
        << QStringList{QString::fromUtf8("c:日本語"), "[DONE]"} << StreamEnd::Done;
    // piece("x").first(2) cuts inside the field name, so the first write alone is not a full line.
    QTest::newRow("line split inside the field name")
        << QList<QByteArray>{piece("x").first(2), piece("x").sliced(2), done}
        << QStringList{"c:x", "[DONE]"} << StreamEnd::Done;
    QTest::newRow("field without space")
        << QList<QByteArray>{"data:{\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n\n", done}
        << QStringList{"c:x", "[DONE]"} << StreamEnd::Done;
    // Both "data:" and "data: " are accepted, and whitespace around the value, including a
    // trailing CR, is stripped.
    QTest::newRow("spaces around the value")
        << QList<QByteArray>{"data:   {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}  \r\n", done}
        << QStringList{"c:x", "[DONE]"} << StreamEnd::Done;
    // Only the leading field name is removed; "data: " inside the text survives.
    QTest::newRow("text containing the field name is kept")
        << QList<QByteArray>{piece("see data: here"), piece("data: data: x"), done}
        << QStringList{"c:see data: here", "c:data: data: x", "[DONE]"} << StreamEnd::Done;
    // Comment lines and other fields reach the callback as lines without a chunk; the blank line
    // after ": ping" yields nothing.
    QTest::newRow("comments and event names")
        << QList<QByteArray>{": ping\n\n", "event: message\n", piece("x"), done}
        << QStringList{"-", "-", "c:x", "[DONE]"} << StreamEnd::Done;
    // A value that is not a JSON object, parseable or not, gives a line without a chunk and does
    // not end the stream.
    QTest::newRow("values other than objects")
        << QList<QByteArray>{"data: [1, 2]\n", "data: hello\n", "data: {broken\n", done}
        << QStringList{"-", "-", "-", "[DONE]"} << StreamEnd::Done;
    // A chunk with empty choices is still delivered, with empty content.
    QTest::newRow("empty choices carry no text")
        << QList<QByteArray>{"data: {\"choices\":[]}\n\n", done} << QStringList{"c:", "[DONE]"}
        << StreamEnd::Done;
    // Without [DONE] the callback never sees done and the call returns Ended instead of Done.
    QTest::newRow("no [DONE]") << QList<QByteArray>{piece("a"), piece("b")}
                               << QStringList{"c:a", "c:b"} << StreamEnd::Ended;
    // A final line lacking its line feed is still handled at the end of the stream.
    QTest::newRow("[DONE] without final line break")
        << QList<QByteArray>{piece("a"), "data: [DONE]"} << QStringList{"c:a", "[DONE]"}
        << StreamEnd::Done;
    QTest::newRow("everything in one write")
        << QList<QByteArray>{piece("a") + ": ping\n" + piece("b") + done}
        << QStringList{"c:a", "-", "c:b", "[DONE]"} << StreamEnd::Done;
}

void TestChatStream::lines() {
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QStringList, events);
    QFETCH(StreamEnd, end);

    m_server->enqueue(stream(writes));
    Recorder recorder;
    QCOMPARE(m_client->chatStream(kBuilder, recorder.callback()), end);
    QCOMPARE(recorder.events, events);
}

// A data line holding an error object raises EApiError with that object's message. Only the piece
// before it reached the callback; the later piece and [DONE] are never delivered.
void TestChatStream::errorChunkEndsTheRequest() {
    m_server->enqueue(
        stream({piece("partial"),
                R"(data: {"error":{"message":"The model is overloaded.","type":"server_error"}})"
                "\n\n",
                piece("never"), FakeOpenAiServer::sseDone()}));
    Recorder recorder;
    try {
        m_client->chatStream(kBuilder, recorder.callback());
        QFAIL("no error raised");
    } catch (const EApiError &error) {
        QCOMPARE(error.message(), QStringLiteral("The model is overloaded."));
    }
    QCOMPARE(recorder.events, QStringList{"c:partial"});
}

// When the body is an object whose "error" is itself an object, its message is used; any other
// body, including a string "error" or no body, gives "Unknown error. Code: <status> <body>".
// Status decides the kind: 400, 404 and 415 give InvalidRequest, 401 Authentication, 403
// Permission, 409 TryAgain, 429 RateLimit and 5xx General.
void TestChatStream::errorStatus_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::addColumn<Kind>("kind");

    auto errorObject = [](const char *message) {
        return QByteArray(R"({"error":{"message":")") + message +
               R"(","type":"invalid_request_error","code":null}})";
    };
    QTest::newRow("401 error object")
        << 401 << errorObject("Incorrect API key provided.")
        << QStringLiteral("Incorrect API key provided.") << Kind::Authentication;
    QTest::newRow("400") << 400 << errorObject("bad") << QStringLiteral("bad")
                         << Kind::InvalidRequest;
    QTest::newRow("403") << 403 << errorObject("no") << QStringLiteral("no") << Kind::Permission;
    QTest::newRow("404 plain body")
        << 404 << QByteArray("Not Found") << QStringLiteral("Unknown error. Code: 404 Not Found")
        << Kind::InvalidRequest;
    QTest::newRow("409") << 409 << errorObject("again") << QStringLiteral("again")
                         << Kind::TryAgain;
    QTest::newRow("415") << 415 << errorObject("type") << QStringLiteral("type")
                         << Kind::InvalidRequest;
    QTest::newRow("429") << 429 << errorObject("slow down") << QStringLiteral("slow down")
                         << Kind::RateLimit;
    QTest::newRow("500 plain body")
        << 500 << QByteArray("upstream failed")
        << QStringLiteral("Unknown error. Code: 500 upstream failed") << Kind::General;
    QTest::newRow("503 object without error")
        << 503 << QByteArray(R"({"detail":"busy"})")
        << QStringLiteral(R"(Unknown error. Code: 503 {"detail":"busy"})") << Kind::General;
    QTest::newRow("502 error as a string")
        << 502 << QByteArray(R"({"error":"bad gateway"})")
        << QStringLiteral(R"(Unknown error. Code: 502 {"error":"bad gateway"})") << Kind::General;
    // With an empty body the message keeps the space after the status.
    QTest::newRow("500 empty body")
        << 500 << QByteArray() << QStringLiteral("Unknown error. Code: 500 ") << Kind::General;
    // The body is decoded as UTF-8 before it goes into the message.
    QTest::newRow("UTF-8 body") << 500 << QByteArray("混雑")
                                << QString::fromUtf8("Unknown error. Code: 500 混雑")
                                << Kind::General;
}

void TestChatStream::errorStatus() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    QFETCH(Kind, kind);

    // An error answer may look like a stream; it is never read as one.
    m_server->enqueue(Response::json(status, body));
    Recorder recorder;
    try {
        m_client->chatStream(kBuilder, recorder.callback());
        QFAIL("no error raised");
    } catch (const EApiError &error) {
        QCOMPARE(error.message(), message);
        QCOMPARE(error.kind(), kind);
        QCOMPARE(error.status(), status);
    }
    // The callback is never called for an error status.
    QVERIFY(recorder.events.isEmpty());
}

// Only the first kErrorBodyLimit characters of a 4 MiB body reach the message; the body is all
// 'x', so this checks how much is kept.
void TestChatStream::errorBodyIsBounded() {
    m_server->enqueue(Response::text(500, QByteArray(4 * 1024 * 1024, 'x')));
    try {
        m_client->chatStream(kBuilder, Recorder().callback());
        QFAIL("no error raised");
    } catch (const EApiError &error) {
        QCOMPARE(error.message(), QStringLiteral("Unknown error. Code: 500 ") +
                                      QString(TChatClient::kErrorBodyLimit, QLatin1Char('x')));
    }
}

void TestChatStream::endlessLineIsBounded() {
    // 20 MiB without a line feed: the client gives up at its limit instead of buffering on.
    Response response(200);
    // The first piece is complete and delivered; the next line has no line feed within 20 MiB, so
    // the client raises once that line passes 16 MiB, and the closing bytes and [DONE] are never
    // handed on.
    response.streamed().header("Content-Type", "text/event-stream").send(piece("before"));
    response.send("data: {\"choices\":[{\"delta\":{\"content\":\"");
    for (int i = 0; i < 20; ++i)
        response.send(QByteArray(1024 * 1024, 'x'));
    response.send("\"}}]}\n\n").send(FakeOpenAiServer::sseDone());
    m_server->enqueue(response);
    Recorder recorder;
    try {
        m_client->chatStream(kBuilder, recorder.callback());
        QFAIL("no error raised");
    } catch (const EApiError &error) {
        QCOMPARE(error.message(), QStringLiteral("Invalid response: a line of the stream is "
                                                 "longer than 16 MiB"));
    }
    QCOMPARE(recorder.events, QStringList{"c:before"});
}

void TestChatStream::transportError_data() {
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<QString>("mentions");

    // closedPort gives a port with no listener, so connecting fails; a file URL fails as a
    // transport; each message must name its cause, compared case-insensitively.
    QTest::newRow("nothing listens")
        << QStringLiteral("http://127.0.0.1:%1/v1").arg(closedPort()) << QStringLiteral("connect");
    QTest::newRow("not HTTP") << QStringLiteral("file:///etc") << QStringLiteral("file");
}

void TestChatStream::transportError() {
    QFETCH(QString, baseUrl);
    QFETCH(QString, mentions);

    m_client->setBaseUrl(baseUrl);
    try {
        m_client->chatStream(kBuilder, Recorder().callback());
        QFAIL("no error raised");
    } catch (const EApiError &error) {
        // Transport failures carry status 0, since no HTTP status was received.
        QCOMPARE(error.kind(), Kind::Transport);
        QCOMPARE(error.status(), 0);
        QVERIFY2(error.message().contains(mentions, Qt::CaseInsensitive),
                 qPrintable(error.message()));
    }
}

void TestChatStream::cancelFromCallback() {
    // The reply stalls with the connection open, so only the cancel can end this call. Cancelling
    // at the first callback returns Cancelled, the second piece is never recorded, and the server
    // sees the connection dropped.
    m_server->enqueue(Response::sse({QStringLiteral("one"), QStringLiteral("two")}, false).stall());
    Recorder recorder;
    recorder.cancelAt = 1;
    QCOMPARE(m_client->chatStream(kBuilder, recorder.callback()), StreamEnd::Cancelled);
    QCOMPARE(recorder.events, QStringList{"c:one"});
    QVERIFY(m_server->waitForAbandoned(1)); // the connection was dropped, not read to its end
}

void TestChatStream::stopWhileSilent_data() {
    QTest::addColumn<bool>("afterFirstPiece");
    QTest::newRow("before the answer") << false;
    QTest::newRow("in the middle of the stream") << true;
}

void TestChatStream::stopWhileSilent() {
    QFETCH(bool, afterFirstPiece);

    m_server->enqueue(afterFirstPiece ? Response::sse({QStringLiteral("one")}, false).stall()
                                      : Response::silence());
    // Shared with the stopper thread, hence atomic; chatStream gets its address as the third
    // argument.
    std::atomic_bool stop{false};
    Recorder recorder;
    // Waits until the request has reached the server, then a further 300 ms, so the client is
    // already waiting on a silent connection when the flag is raised.
    std::thread stopper([&] {
        m_server->waitForRequests(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });
    // Were the flag ignored, the 30 s silence time-out would raise instead.
    StreamEnd end = StreamEnd::Done;
    try {
        end = m_client->chatStream(kBuilder, recorder.callback(), &stop);
    } catch (const EApiError &error) {
        // The thread is joined before QFAIL returns from the function, because destroying a
        // joinable std::thread calls std::terminate.
        stopper.join();
        QFAIL(qPrintable(error.message()));
    }
    stopper.join();
    QCOMPARE(end, StreamEnd::Stopped);
    QCOMPARE(recorder.events, afterFirstPiece ? QStringList{"c:one"} : QStringList());
    // The stopped request's connection is dropped rather than left open.
    QVERIFY(m_server->waitForAbandoned(1));
}

void TestChatStream::silenceTimesOut_data() {
    QTest::addColumn<bool>("afterFirstPiece");
    QTest::newRow("before the answer") << false;
    QTest::newRow("in the middle of the stream") << true;
}

void TestChatStream::silenceTimesOut() {
    QFETCH(bool, afterFirstPiece);

    m_server->enqueue(afterFirstPiece ? Response::sse({QStringLiteral("one")}, false).stall()
                                      : Response::silence());
    // Overrides the 30 s from init for this row only, since init builds a new client for the next.
    // After 500 ms of silence, before the first byte or between pieces, the call raises a
    // Transport error saying "timed out".
    m_client->setResponseTimeout(std::chrono::milliseconds(500));
    Recorder recorder;
    try {
        m_client->chatStream(kBuilder, recorder.callback());
        QFAIL("no error raised");
    } catch (const EApiError &error) {
        QCOMPARE(error.kind(), Kind::Transport);
        QVERIFY2(error.message().contains(QLatin1String("timed out")), qPrintable(error.message()));
    }
    QCOMPARE(recorder.events, afterFirstPiece ? QStringList{"c:one"} : QStringList());
}

void TestChatStream::chunkContent_data() {
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<QString>("content");

    // Content comes from choices[0].delta.content; a missing delta, missing or empty choices and a
    // null content all give an empty string.
    QTest::newRow("text") << QByteArray(R"({"choices":[{"delta":{"content":"hi"}}]})")
                          << QStringLiteral("hi");
    QTest::newRow("role only") << QByteArray(R"({"choices":[{"delta":{"role":"assistant"}}]})")
                               << QString();
    QTest::newRow("null content") << QByteArray(R"({"choices":[{"delta":{"content":null}}]})")
                                  << QString();
    QTest::newRow("no delta") << QByteArray(R"({"choices":[{"finish_reason":"stop"}]})")
                              << QString();
    QTest::newRow("empty choices") << QByteArray(R"({"choices":[]})") << QString();
    QTest::newRow("no choices") << QByteArray(R"({"usage":{}})") << QString();
}

void TestChatStream::chunkContent() {
    QFETCH(QByteArray, chunk);
    QFETCH(QString, content);
    QCOMPARE(ChunkContent(QJsonDocument::fromJson(chunk).object()), content);
}

void TestChatStream::chunkReasoningAndUsage_data() {
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<QString>("reasoning");
    QTest::addColumn<QString>("usage"); // prompt/completion/rate, "-" for none at all

    // Reasoning is read from reasoning_content or from reasoning.
    QTest::newRow("reasoning_content")
        << QByteArray(R"({"choices":[{"delta":{"reasoning_content":"hmm","content":null}}]})")
        << "hmm"
        << "-";
    QTest::newRow("reasoning") << QByteArray(R"({"choices":[{"delta":{"reasoning":"so"}}]})")
                               << "so"
                               << "-";
    // The empty reasoning_content is passed over and "b" is taken from reasoning.
    QTest::newRow("both fields: the first one that has text")
        << QByteArray(R"({"choices":[{"delta":{"reasoning_content":"","reasoning":"b"}}]})") << "b"
        << "-";
    // Usage gives prompt_tokens and completion_tokens and ignores total_tokens; it gives no rate,
    // hence the trailing "?".
    QTest::newRow("usage chunk after the answer")
        << QByteArray(
               R"({"choices":[],"usage":{"prompt_tokens":812,"completion_tokens":64,"total_tokens":876}})")
        << ""
        << "812/64/?";
    // Without usage, timings supply prompt_n, predicted_n and predicted_per_second.
    QTest::newRow("llama.cpp timings")
        << QByteArray(
               R"({"choices":[{"delta":{},"finish_reason":"stop"}],"timings":{"prompt_n":30,"predicted_n":12,"predicted_per_second":38.5}})")
        << ""
        << "30/12/38.5";
    // When both are present usage is used, 5/6 rather than 1/2, and no rate is taken from timings.
    QTest::newRow("usage wins over timings")
        << QByteArray(
               R"({"usage":{"prompt_tokens":5,"completion_tokens":6},"timings":{"prompt_n":1,"predicted_n":2}})")
        << ""
        << "5/6/?";
    // A null usage counts as none.
    QTest::newRow("null usage, as streamed before the last chunk")
        << QByteArray(R"({"choices":[{"delta":{"content":"x"}}],"usage":null})") << ""
        << "-";
    // A negative or fractional count and a zero rate are dropped; with nothing valid left
    // ChunkUsage returns no value at all, shown as "-".
    QTest::newRow("counts that are no counts are ignored")
        << QByteArray(
               R"({"usage":{"prompt_tokens":-1,"completion_tokens":1.5},"timings":{"predicted_per_second":0}})")
        << ""
        << "-";
    // A count given as a string is dropped while the valid one is kept.
    QTest::newRow("counts as strings are ignored")
        << QByteArray(R"({"usage":{"prompt_tokens":"812","completion_tokens":64}})") << ""
        << "?/64/?";
}

void TestChatStream::chunkReasoningAndUsage() {
    QFETCH(QByteArray, chunk);
    QFETCH(QString, reasoning);
    QFETCH(QString, usage);
    const QJsonObject object = QJsonDocument::fromJson(chunk).object();
    // A typo in a row's JSON would make fromJson return an empty object; this check catches it
    // before the real comparisons.
    QVERIFY(!object.isEmpty());
    QCOMPARE(ChunkReasoning(object), reasoning);
    const auto read = ChunkUsage(object);
    // Formats an optional field, or "?" when it is empty; 38.5 and 812 print as written.
    const auto number = [](const auto &value) {
        return value ? QString::number(*value) : QStringLiteral("?");
    };
    QCOMPARE(read ? number(read->promptTokens) + '/' + number(read->completionTokens) + '/' +
                        number(read->tokensPerSecond)
                  : QStringLiteral("-"),
             usage);
}

// Creates a QCoreApplication and runs every test slot of TestChatStream.
QTEST_GUILESS_MAIN(TestChatStream)
#include "tst_chat_stream.moc"
