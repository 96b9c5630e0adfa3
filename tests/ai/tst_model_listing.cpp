// The model list of an endpoint: the request, the shapes of an answer, and its errors.
#include "ai/ai_api.h"
#include "ai/api_error.h"
#include "fake_openai_server.h"

#include <QtTest>

#include <atomic>
#include <future>

using Response = FakeOpenAiServer::Response;

// One server serves every slot of the case, so its request log and its count of abandoned answers
// grow from slot to slot; the tests below measure against a count taken first, or read the last
// request, rather than expect a fresh log.
class TestModelListing : public QObject {
    Q_OBJECT

private slots:
    void requestCarriesKeyOrPlaceholder_data();
    void requestCarriesKeyOrPlaceholder();
    void answerShapes_data();
    void answerShapes();
    void failures_data();
    void failures();
    void emptyBaseUrl();
    void stopAbandonsTheListing_data();
    void stopAbandonsTheListing();

private:
    FakeOpenAiServer m_server;
};

void TestModelListing::requestCarriesKeyOrPlaceholder_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("authorization");
    QTest::newRow("key") << QStringLiteral("sk-abc") << QByteArray("Bearer sk-abc");
    // Without a key the request still carries an Authorization header, with "XXX" in place of the
    // key.
    QTest::newRow("no key") << QString() << QByteArray("Bearer XXX");
}

void TestModelListing::requestCarriesKeyOrPlaceholder() {
    QFETCH(QString, key);
    QFETCH(QByteArray, authorization);

    // An empty data array is an answer like any other: GetModels gives an empty list and raises
    // nothing.
    m_server.enqueue(Response::json(200, R"({"object":"list","data":[]})"));
    TAIAPI api;
    api.setBaseUrl(m_server.baseUrl());
    api.setApiKey(key);
    QVERIFY(api.GetModels().isEmpty());
    // The last request, since requests of earlier slots are still in the log.
    const FakeOpenAiServer::Request request = m_server.requests().constLast();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, QByteArray("/v1/models"));
    QCOMPARE(request.header("Authorization"), authorization);
    QCOMPARE(request.header("Accept-Charset"), QByteArray("utf-8"));
    // A plain GET: no body, and so no Content-Type.
    QVERIFY(!request.hasHeader("Content-Type"));
    QVERIFY(request.body.isEmpty());
}

void TestModelListing::answerShapes_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("ids");

    // Ids come back in the order of the answer, not sorted: c, a, b stays c, a, b.
    QTest::newRow("answer order kept")
        << QByteArray(R"({"object":"list","data":[{"id":"c","object":"model"},)"
                      R"({"id":"a","object":"model"},{"id":"b","object":"model"}]})")
        << QStringList{"c", "a", "b"};
    QTest::newRow("non-ASCII id") << QByteArray(R"({"data":[{"id":"\u30e2\u30c7\u30eb"}]})")
                                  << QStringList{QString::fromUtf8("モデル")};
    // Any answer with no data array of objects gives an empty list, not an error; only the cases
    // in failures raise.
    QTest::newRow("no data array") << QByteArray(R"({"object":"list"})") << QStringList();
    QTest::newRow("data not an array") << QByteArray(R"({"data":{"id":"a"}})") << QStringList();
    QTest::newRow("array instead of object") << QByteArray(R"([{"id":"a"}])") << QStringList();
    QTest::newRow("plain text") << QByteArray("hello") << QStringList();
}

void TestModelListing::answerShapes() {
    QFETCH(QByteArray, body);
    QFETCH(QStringList, ids);

    m_server.enqueue(Response::json(200, body));
    TAIAPI api;
    api.setBaseUrl(m_server.baseUrl());
    QCOMPARE(api.GetModels(), ids);
}

