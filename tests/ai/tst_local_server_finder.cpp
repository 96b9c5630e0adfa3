// Model servers on this computer, found by their answer to GET /v1/models: which answers count,
// that every port is asked at once, and that a silent port or the stop flag ends the search.
// The servers listen on free ports here; the dialog's test uses the usual ones.
#include "ai/local_server_finder.h"
#include "fake_openai_server.h"

#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

using Response = FakeOpenAiServer::Response;
using namespace std::chrono_literals;

namespace {

const QByteArray kModelList =
    R"({"object":"list","data":[{"id":"qwen2.5-vl-7b","object":"model"}]})";

// A port nothing listens on: one that was free a moment ago.
quint16 closedPort() {
    FakeOpenAiServer server;
    return server.port();
}

} // namespace

class TestLocalServerFinder : public QObject {
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void onlyServersThatListModelsAreFound();
    void proxiesOfTheEnvironmentAreNotAsked();
    void stopEndsTheSearch_data();
    void stopEndsTheSearch();
    void sameServer_data();
    void sameServer();
};

void TestLocalServerFinder::answers_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("found");

    const QByteArray json = "application/json";
    QTest::newRow("model list") << 200 << json << kModelList << 0 << true;
    QTest::newRow("no models loaded") << 200 << json << QByteArray(R"({"data":[]})") << 0 << true;
    QTest::newRow("list without a content type")
        << 200 << QByteArray() << QByteArray(R"({"data":[]})") << 0 << true;
    QTest::newRow("not found") << 404 << json << QByteArray(R"({"error":{"message":"Not Found"}})")
                               << 0 << false;
    QTest::newRow("model list with an error status") << 500 << json << kModelList << 0 << false;
    QTest::newRow("needs a key") << 401 << json << QByteArray(R"({"error":{"message":"Bad key."}})")
                                 << 0 << false;
    QTest::newRow("web page") << 200 << QByteArray("text/html")
                              << QByteArray("<!DOCTYPE html><html><body>data</body></html>") << 0
                              << false;
    QTest::newRow("other JSON") << 200 << json << QByteArray(R"({"models":[{"name":"llava"}]})")
                                << 0 << false;
    QTest::newRow("data that is no array")
        << 200 << json << QByteArray(R"({"data":{"id":"x"}})") << 0 << false;
    QTest::newRow("bare array") << 200 << json << QByteArray(R"([{"data":[]}])") << 0 << false;
    QTest::newRow("empty answer") << 200 << json << QByteArray() << 0 << false;
    QTest::newRow("far too large")
        << 200 << json
        << QByteArray(R"({"data":[],"pad":")") + QByteArray(2 * 1024 * 1024, 'x') + "\"}" << 0
        << false;
    QTest::newRow("answers too late") << 200 << json << kModelList << 1500 << false;
}

void TestLocalServerFinder::answers() {
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(int, delayMs);
    QFETCH(bool, found);
    FakeOpenAiServer server;
    Response response(status);
    if (!contentType.isEmpty())
        response.header("Content-Type", contentType);
    server.enqueue(response.send(body).delayed(delayMs));

    const std::atomic_bool stop{false};
    const auto result = TLocalServerFinder::Find({server.port()}, stop);

    QVERIFY(result);
    QCOMPARE(*result, found ? QStringList{server.baseUrl()} : QStringList());
    QCOMPARE(server.baseUrl(), TLocalServerFinder::BaseUrl(server.port()));
    const auto requests = server.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).method, QByteArray("GET"));
    QCOMPARE(requests.at(0).path, QByteArray("/v1/models"));
    // Whatever listens there is asked without any key.
    QVERIFY(!requests.at(0).hasHeader("Authorization"));
}

// Two servers that list models among a silent one, one that answers something else and a closed
// port: exactly the two are found, in the order of the ports, and every port was asked at once.
void TestLocalServerFinder::onlyServersThatListModelsAreFound() {
    FakeOpenAiServer silent;
    FakeOpenAiServer first;
    FakeOpenAiServer other;
    FakeOpenAiServer second;
    silent.setStandingAnswer(Response::silence());
    first.setStandingAnswer(Response::json(200, kModelList));
    other.setStandingAnswer(Response::text(200, "<html>a router's page</html>"));
    second.setStandingAnswer(Response::json(200, R"({"object":"list","data":[]})"));
    const QList<quint16> ports = {silent.port(), first.port(), closedPort(), other.port(),
                                  second.port()};

    const std::atomic_bool stop{false};
    const auto started = std::chrono::steady_clock::now();
    // A budget far above the default, so that asking one port after another would show.
    const auto result = TLocalServerFinder::Find(ports, stop, 3000ms);
    const auto elapsed = std::chrono::steady_clock::now() - started;

    QVERIFY(result);
    QCOMPARE(*result, QStringList({first.baseUrl(), second.baseUrl()}));
    // The silent port was given its whole budget, then dropped (libcurl's clock may run a
    // little apart from this one).
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    QVERIFY2(elapsed >= 2900ms, qPrintable(QStringLiteral("%1 ms").arg(elapsedMs)));
    QVERIFY(silent.waitForAbandoned(1));
    // The others were asked while the silent one was still waited for, not after it.
    const auto silentAsked = silent.requests().at(0).firstByteAt;
    for (const FakeOpenAiServer *server : {&first, &other, &second}) {
        QCOMPARE(server->requests().size(), 1);
        QVERIFY(server->requests().at(0).firstByteAt - silentAsked < 3000ms);
    }

    // With the default budget a silent port is given up as well.
    const auto again = TLocalServerFinder::Find(ports, stop);
    QVERIFY(again);
    QCOMPARE(*again, QStringList({first.baseUrl(), second.baseUrl()}));
    QVERIFY(silent.waitForAbandoned(2));
}

