// Connections kept between requests, the second attempt when a kept-alive one was closed by
// the server, whose certificates HTTPS trusts, and the figures of a transfer: against a real
// HTTP(S) server on 127.0.0.1.
#include "ai/ai_api.h"
#include "ai/api_error.h"
#include "ai/chat_chunk.h"
#include "ai/chat_client.h"
#include "fake_openai_server.h"
#include "test_pki.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Response = FakeOpenAiServer::Response;
using Options = FakeOpenAiServer::Options;
using Request = FakeOpenAiServer::Request;

namespace {

const char *const kTrustVariables[] = {"CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR"};

// What one chatStream gave: the text, how it ended, or the error's message.
struct Outcome {
    QString text;
    bool ok = false;
    QString error;
    TChatClient::StreamEnd end = TChatClient::StreamEnd::Ended;
    TTransferTimes times;
    QStringList events; // "sent", "piece" in the order they happened
};

Outcome chat(const QString &baseUrl, const QString &caFile = {}, const QByteArray &text = "hi",
             const std::atomic_bool *stop = nullptr) {
    TChatClient client; // a new client per request, as every job makes
    client.setBaseUrl(baseUrl);
    client.setToken(QStringLiteral("key"));
    client.setCaFile(caFile);
    Outcome outcome;
    client.setSentCallback([&] { outcome.events << QStringLiteral("sent"); });
    const auto builder = [&](QJsonObject &params) {
        params.insert(QStringLiteral("model"), QStringLiteral("m"));
        params.insert(QStringLiteral("stream"), true);
        params.insert(QStringLiteral("text"), QString::fromLatin1(text));
    };
    const auto callback = [&](const std::optional<QJsonObject> &chunk, bool, bool &) {
        if (chunk) {
            outcome.text += ChunkContent(*chunk);
            outcome.events << QStringLiteral("piece");
        }
    };
    try {
        outcome.end = client.chatStream(builder, callback, stop);
        outcome.ok = true;
    } catch (const EApiError &error) {
        outcome.error = error.message();
    }
    outcome.times = client.lastTransfer();
    return outcome;
}

QList<Request> complete(const QList<Request> &requests) {
    QList<Request> found;
    for (const Request &request : requests)
        if (request.complete)
            found << request;
    return found;
}

void clearTrustVariables() {
    for (const char *name : kTrustVariables)
        qunsetenv(name);
}

// Ends an open() that waits on the FIFO by opening its other end; nothing when none waits.
void releaseFifo(const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
}

// Runs the request on a thread of its own, as a job's worker would. False when it has not
// returned after a while: then it waited on the FIFO, which is released so that it ends.
bool finishes(const std::function<Outcome()> &request, const QString &fifo, Outcome &outcome) {
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        Outcome outcome;
    };
    const auto state = std::make_shared<State>();
    std::thread worker([state, request] {
        Outcome result = request();
        std::lock_guard lock(state->mutex);
        state->outcome = std::move(result);
        state->done = true;
        state->changed.notify_all();
    });
    std::unique_lock lock(state->mutex);
    if (state->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state->done; })) {
        lock.unlock();
        worker.join();
        outcome = state->outcome;
        return true;
    }
    lock.unlock();
    releaseFifo(fifo);
    worker.detach(); // still reading if what it opened never ends
    return false;
}

} // namespace

