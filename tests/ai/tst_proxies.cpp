// Which requests go through a proxy of the environment: those to this computer never, those to
// other hosts as libcurl reads the variables. The proxy is a server on 127.0.0.1 that records
// what reaches it; the other hosts are names under ".invalid", which only the proxy ever sees.
#include "ai/ai_api.h"
#include "ai/api_error.h"
#include "ai/chat_chunk.h"
#include "ai/chat_client.h"
#include "fake_openai_server.h"
#include "test_pki.h"

#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

using Response = FakeOpenAiServer::Response;
using Options = FakeOpenAiServer::Options;
using Request = FakeOpenAiServer::Request;

namespace {

// Each proxy variable in both cases, NO_PROXY included; clearing all of them keeps the machine's
// own settings out of every case.
const char *const kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "ALL_PROXY",  "all_proxy",  "NO_PROXY",    "no_proxy"};

// What the servers on this computer answer to a listing; expectedAnswer gives its one id.
const QByteArray kModelList = R"({"object":"list","data":[{"id":"local-model"}]})";

void clearProxyVariables() {
    for (const char *name : kProxyVariables)
        qunsetenv(name);
}

// What one request gave: the text of a chat, the ids of a model listing, or the error.
struct Outcome {
    // ok only when no EApiError came; answer is the streamed text or the ids joined by commas;
    // reused is set for a chat only.
    bool ok = false;
    QString answer;
    QString error;
    bool reused = false;
};

// "chat" streams a chat request, "models" asks for the model list, as the settings dialog does.
Outcome send(const QString &call, const QString &baseUrl, const QString &caFile) {
    Outcome outcome;
    try {
        if (call == QLatin1String("models")) {
            TAIAPI api;
            api.setBaseUrl(baseUrl);
            api.setApiKey(QStringLiteral("key"));
            api.setCaFile(caFile);
            // Ids are joined with a comma, so the one model gives "local-model".
            outcome.answer = api.GetModels().join(u',');
        } else {
            TChatClient client;
            client.setBaseUrl(baseUrl);
            client.setToken(QStringLiteral("key"));
            client.setCaFile(caFile);
            // The least a streamed chat request needs: a model and stream set to true.
            const auto builder = [](QJsonObject &params) {
                params.insert(QStringLiteral("model"), QStringLiteral("m"));
                params.insert(QStringLiteral("stream"), true);
            };
            // Each chunk adds its content; a chunk with no value adds nothing.
            const auto callback = [&](const std::optional<QJsonObject> &chunk, bool, bool &) {
                if (chunk)
                    outcome.answer += ChunkContent(*chunk);
            };
            client.chatStream(builder, callback);
            // Read after the stream ended: whether this transfer went over a connection kept from
            // before.
            outcome.reused = client.lastTransfer().reused;
        }
        outcome.ok = true;
    } catch (const EApiError &error) {
        outcome.error = error.message();
    }
    return outcome;
}

// The answer matching each call: a JSON model list, or an SSE stream with the one piece "direct".
Response answerTo(const QString &call) {
    return call == QLatin1String("models") ? Response::json(200, kModelList)
                                           : Response::sse({QStringLiteral("direct")});
}

QString expectedAnswer(const QString &call) {
    return call == QLatin1String("models") ? QStringLiteral("local-model")
                                           : QStringLiteral("direct");
}

} // namespace

class TestProxies : public QObject {
    Q_OBJECT

private:
    // Holds ca.pem for the whole case, so clients can check the TLS servers' certificates.
    QTemporaryDir m_folder;
    // A new proxy is made for each test, so its request log starts empty; cleanup destroys it.
    std::unique_ptr<FakeOpenAiServer> m_proxy;

    QString caFile() const { return m_folder.filePath(QStringLiteral("ca.pem")); }
    QByteArray proxyUrl() const {
        return "http://127.0.0.1:" + QByteArray::number(m_proxy->port());
    }

private slots:
    void initTestCase() {
        QVERIFY(m_folder.isValid());
        QFile ca(caFile());
        QVERIFY(ca.open(QIODevice::WriteOnly));
        // Written once for the case; only the TLS rows pass it to the clients.
        ca.write(TestPki::shared().caPem);
    }
    // The machine's own variables must not decide where a case goes.
    void init() {
        // Cleared before the proxy exists, so no variable left over from the machine or an earlier
        // case names another proxy.
        clearProxyVariables();
        m_proxy = std::make_unique<FakeOpenAiServer>();
        // Whatever reaches it is refused; what counts is that it came.
        m_proxy->setStandingAnswer(Response::text(403, "proxy"));
    }
    void cleanup() {
        // The proxy goes first, then the variables, so no later case finds either.
        m_proxy.reset();
        clearProxyVariables();
    }

