// The job pipeline's requests over kept-alive connections: recognition and translation share
// one, a connection the server closed between jobs costs nothing, a stop leaves the next job
// unharmed, and a certificate nobody trusts fails the job with a message that says so.
#include "fake_openai_server.h"
#include "job_test_data.h"
#include "jobs/job_pipeline.h"
#include "test_pki.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Response = FakeOpenAiServer::Response;
using Options = FakeOpenAiServer::Options;

namespace {

// How each job ended: "finished", "stopped" or "failed: <message>", by job number.
struct Ends {
    // Keyed by the job number that the pipeline's start calls return; a second end for the same
    // job overwrites the first.
    QMap<quint64, QString> ends;
    // Kept so the destructor can disconnect exactly these lambdas, which capture this and must not
    // outlive it.
    QList<QMetaObject::Connection> connections;

    // Connecting in the constructor, before any job is started, means an end emitted while the
    // start call is still running is not missed.
    explicit Ends(TJobPipeline &pipeline) {
        connections << QObject::connect(&pipeline, &TJobPipeline::jobFinished, [this](quint64 job) {
            ends[job] = QStringLiteral("finished");
        });
        connections << QObject::connect(&pipeline, &TJobPipeline::jobStopped, [this](quint64 job) {
            ends[job] = QStringLiteral("stopped");
        });
        connections << QObject::connect(&pipeline, &TJobPipeline::jobFailed,
                                        [this](quint64 job, const QString &message) {
                                            ends[job] = QStringLiteral("failed: ") + message;
                                        });
    }
    ~Ends() {
        for (const QMetaObject::Connection &connection : connections)
            QObject::disconnect(connection);
    }
    // Copying is deleted because each lambda captures this: a copy would hold connections that
    // write into the original, and both destructors would disconnect them.
    Ends(const Ends &) = delete;
    Ends &operator=(const Ends &) = delete;
    // Spins the event loop for up to 20 seconds until the job has an end. On time-out it returns
    // "no end", so a failing QCOMPARE prints that instead of an empty string.
    QString waitFor(quint64 job) {
        if (!QTest::qWaitFor([&] { return ends.contains(job); }, 20000))
            return QStringLiteral("no end");
        return ends.value(job, QStringLiteral("no end"));
    }
};

} // namespace

// Each test builds a fresh server and pipeline through start, and cleanup tears them down after
// every test function and data row.
class TestPipelineConnections : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_folder; // "prompts", and the CA file
    std::unique_ptr<FakeOpenAiServer> m_server;
    std::unique_ptr<TJobPipeline> m_pipeline;

    // Reads the running server's URL, so start must come first. An empty caFile passes an empty
    // string as the CA file.
    TEndpoint endpoint(const QString &caFile = {}) const {
        return {m_server->baseUrl(), QString(), QStringLiteral("vision"), caFile};
    }
    QString caFile() const { return m_folder.filePath(QStringLiteral("ca.pem")); }
    void start(bool tls) {
        // Replacing the server per test gives each test its own accepted-connection and request
        // counts.
        m_server = std::make_unique<FakeOpenAiServer>(Options{true, tls, 0});
        // The pipeline gets the folder where initTestCase wrote prompts/ocr.txt.
        m_pipeline = std::make_unique<TJobPipeline>(m_folder.path());
    }
    QString recognise(const TEndpoint &target) {
        Ends ends(*m_pipeline);
        return ends.waitFor(
            m_pipeline->StartRecognition(TOcrType::All, target, gradientImage(40, 30)));
    }
    QString translate(const TEndpoint &target, const QString &source) {
        Ends ends(*m_pipeline);
        // The source text goes last. The shared-connection test checks that the translation
        // request carries it as its user text.
        const TTranslationTexts texts{QStringLiteral("Into English."), QStringLiteral("Default."),
                                      QString(), source};
        return ends.waitFor(m_pipeline->StartTranslation(TOcrType::All, target, texts));
    }