void TestModelListing::failures_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");

    // Of an OpenAI-style error object only its message is raised; type, param and code are
    // dropped.
    QTest::newRow("wrong key")
        << 401
        << QByteArray(R"({"error":{"message":"Incorrect API key provided: sk-abc.","type":)"
                      R"("invalid_request_error","param":null,"code":"invalid_api_key"}})")
        << QStringLiteral("Incorrect API key provided: sk-abc.");
    // A body that is no JSON: the message is made of the status code and its reason phrase.
    QTest::newRow("plain error body") << 502 << QByteArray("Bad Gateway")
                                      << QStringLiteral("Unknown error. Code: 502 Bad Gateway");
    // An empty body or a JSON null with status 200 raises, where the plain text "hello" in
    // answerShapes gave an empty list.
    QTest::newRow("empty body") << 200 << QByteArray()
                                << QStringLiteral("Empty or invalid response");
    QTest::newRow("null") << 200 << QByteArray("null")
                          << QStringLiteral("Empty or invalid response");
}

void TestModelListing::failures() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);

    m_server.enqueue(Response::json(status, body));
    TAIAPI api;
    api.setBaseUrl(m_server.baseUrl());
    api.setApiKey(QStringLiteral("sk-abc"));
    // QFAIL returns from the slot, so the catch is reached only when GetModels raises.
    try {
        api.GetModels();
        QFAIL("no error raised");
    } catch (const EApiError &error) {
        QCOMPARE(error.message(), message);
    }
}

// No base URL set: the call raises before any connection, so the shared log keeps its size.
void TestModelListing::emptyBaseUrl() {
    const qsizetype before = m_server.requests().size();
    TAIAPI api;
    api.setApiKey(QStringLiteral("sk-abc"));
    try {
        api.GetModels();
        QFAIL("no error raised");
    } catch (const EApiError &error) {
        QCOMPARE(error.message(), QStringLiteral("Base url is empty!"));
    }
    QCOMPARE(m_server.requests().size(), before);
}

// statusFirst makes the server send its status line and then stall, so the client is blocked on
// the body rather than on the headers; raisedBefore sets the flag before GetModels starts.
void TestModelListing::stopAbandonsTheListing_data() {
    QTest::addColumn<bool>("statusFirst");
    QTest::addColumn<bool>("raisedBefore");
    QTest::newRow("silent server") << false << false;
    QTest::newRow("status line, then silence") << true << false;
    QTest::newRow("raised before the start") << false << true;
}

// A worker blocked on a silent server ends on the stop flag alone, with no error and no list.
void TestModelListing::stopAbandonsTheListing() {
    QFETCH(bool, statusFirst);
    QFETCH(bool, raisedBefore);

    // With the flag raised first no request is expected, so nothing is queued.
    if (!raisedBefore)
        m_server.enqueue(statusFirst ? Response(200).streamed().stall() : Response::silence());
    const qsizetype before = m_server.requests().size();
    // Counted now because the server is shared: a later wait needs one more than this.
    const int abandoned = m_server.abandonedResponses();
    std::atomic_bool stop{raisedBefore};
    auto listing = std::async(std::launch::async, [&] {
        TAIAPI api;
        api.setBaseUrl(m_server.baseUrl());
        api.setApiKey(QStringLiteral("sk-abc"));
        // This overload returns an optional list; no value means the listing was abandoned.
        return api.GetModels(stop);
    });
    if (!raisedBefore) {
        // Waiting for the request puts the stop while the client is blocked on the server, not
        // before it connects.
        QVERIFY(m_server.waitForRequests(int(before) + 1));
        stop = true;
    }

    // Without the flag the client would wait out its 60 s silence time-out and raise.
    std::optional<QStringList> names;
    // An error here would mean the stop was turned into a failure; its message becomes the test's.
    try {
        names = listing.get();
    } catch (const EApiError &error) {
        QFAIL(qPrintable(error.message()));
    }
    // Abandoned means no value at all, not an empty list.
    QVERIFY(!names.has_value());
    if (raisedBefore)
        QCOMPARE(m_server.requests().size(), before); // nothing was sent
    else
        QVERIFY(m_server.waitForAbandoned(abandoned + 1)); // the connection was dropped
}

QTEST_GUILESS_MAIN(TestModelListing)
#include "tst_model_listing.moc"