    // An endpoint on this computer, named in any of its forms, is reached directly whichever
    // variable names a proxy; the proxy sees nothing, not even a CONNECT.
    void thisComputerGoesPastTheProxy_data() {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("address"); // where the server listens
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("url"); // %1: the server's port
        QTest::addColumn<QString>("call");
        const QByteArray local = "127.0.0.1";
        const struct {
            const char *name;
            QByteArray variable;
            QByteArray address;
            bool tls;
            QString url;
        } cases[] = {
            {"127.0.0.1", "http_proxy", local, false, QStringLiteral("http://127.0.0.1:%1/v1")},
            {"localhost", "http_proxy", local, false, QStringLiteral("http://localhost:%1/v1")},
            {"LOCALHOST", "ALL_PROXY", local, false, QStringLiteral("http://LOCALHOST:%1/v1")},
            {"[::1]", "http_proxy", "::1", false, QStringLiteral("http://[::1]:%1/v1")},
            {"127.1.2.3", "http_proxy", "127.1.2.3", false,
             QStringLiteral("http://127.1.2.3:%1/v1")},
            {"127.1, the short form", "all_proxy", local, false,
             QStringLiteral("http://127.1:%1/v1")},
            {"[::ffff:127.0.0.1]", "ALL_PROXY", local, false,
             QStringLiteral("http://[::ffff:127.0.0.1]:%1/v1")},
            {"https to 127.0.0.1", "https_proxy", local, true,
             QStringLiteral("https://127.0.0.1:%1/v1")},
            {"https to localhost", "HTTPS_PROXY", local, true,
             QStringLiteral("https://localhost:%1/v1")},
            {"https to 127.0.0.1 with ALL_PROXY", "ALL_PROXY", local, true,
             QStringLiteral("https://127.0.0.1:%1/v1")},
        };
        // Each case runs for a chat and for a listing: ten cases give twenty rows.
        for (const auto &row : cases) {
            for (const char *call : {"chat", "models"}) {
                QTest::addRow("%s, %s, %s", row.name, row.variable.constData(), call)
                    << row.variable << row.address << row.tls << row.url
                    << QString::fromLatin1(call);
            }
        }
    }
    void thisComputerGoesPastTheProxy() {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, address);
        QFETCH(bool, tls);
        QFETCH(QString, url);
        QFETCH(QString, call);
        std::unique_ptr<FakeOpenAiServer> server;
        try {
            // Options binds the server to the row's address; a runtime_error means it could not be
            // made there.
            server = std::make_unique<FakeOpenAiServer>(Options{false, tls, 0, address});
        } catch (const std::runtime_error &error) {
            QSKIP(error.what()); // no IPv6 loopback on this machine
        }
        server->enqueue(answerTo(call));
        // The variable is set only once the server is up, just before the request.
        qputenv(variable.constData(), proxyUrl());