private slots:
    // Unsetting these variables leaves the endpoint's CA file, or its absence, as the only trust
    // setting. The "no CA file" row depends on this.
    void initTestCase() {
        QVERIFY(m_folder.isValid());
        QVERIFY(QDir(m_folder.path()).mkdir(QStringLiteral("prompts")));
        QFile prompt(m_folder.filePath(QStringLiteral("prompts/ocr.txt")));
        QVERIFY(prompt.open(QIODevice::WriteOnly));
        prompt.write("Read the text.");
        QFile ca(caFile());
        QVERIFY(ca.open(QIODevice::WriteOnly));
        ca.write(TestPki::shared().caPem);
        for (const char *name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR"})
            qunsetenv(name);
    }
    void cleanup() {
        // The pipeline is destroyed before the server it talks to.
        m_pipeline.reset();
        m_server.reset();
    }

    void recognitionsAndTranslationsShareOneConnection_data() {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << false;
        QTest::newRow("https with the endpoint's CA file") << true;
    }
    void recognitionsAndTranslationsShareOneConnection() {
        QFETCH(bool, tls);
        start(tls);
        const TEndpoint target = endpoint(tls ? caFile() : QString());
        // Responses are consumed in queue order, so round i gets "text i" for its recognition and
        // "translated i" for its translation.
        for (int i = 0; i < 10; ++i) {
            m_server->enqueue(Response::sse({QStringLiteral("text %1").arg(i)}));
            m_server->enqueue(Response::sse({QStringLiteral("translated %1").arg(i)}));
            QCOMPARE(recognise(target), QStringLiteral("finished"));
            QCOMPARE(translate(target, QStringLiteral("text %1").arg(i)),
                     QStringLiteral("finished"));
        }
        // Twenty requests over a single accepted connection show that both job kinds reuse one
        // kept-alive connection, in the https row as well.
        QCOMPARE(m_server->acceptedConnections(), 1);
        const QList<FakeOpenAiServer::Request> requests = m_server->requests();
        QCOMPARE(requests.size(), 20);
        // Round i = 9 gives the last two requests: index 2·9 = 18 is its recognition and 2·9+1 =
        // 19 its translation, sent "text 9".
        QCOMPARE(requests[18].userImage(), gradientImage(40, 30));
        QCOMPARE(requests[19].userText(), QStringLiteral("text 9"));
    }

    void connectionClosedBetweenJobs_data() {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }
    void connectionClosedBetweenJobs() {
        QFETCH(bool, tls);
        start(tls);
        const TEndpoint target = endpoint(tls ? caFile() : QString());
        m_server->enqueue(Response::sse({QStringLiteral("one")}));
        m_server->enqueue(Response::sse({QStringLiteral("two")}));
        QCOMPARE(recognise(target), QStringLiteral("finished"));
        // Drops the kept-alive connection while no job runs, so the second job finds its
        // connection closed and must open a new one.
        m_server->closeIdleConnections(); // the server's idle time-out
        QCOMPARE(recognise(target), QStringLiteral("finished"));
        QCOMPARE(m_server->acceptedConnections(), 2);
        const QList<FakeOpenAiServer::Request> requests = m_server->requests();
        QCOMPARE(requests.size(), 2); // the second job's request arrived once, whole
        // Connection number 2 is the second one accepted, opened after the close.
        QCOMPARE(requests[1].connection, 2);
        QCOMPARE(requests[1].userImage(), gradientImage(40, 30));
    }

    void stopOnKeptAliveConnection() {
        start(false);
        m_server->enqueue(Response::sse({QStringLiteral("one")}));
        QCOMPARE(recognise(endpoint()), QStringLiteral("finished"));
        // Sends the headers and one event, "part", then stalls, so the job stays mid-stream until
        // it is stopped.
        Response stalled(200);
        stalled.streamed()
            .header("Content-Type", "text/event-stream")
            .send(FakeOpenAiServer::sseEvent(QStringLiteral("part")))
            .stall();
        m_server->enqueue(stalled);
        // Queued for the recognition after the stop. The stalled response is used up by the
        // stopped job, so this one answers the next job.
        m_server->enqueue(Response::sse({QStringLiteral("three")}));

        Ends ends(*m_pipeline);
        const quint64 job =
            m_pipeline->StartRecognition(TOcrType::All, endpoint(), gradientImage(40, 30));
        // Waits on the server before stopping, so the stop reaches the stalled request rather than
        // an idle pipeline.
        QVERIFY(m_server->waitForRequestsRunningEvents(2));
        m_pipeline->Stop();
        QCOMPARE(ends.waitFor(job), QStringLiteral("stopped"));
        // The server must see the stalled response abandoned before the next job runs on the same
        // connection pool.
        QVERIFY(m_server->waitForAbandoned(1));
        QCOMPARE(recognise(endpoint()), QStringLiteral("finished"));
    }

    void untrustedCertificateFailsTheJob_data() {
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<QString>("message"); // a part of the job's message
        // The message is matched only as a substring of the job's failure text.
        QTest::newRow("no CA file") << QString() << QStringLiteral("SSL certificate problem");
        // A relative path that does not exist: the failure must name it.
        QTest::newRow("a missing CA file")
            << QStringLiteral("nowhere/ca.pem") << QStringLiteral("nowhere/ca.pem");
    }
    void untrustedCertificateFailsTheJob() {
        QFETCH(QString, caFile);
        QFETCH(QString, message);
        start(true);
        const QString end = recognise(endpoint(caFile));
        QVERIFY2(end.startsWith(QLatin1String("failed: ")) && end.contains(message),
                 qPrintable(end));
        // The job fails before the server records any request.
        QVERIFY(m_server->requests().isEmpty());
    }

    // A CA file that is no file fails its job at once with a message that names it, and the
    // worker is free for the next job: a FIFO nobody writes would hold it for good.
    void caFileThatIsNoFileFailsTheJob_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("a FIFO nobody writes") << QStringLiteral("fifo");
        QTest::newRow("a folder") << QStringLiteral("prompts");
    }
    void caFileThatIsNoFileFailsTheJob() {
        QFETCH(QString, name);
        // EEXIST is accepted because m_folder lives for the whole test case, so the second row
        // finds the FIFO made by the first.
        const QByteArray fifo = QFile::encodeName(m_folder.filePath(QStringLiteral("fifo")));
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0 || errno == EEXIST);
        // Should the job wait on it after all, its other end is opened, so that the test ends.
        const auto release = qScopeGuard([&] {
            // O_NONBLOCK keeps this open from hanging: with no reader it fails at once, and
            // nothing is closed. With a reader waiting, it unblocks that reader.
            const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        });
        start(true);
        const QString named = m_folder.filePath(name);
        const QString end = recognise(endpoint(named));
        // The message must match exactly, with the full path that was passed as the CA file.
        QCOMPARE(end, QStringLiteral("failed: The CA file %1 is not a regular file").arg(named));
        m_server->enqueue(Response::sse({QStringLiteral("next")}));
        // A job with the real CA file finishes, so the worker was not held. Its request is the
        // only one the server saw.
        QCOMPARE(recognise(endpoint(caFile())), QStringLiteral("finished"));
        QCOMPARE(m_server->requests().size(), 1);
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestPipelineConnections)
#include "tst_pipeline_connections.moc"