class TestConnections : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_folder;

    QString path(const QString &name) const {
        return name.isEmpty() ? QString() : m_folder.filePath(name);
    }
    void write(const QString &name, const QByteArray &bytes) {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_folder.isValid());
        write(QStringLiteral("ca.pem"), TestPki::shared().caPem);
        const TestPki other = TestPki::make(QStringLiteral("Another CA"));
        write(QStringLiteral("other.pem"), other.caPem);
        write(QStringLiteral("both.pem"), other.caPem + TestPki::shared().caPem);
        write(QStringLiteral("no-certificate.pem"), "not a certificate\n");
        // A CA folder as OpenSSL reads it: one file per authority, named by its subject hash.
        QVERIFY(QDir(m_folder.path()).mkdir(QStringLiteral("folder")));
        write(QStringLiteral("folder/") + TestPki::shared().caFolderName(),
              TestPki::shared().caPem);
        QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0600), 0);
        // The authority, then blank lines up to the limit, and one byte past it.
        QByteArray padded = TestPki::shared().caPem;
        padded.append(TChatClient::kCaFileLimit - padded.size(), '\n');
        write(QStringLiteral("limit.pem"), padded);
        write(QStringLiteral("large.pem"), padded + '\n');
        QVERIFY(QFile::link(path(QStringLiteral("ca.pem")), path(QStringLiteral("link.pem"))));
    }
    // The machine's own variables must not decide what a case trusts.
    void init() { clearTrustVariables(); }
    void cleanupTestCase() { clearTrustVariables(); }

    void consecutiveRequestsShareOneConnection_data() {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }
    void consecutiveRequestsShareOneConnection() {
        QFETCH(bool, tls);
        FakeOpenAiServer server(Options{true, tls, 0});
        const QString caFile = tls ? path(QStringLiteral("ca.pem")) : QString();
        QList<Outcome> outcomes;
        for (int i = 0; i < 5; ++i) {
            server.enqueue(Response::sse({QStringLiteral("a%1").arg(i), QStringLiteral("b")}));
            outcomes << chat(server.baseUrl(), caFile, "request " + QByteArray::number(i));
            QVERIFY2(outcomes.last().ok, qPrintable(outcomes.last().error));
            QCOMPARE(outcomes.last().text, QStringLiteral("a%1b").arg(i));
        }
        // The model listing, another client of its own, goes the same way.
        server.enqueue(Response::json(200, R"({"data":[{"id":"m1"}]})"));
        TAIAPI api;
        api.setBaseUrl(server.baseUrl());
        api.setCaFile(caFile);
        QCOMPARE(api.GetModels(), QStringList{QStringLiteral("m1")});

        QCOMPARE(server.acceptedConnections(), 1);
        const QList<Request> requests = server.requests();
        QCOMPARE(requests.size(), 6);
        for (const Request &request : requests)
            QCOMPARE(request.connection, 1);
        // What the server sees of a request does not depend on the connection it comes on.
        QCOMPARE(requests[1].headers, requests[0].headers);
        QVERIFY(!requests[1].hasHeader("Connection"));
        QCOMPARE(requests[1].json().value(QStringLiteral("text")).toString(),
                 QStringLiteral("request 1"));

        // The figures: a new connection first, then the same one.
        const TTransferTimes first = outcomes[0].times;
        QVERIFY(!first.reused);
        QVERIFY(first.connectedMs > 0);
        if (tls)
            QVERIFY(first.tlsDoneMs >= first.connectedMs);
        else
            QCOMPARE(first.tlsDoneMs, -1.0);
        QVERIFY(first.sentMs >= std::max(first.connectedMs, first.tlsDoneMs));
        QVERIFY(first.firstByteMs >= first.sentMs);
        QVERIFY(first.totalMs >= first.firstByteMs);
        for (int i = 1; i < outcomes.size(); ++i) {
            const TTransferTimes times = outcomes[i].times;
            QVERIFY(times.reused);
            QVERIFY(!times.retried);
            QCOMPARE(times.connectedMs, 0.0);
            QCOMPARE(times.tlsDoneMs, tls ? 0.0 : -1.0);
            QVERIFY(times.sentMs >= 0);
            QVERIFY(times.firstByteMs >= times.sentMs);
            QCOMPARE(times.bytesSent, qint64(requests[i].headSize + requests[i].body.size()));
            QVERIFY(times.bytesReceived > 0);
            // The whole request went out before the first piece of its answer came back.
            QCOMPARE(outcomes[i].events,
                     (QStringList{QStringLiteral("sent"), QStringLiteral("piece"),
                                  QStringLiteral("piece")}));
        }
    }

    // A server closes a kept-alive connection between two requests, or right after reading
    // one, or resets it while the body is still being sent; only when nothing of an answer
    // came does the request go once more, on a new connection.
    void unansweredRequest_data() {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("keptAlive");    // a first request leaves a connection open
        QTest::addColumn<QString>("trouble");   // "idle close", "hang-up", ...
        QTest::addColumn<int>("bodyMegabytes"); // of the request that meets the trouble
        QTest::addColumn<QString>("text");      // null: the request fails
        QTest::addColumn<int>("requests");      // requests the server read, all in all
        QTest::addColumn<int>("connections");   // connections it accepted
        for (const bool tls : {false, true}) {
            const QByteArray scheme = tls ? "https, " : "http, ";
            QTest::newRow(scheme + "idle connection closed")
                << tls << true << "idle close" << 4 << "ok" << 2 << 2;
            QTest::newRow(scheme + "hang-up on a kept-alive connection")
                << tls << true << "hang-up" << 0 << "ok" << 3 << 2;
            QTest::newRow(scheme + "hang-up twice: no third attempt")
                << tls << true << "hang-up twice" << 0 << QString() << 3 << 2;
            QTest::newRow(scheme + "reset while sending the body")
                << tls << true << "reset" << 16 << "ok" << 3 << 2;
            QTest::newRow(scheme + "hang-up on a new connection: no second attempt")
                << tls << false << "hang-up" << 0 << QString() << 1 << 1;
            QTest::newRow(scheme + "answer cut after its first piece: no second attempt")
                << tls << true << "cut" << 0 << QString() << 2 << 1;
        }
    }
    void unansweredRequest() {
        QFETCH(bool, tls);
        QFETCH(bool, keptAlive);
        QFETCH(QString, trouble);
        QFETCH(int, bodyMegabytes);
        QFETCH(QString, text);
        QFETCH(int, requests);
        QFETCH(int, connections);
        FakeOpenAiServer server(Options{true, tls, 0});
        const QString caFile = tls ? path(QStringLiteral("ca.pem")) : QString();
        if (keptAlive) {
            server.enqueue(Response::sse({QStringLiteral("first")}));
            QVERIFY(chat(server.baseUrl(), caFile).ok);
        }
        if (trouble == QLatin1String("idle close")) {
            server.closeIdleConnections();
        } else if (trouble == QLatin1String("hang-up")) {
            server.enqueue(Response::hangUp());
        } else if (trouble == QLatin1String("hang-up twice")) {
            server.enqueue(Response::hangUp());
            server.enqueue(Response::hangUp());
        } else if (trouble == QLatin1String("reset")) {
            server.enqueue(Response::resetBeforeBody());
        } else if (trouble == QLatin1String("cut")) {
            Response response(200);
            response.streamed().header("Content-Type", "text/event-stream");
            response.send(FakeOpenAiServer::sseEvent(QStringLiteral("part"))).pause(10).cut();
            server.enqueue(response);
        }
        server.enqueue(Response::sse({QStringLiteral("ok")}));

        const QByteArray body(qsizetype(bodyMegabytes) * 1024 * 1024, 'x');
        const Outcome outcome = chat(server.baseUrl(), caFile, body);
        if (text.isNull()) {
            QVERIFY2(!outcome.ok, qPrintable(outcome.text));
            QVERIFY(!outcome.error.isEmpty());
        } else {
            QVERIFY2(outcome.ok, qPrintable(outcome.error));
            QCOMPARE(outcome.text, text);
            QVERIFY(!outcome.times.reused);
        }
        QCOMPARE(server.requests().size(), requests);
        QCOMPARE(server.acceptedConnections(), connections);
        // The request that was answered came whole, once.
        if (!text.isNull()) {
            const QList<Request> whole = complete(server.requests());
            QCOMPARE(whole.last().connection, connections);
            int withBody = 0;
            for (const Request &request : whole)
                withBody +=
                    request.json().value(QStringLiteral("text")).toString().size() == body.size()
                        ? 1
                        : 0;
            QCOMPARE(withBody, trouble == QLatin1String("hang-up") ? 2 : 1);
        }
    }

    void stopOnKeptAliveConnection_data() {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }
    void stopOnKeptAliveConnection() {
        QFETCH(bool, tls);
        FakeOpenAiServer server(Options{true, tls, 0});
        const QString caFile = tls ? path(QStringLiteral("ca.pem")) : QString();
        server.enqueue(Response::sse({QStringLiteral("first")}));
        QVERIFY(chat(server.baseUrl(), caFile).ok);

        // One piece, then the server falls silent on the kept-alive connection.
        Response stalled(200);
        stalled.streamed()
            .header("Content-Type", "text/event-stream")
            .send(FakeOpenAiServer::sseEvent(QStringLiteral("one")))
            .stall();
        server.enqueue(stalled);
        std::atomic_bool stop{false};
        std::thread stopper([&] {
            QVERIFY(server.waitForRequests(2));
            stop = true;
        });
        const Outcome stopped = chat(server.baseUrl(), caFile, "hi", &stop);
        stopper.join();
        QVERIFY2(stopped.ok, qPrintable(stopped.error));
        QCOMPARE(stopped.end, TChatClient::StreamEnd::Stopped);
        QVERIFY(server.waitForAbandoned(1));

        server.enqueue(Response::sse({QStringLiteral("after")}));
        const Outcome next = chat(server.baseUrl(), caFile);
        QVERIFY2(next.ok, qPrintable(next.error));
        QCOMPARE(next.text, QStringLiteral("after"));
    }

    // A caller that cancels on "[DONE]" has its answer; the connection stays for the next
    // request when the answer ends there, and is given up when the server goes on.
    void cancelOnDone_data() {
        QTest::addColumn<bool>("serverGoesOn");
        QTest::addColumn<int>("connections");
        QTest::newRow("the answer ends after [DONE]") << false << 1;
        QTest::newRow("the server goes on after [DONE]") << true << 2;
    }
    void cancelOnDone() {
        QFETCH(bool, serverGoesOn);
        QFETCH(int, connections);
        FakeOpenAiServer server(Options{true, false, 0});
        Response response = Response::sse({QStringLiteral("all")});
        if (serverGoesOn)
            response.send(FakeOpenAiServer::sseEvent(QStringLiteral("more"))).stall();
        server.enqueue(response);
        server.enqueue(Response::sse({QStringLiteral("next")}));

        TChatClient client;
        client.setBaseUrl(server.baseUrl());
        client.setToken(QStringLiteral("key"));
        QString text;
        const auto end = client.chatStream(
            [](QJsonObject &) {},
            [&](const std::optional<QJsonObject> &chunk, bool done, bool &cancel) {
                if (chunk)
                    text += ChunkContent(*chunk);
                cancel = done;
            });
        QCOMPARE(end, TChatClient::StreamEnd::Cancelled);
        QCOMPARE(text, QStringLiteral("all"));
        const Outcome next = chat(server.baseUrl());
        QVERIFY2(next.ok, qPrintable(next.error));
        QCOMPARE(next.text, QStringLiteral("next"));
        QCOMPARE(server.acceptedConnections(), connections);
    }

    // Which authorities an HTTPS server may chain to. The server's authority is in "ca.pem"
    // and in the folder; "other.pem" holds an unrelated one.
    void certificateAuthorities_data() {
        QTest::addColumn<QString>("curlCaBundle");
        QTest::addColumn<QString>("sslCertFile");
        QTest::addColumn<QString>("sslCertDir");
        QTest::addColumn<QString>("caFile"); // the endpoint's
        QTest::addColumn<QString>("error");  // empty: reached; else a part of the message
        const QString none;
        const QString ca = QStringLiteral("ca.pem");
        const QString other = QStringLiteral("other.pem");
        const QString folder = QStringLiteral("folder");
        const QString missing = QStringLiteral("missing.pem");
        const QString refused = QStringLiteral("SSL certificate problem");
        QTest::newRow("the system's authorities only") << none << none << none << none << refused;
        QTest::newRow("SSL_CERT_FILE") << none << ca << none << none << QString();
        QTest::newRow("CURL_CA_BUNDLE") << ca << none << none << none << QString();
        QTest::newRow("SSL_CERT_DIR") << none << none << folder << none << QString();
        QTest::newRow("CURL_CA_BUNDLE comes before SSL_CERT_FILE")
            << other << ca << none << none << refused;
        QTest::newRow("CURL_CA_BUNDLE comes before SSL_CERT_DIR")
            << other << none << folder << none << refused;
        QTest::newRow("SSL_CERT_FILE and SSL_CERT_DIR both apply")
            << none << other << folder << none << QString();
        QTest::newRow("the endpoint's CA file") << none << none << none << ca << QString();
        QTest::newRow("the endpoint's CA file with two authorities")
            << none << none << none << QStringLiteral("both.pem") << QString();
        QTest::newRow("the endpoint's CA file adds to CURL_CA_BUNDLE")
            << ca << none << none << other << QString();
        QTest::newRow("the endpoint's CA file adds to SSL_CERT_FILE")
            << none << ca << none << other << QString();
        QTest::newRow("the endpoint's CA file adds to the CA folder")
            << none << none << folder << other << QString();
        QTest::newRow("the endpoint's CA file of another authority")
            << none << none << none << other << refused;
        QTest::newRow("a missing CA file of the endpoint")
            << none << none << none << missing << missing;
        QTest::newRow("a CA file without a certificate")
            << none << none << none << QStringLiteral("no-certificate.pem")
            << QStringLiteral("no-certificate.pem");
        QTest::newRow("a missing SSL_CERT_FILE") << none << missing << none << none << missing;
        QTest::newRow("a missing CURL_CA_BUNDLE beside the endpoint's CA file")
            << missing << none << none << ca << missing;
    }
    void certificateAuthorities() {
        QFETCH(QString, curlCaBundle);
        QFETCH(QString, sslCertFile);
        QFETCH(QString, sslCertDir);
        QFETCH(QString, caFile);
        QFETCH(QString, error);
        const QString values[] = {curlCaBundle, sslCertFile, sslCertDir};
        for (int i = 0; i < 3; ++i) {
            if (!values[i].isEmpty())
                qputenv(kTrustVariables[i], QFile::encodeName(path(values[i])));
        }
        FakeOpenAiServer server(Options{false, true, 0});
        server.enqueue(Response::sse({QStringLiteral("trusted")}));
        const Outcome outcome = chat(server.baseUrl(), path(caFile));
        if (error.isEmpty()) {
            QVERIFY2(outcome.ok, qPrintable(outcome.error));
            QCOMPARE(outcome.text, QStringLiteral("trusted"));
        } else {
            QVERIFY(!outcome.ok);
            QVERIFY2(
                outcome.error.contains(error.endsWith(QLatin1String(".pem")) ? path(error) : error),
                qPrintable(outcome.error));
            QVERIFY(server.requests().isEmpty());
        }
    }

    // A CA file must be a regular file of bounded size: a FIFO nobody writes, a device that
    // never ends or a folder is refused at once, and the request never waits on it. The same
    // holds for a bundle that CURL_CA_BUNDLE or SSL_CERT_FILE names.
    void caFileThatIsNoFile_data() {
        QTest::addColumn<QString>("name");  // in the test's folder, or a device
        QTest::addColumn<QString>("where"); // the endpoint's, or a variable's
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("error"); // empty: accepted
        const QString notAFile = QStringLiteral("is not a regular file");
        const QString tooLarge = QStringLiteral("is too large");
        const struct {
            const char *row;
            QString name;
            QString error;
        } files[] = {
            {"a FIFO nobody writes", QStringLiteral("fifo"), notAFile},
            {"/dev/zero", QStringLiteral("/dev/zero"), notAFile},
            {"a folder", QStringLiteral("folder"), notAFile},
            {"a file past the limit", QStringLiteral("large.pem"), tooLarge},
            {"a file at the limit", QStringLiteral("limit.pem"), QString()},
            {"a link to the CA file", QStringLiteral("link.pem"), QString()},
        };
        const struct {
            const char *row;
            QString where;
            QString call;
        } uses[] = {
            {"the endpoint's, chat", QStringLiteral("endpoint"), QStringLiteral("chat")},
            {"the endpoint's, model list", QStringLiteral("endpoint"), QStringLiteral("models")},
            {"SSL_CERT_FILE", QStringLiteral("SSL_CERT_FILE"), QStringLiteral("chat")},
            {"CURL_CA_BUNDLE beside the endpoint's", QStringLiteral("CURL_CA_BUNDLE"),
             QStringLiteral("chat")},
        };
        for (const auto &file : files) {
            for (const auto &use : uses)
                QTest::addRow("%s as %s", file.row, use.row)
                    << file.name << use.where << use.call << file.error;
        }
    }
    void caFileThatIsNoFile() {
        QFETCH(QString, name);
        QFETCH(QString, where);
        QFETCH(QString, call);
        QFETCH(QString, error);
        const QString named = name.startsWith(u'/') ? name : path(name);
        QString caFile;
        if (where == QLatin1String("endpoint")) {
            caFile = named;
        } else {
            qputenv(where.toLatin1().constData(), QFile::encodeName(named));
            // Beside the bundle, an authority the server does not chain to.
            if (where == QLatin1String("CURL_CA_BUNDLE"))
                caFile = path(QStringLiteral("other.pem"));
        }
        FakeOpenAiServer server(Options{false, true, 0});
        server.setStandingAnswer(call == QLatin1String("models")
                                     ? Response::json(200, R"({"data":[{"id":"trusted"}]})")
                                     : Response::sse({QStringLiteral("trusted")}));
        const QString baseUrl = server.baseUrl();
        const auto request = [call, baseUrl, caFile] {
            if (call == QLatin1String("chat"))
                return chat(baseUrl, caFile);
            Outcome outcome;
            try {
                TAIAPI api;
                api.setBaseUrl(baseUrl);
                api.setApiKey(QStringLiteral("key"));
                api.setCaFile(caFile);
                outcome.text = api.GetModels().join(u',');
                outcome.ok = true;
            } catch (const EApiError &e) {
                outcome.error = e.message();
            }
            return outcome;
        };
        Outcome outcome;
        QVERIFY2(finishes(request, path(QStringLiteral("fifo")), outcome),
                 "the request waited on the file");
        if (error.isEmpty()) {
            QVERIFY2(outcome.ok, qPrintable(outcome.error));
            QCOMPARE(outcome.text, QStringLiteral("trusted"));
        } else {
            QVERIFY(!outcome.ok);
            QCOMPARE(outcome.error, QStringLiteral("The CA file %1 %2").arg(named, error));
            QVERIFY(server.requests().isEmpty());
        }
    }

    // A connection verified under one trust is never lent to a request under another.
    void connectionsAreKeptApartByTrust() {
        FakeOpenAiServer server(Options{true, true, 0});
        for (int i = 0; i < 3; ++i)
            server.enqueue(Response::sse({QStringLiteral("ok")}));
        const QString ca = path(QStringLiteral("ca.pem"));
        QVERIFY(chat(server.baseUrl(), ca).ok);
        QCOMPARE(server.acceptedConnections(), 1);

        // The system's authorities alone: refused, however open the first connection stands.
        const Outcome untrusted = chat(server.baseUrl());
        QVERIFY(!untrusted.ok);
        QVERIFY2(untrusted.error.contains(QLatin1String("SSL certificate problem")),
                 qPrintable(untrusted.error));
        QCOMPARE(server.acceptedConnections(), 2);

        // The same authority through another setting: another connection.
        qputenv("SSL_CERT_FILE", QFile::encodeName(ca));
        const Outcome byVariable = chat(server.baseUrl());
        QVERIFY2(byVariable.ok, qPrintable(byVariable.error));
        QVERIFY(!byVariable.times.reused);
        QCOMPARE(server.acceptedConnections(), 3);

        // The first setting again finds its connection.
        qunsetenv("SSL_CERT_FILE");
        const Outcome again = chat(server.baseUrl(), ca);
        QVERIFY2(again.ok, qPrintable(again.error));
        QVERIFY(again.times.reused);
        QCOMPARE(server.acceptedConnections(), 3);
    }

    // Plain HTTP has no certificate to check: a CA file it cannot use does not fail it.
    void plainHttpIgnoresTheCaFile() {
        FakeOpenAiServer server;
        server.enqueue(Response::sse({QStringLiteral("plain")}));
        const Outcome outcome = chat(server.baseUrl(), path(QStringLiteral("missing.pem")));
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
    }
};

QTEST_GUILESS_MAIN(TestConnections)
#include "tst_connections.moc"