        // The CA file only for HTTPS; plain HTTP gets none.
        const Outcome outcome = send(call, url.arg(server->port()), tls ? caFile() : QString());
        // Checked first, so a request that went through the proxy fails here, not later on a
        // missing answer.
        QCOMPARE(m_proxy->requests().size(), 0);
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        QCOMPARE(outcome.answer, expectedAnswer(call));
        // Exactly one request, so the client did not retry after a proxied attempt.
        QCOMPARE(server->requests().size(), 1);
    }

    // Any other host goes through the proxy the variables name, key and body included, as the
    // curl tool sends it; HTTPS as a tunnel asked for with CONNECT.
    void otherHostsGoThroughTheProxy_data() {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("noProxy");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("method"); // of what reached the proxy
        QTest::addColumn<QByteArray>("target");
        // An empty value leaves NO_PROXY unset.
        const QByteArray none;
        const QString plain = QStringLiteral("http://example.invalid:8080/v1");
        const QString secure = QStringLiteral("https://example.invalid/v1");
        const QString chat = QStringLiteral("chat");
        const QString models = QStringLiteral("models");
        const QByteArray post = "POST";
        const QByteArray get = "GET";
        const QByteArray connect = "CONNECT";
        // Plain HTTP through a proxy: the proxy gets the full URL as the target, the base URL plus
        // "/chat/completions".
        QTest::newRow("http_proxy, chat")
            << QByteArray("http_proxy") << none << plain << chat << post
            << QByteArray("http://example.invalid:8080/v1/chat/"
                          "completions");
        QTest::newRow("http_proxy, models")
            << QByteArray("http_proxy") << none << plain << models << get
            << QByteArray("http://example.invalid:8080/v1/models");
        QTest::newRow("ALL_PROXY, chat") << QByteArray("ALL_PROXY") << none << plain << chat << post
                                         << QByteArray("http://example.invalid:8080/v1/chat/"
                                                       "completions");
        // HTTPS: the proxy sees only CONNECT to host and port, 443 since the URL names none.
        QTest::newRow("https_proxy, chat") << QByteArray("https_proxy") << none << secure << chat
                                           << connect << QByteArray("example.invalid:443");
        QTest::newRow("HTTPS_PROXY, models")
            << QByteArray("HTTPS_PROXY") << none << secure << models << connect
            << QByteArray("example.invalid:443");
        QTest::newRow("all_proxy, https") << QByteArray("all_proxy") << none << secure << chat
                                          << connect << QByteArray("example.invalid:443");
        // Names under ".invalid" that only begin like this computer's are other hosts and go
        // through the proxy.
        QTest::newRow("a name that begins as a loopback address")
            << QByteArray("http_proxy") << none << QStringLiteral("http://127.0.0.1.invalid/v1")
            << chat << post << QByteArray("http://127.0.0.1.invalid/v1/chat/completions");
        QTest::newRow("a name that begins with localhost")
            << QByteArray("http_proxy") << none << QStringLiteral("http://localhost.invalid/v1")
            << models << get << QByteArray("http://localhost.invalid/v1/models");
        QTest::newRow("NO_PROXY naming another host")
            << QByteArray("http_proxy") << QByteArray("other.invalid,127.0.0.1") << plain << chat
            << post << QByteArray("http://example.invalid:8080/v1/chat/completions");
    }
    void otherHostsGoThroughTheProxy() {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, noProxy);
        QFETCH(QString, url);
        QFETCH(QString, call);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        qputenv(variable.constData(), proxyUrl());
        if (!noProxy.isEmpty())
            qputenv("NO_PROXY", noProxy);

        const Outcome outcome = send(call, url, QString());
        // The proxy answers 403 to anything, so a request that reached it fails.
        QVERIFY(!outcome.ok); // the proxy refused it
        const QList<Request> requests = m_proxy->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.at(0).method, method);
        QCOMPARE(requests.at(0).path, target);
        if (method != "CONNECT") // inside the tunnel the proxy would read nothing
            QCOMPARE(requests.at(0).header("Authorization"), QByteArray("Bearer key"));
    }

    // Requests to this computer keep their connection across a request that went through the
    // proxy in between.
    void directConnectionsAreKeptBesideProxiedOnes() {
        FakeOpenAiServer server(Options{true, false, 0});
        server.enqueue(Response::sse({QStringLiteral("first")}));
        server.enqueue(Response::sse({QStringLiteral("second")}));
        qputenv("http_proxy", proxyUrl());

        // The first direct chat opens a connection to the server.
        const Outcome first = send(QStringLiteral("chat"), server.baseUrl(), QString());
        QVERIFY2(first.ok, qPrintable(first.error));
        // A proxied chat in between, refused by the proxy.
        const Outcome proxied =
            send(QStringLiteral("chat"), QStringLiteral("http://example.invalid/v1"), QString());
        QVERIFY(!proxied.ok);
        QCOMPARE(m_proxy->requests().size(), 1);
        const Outcome second = send(QStringLiteral("chat"), server.baseUrl(), QString());
        QVERIFY2(second.ok, qPrintable(second.error));
        QCOMPARE(second.answer, QStringLiteral("second"));
        // The second direct chat went over the first connection: reused, and the server accepted
        // one connection in all.
        QVERIFY(second.reused);
        QCOMPARE(server.acceptedConnections(), 1);
        // Still one: the second direct chat did not go through the proxy either.
        QCOMPARE(m_proxy->requests().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestProxies)
#include "tst_proxies.moc"