// A search asks this computer itself, whatever proxy the environment names.
void TestLocalServerFinder::proxiesOfTheEnvironmentAreNotAsked() {
    FakeOpenAiServer proxy;
    FakeOpenAiServer server;
    proxy.setStandingAnswer(Response::json(200, kModelList));
    server.setStandingAnswer(Response::json(200, kModelList));
    const QByteArray proxyUrl = "http://127.0.0.1:" + QByteArray::number(proxy.port());
    const char *const variables[] = {"http_proxy", "ALL_PROXY", "all_proxy"};
    for (const char *name : variables)
        qputenv(name, proxyUrl);
    const auto restore = qScopeGuard([&] {
        for (const char *name : variables)
            qunsetenv(name);
    });
    qunsetenv("NO_PROXY");
    qunsetenv("no_proxy");

    const std::atomic_bool stop{false};
    const auto result = TLocalServerFinder::Find({server.port()}, stop, 3000ms);
    QVERIFY(result);
    QCOMPARE(*result, QStringList({server.baseUrl()}));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(proxy.requests().size(), 0);
}

void TestLocalServerFinder::stopEndsTheSearch_data() {
    QTest::addColumn<bool>("raisedBefore");
    QTest::newRow("raised before") << true;
    QTest::newRow("raised while a port is silent") << false;
}

void TestLocalServerFinder::stopEndsTheSearch() {
    QFETCH(bool, raisedBefore);
    FakeOpenAiServer silent;
    FakeOpenAiServer answering;
    silent.setStandingAnswer(Response::silence());
    answering.setStandingAnswer(Response::json(200, kModelList));
    std::atomic_bool stop{raisedBefore};

    // Longer than any test: only the stop can end it.
    auto search = std::async(std::launch::async, [&] {
        return TLocalServerFinder::Find({answering.port(), silent.port()}, stop, 600000ms);
    });
    if (!raisedBefore) {
        QVERIFY(silent.waitForRequests(1));
        stop = true;
    }
    QCOMPARE(search.get(), std::nullopt);
    if (!raisedBefore)
        QVERIFY(silent.waitForAbandoned(1));
}

void TestLocalServerFinder::sameServer_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");

    const QString found = QStringLiteral("http://127.0.0.1:1234/v1");
    QTest::newRow("same text") << found << found << true;
    QTest::newRow("localhost is this computer") << "http://localhost:1234/v1" << found << true;
    QTest::newRow("host in capitals") << "http://LocalHost:1234/v1" << found << true;
    QTest::newRow("trailing slash") << "http://localhost:1234/v1/" << found << true;
    QTest::newRow("spaces around") << " http://localhost:1234/v1 " << found << true;
    QTest::newRow("other port") << "http://localhost:1235/v1" << found << false;
    QTest::newRow("other path") << "http://localhost:1234/api/v1" << found << false;
    QTest::newRow("no path") << "http://localhost:1234" << found << false;
    QTest::newRow("https") << "https://localhost:1234/v1" << found << false;
    QTest::newRow("another computer") << "http://192.168.1.20:1234/v1" << found << false;
    QTest::newRow("scheme's port") << "http://localhost/v1"
                                   << "http://127.0.0.1:80/v1" << true;
    QTest::newRow("cloud preset") << "https://generativelanguage.googleapis.com/v1beta/openai"
                                  << found << false;
    QTest::newRow("no URL") << "" << found << false;
    QTest::newRow("two empty texts") << ""
                                     << "" << false;
}

void TestLocalServerFinder::sameServer() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(TLocalServerFinder::SameServer(a, b), same);
    QCOMPARE(TLocalServerFinder::SameServer(b, a), same);
}

QTEST_GUILESS_MAIN(TestLocalServerFinder)
#include "tst_local_server_finder.moc"
