#include "ai/request_builder.h"
#include "fake_openai_server.h"
#include "job_test_data.h"
#include "jobs/job_pipeline.h"
#include "private_secret_service.h"
#include "settings/app_settings.h"
#include "settings/dpapi.h"
#include "test_profile.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct PeerRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// The key store in a process of its own: every run starts without a cached key, as the program
// does after a restart. The environment is the test's (its profile), with the given bus.
PeerRun peer(const QStringList &arguments, const QProcessEnvironment &env,
             const QByteArray &input = {}) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(DPAPI_PEER), arguments);
    PeerRun result;
    if (!process.waitForStarted(10000))
        return result;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// The key store in one process for several uses, as the running program uses it: each use is
// a line, answered with "ok RESULT" or "error REASON".
class PeerSession {
public:
    explicit PeerSession(const QProcessEnvironment &env) {
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(DPAPI_PEER), {QStringLiteral("session")});
        m_process.waitForStarted(10000);
    }
    ~PeerSession() {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    PeerSession(const PeerSession &) = delete;
    PeerSession &operator=(const PeerSession &) = delete;

    QString decrypt(QString stored) {
        return ask(QStringLiteral("decrypt ") + stored.remove(u'\r').remove(u'\n'));
    }

private:
    QString ask(const QString &line) {
        m_process.write(line.toUtf8() + '\n');
        const QDeadlineTimer deadline(60000);
        while (!m_process.canReadLine() && !deadline.hasExpired() &&
               m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(100);
        return QString::fromUtf8(m_process.readLine()).chopped(1);
    }

    QProcess m_process;
};

QString protect(const QString &text, const QProcessEnvironment &env) {
    const PeerRun run = peer({QStringLiteral("encrypt"), text}, env);
    if (run.exitCode != 0 || run.out.isEmpty())
        qWarning().noquote() << "encrypt failed:" << run.exitCode << run.err;
    return run.exitCode == 0 ? run.out : QString();
}

PeerRun unprotect(const QString &stored, const QProcessEnvironment &env) {
    return peer({QStringLiteral("decrypt")}, env, stored.toLatin1());
}

QProcessEnvironment withoutBus() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return env;
}

QProcessEnvironment withBus(const QString &address) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    return env;
}

QByteArray fileBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString fileState(const QString &path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("(absent)");
    return QStringLiteral("mode %1 ").arg(st.st_mode, 0, 8) +
           QString::fromLatin1(fileBytes(path).toHex());
}

// A socket that takes connections into its backlog and never says a word.
class SilentSocket {
public:
    explicit SilentSocket(const QString &path) {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (std::size_t(name.size()) >= sizeof address.sun_path)
            return;
        std::copy(name.begin(), name.end(), address.sun_path);
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (m_fd >= 0 &&
            (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
             ::listen(m_fd, 16) != 0)) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~SilentSocket() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SilentSocket(const SilentSocket &) = delete;
    SilentSocket &operator=(const SilentSocket &) = delete;
    bool listening() const { return m_fd >= 0; }
    // How many connections came since the last call.
    int takeConnections() {
        int count = 0;
        for (;;) {
            const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client < 0)
                return count;
            ::close(client);
            ++count;
        }
    }

private:
    int m_fd = -1;
};

} // namespace

#define REQUIRE_STARTED(service)                                                                   \
    QVERIFY2((service).error().isEmpty(), qPrintable((service).error()))

class TestSecretService : public QObject {
    Q_OBJECT

private slots:
    void keyLivesInTheSecretService();
    void keyFileMovesInAtALaterStart_data();
    void keyFileMovesInAtALaterStart();
    void serviceThatComesBackIsAskedAgain_data();
    void serviceThatComesBackIsAskedAgain();
    void silentServiceIsLeftAloneForAWhile();
    void keyFileStaysWhenTheMoveCannotBeConfirmed_data();
    void keyFileStaysWhenTheMoveCannotBeConfirmed();
    void fileServesWithoutSecretService_data();
    void fileServesWithoutSecretService();
    void keysOfBothPlacesRead();
    void itemPutThereByHand_data();
    void itemPutThereByHand();
    void unusableKeysAreKept();
    void unreadableKeyFailsTheJobAndSendsNothing_data();
    void unreadableKeyFailsTheJobAndSendsNothing();
};

void TestSecretService::keyLivesInTheSecretService() {
    TestProfile profile;
    PrivateSecretService service;
    REQUIRE_STARTED(service);
    const QString stored = protect(QStringLiteral("sk-秘密"), service.environment());
    QVERIFY(!stored.isEmpty());
    QVERIFY(!QFileInfo::exists(TDPAPI::MasterKeyPath()));

    QString description;
    const QByteArray key = service.storedMasterKey(&description);
    QCOMPARE(QByteArray::fromBase64(key, QByteArray::AbortOnBase64DecodingErrors).size(), 32);
    QVERIFY2(description.contains(QStringLiteral("Quillmere master key")), qPrintable(description));
    QVERIFY2(description.contains(QStringLiteral("org.ostal.Quillmere.MasterKey")),
             qPrintable(description));

    // A restarted program reads the key back from the Secret Service.
    const PeerRun again = unprotect(stored, service.environment());
    QCOMPARE(again.out, QStringLiteral("sk-秘密"));
    QCOMPARE(again.exitCode, 0);
    QVERIFY(!QFileInfo::exists(TDPAPI::MasterKeyPath()));
    QCOMPARE(service.storedMasterKey(), key);
}

void TestSecretService::keyFileMovesInAtALaterStart_data() {
    QTest::addColumn<QString>("between"); // what happens after the start that stored the key
    QTest::newRow("nothing") << QString();
    QTest::newRow("the keyring loses what it had in memory") << QStringLiteral("forget");
    QTest::newRow("the same process looks again") << QStringLiteral("again");
}

// Getting the key back from the Secret Service proves it is in its memory, not on its disk
// (a keyring manager that saves later, a session-only collection): the file goes only at a
// later start that finds the same key there.
void TestSecretService::keyFileMovesInAtALaterStart() {
    QFETCH(QString, between);
    TestProfile profile;
    const QString path = TDPAPI::MasterKeyPath();
    const QString stored = protect(QStringLiteral("from the file days"), withoutBus());
    QVERIFY(!stored.isEmpty());
    const QString fileBefore = fileState(path);
    const QByteArray fileKey = fileBytes(path);
    QCOMPARE(fileKey.size(), 32);

    PrivateSecretService service;
    REQUIRE_STARTED(service);
    {
        PeerSession first(service.environment());
        QCOMPARE(first.decrypt(stored), QStringLiteral("ok from the file days"));
        QCOMPARE(service.storedMasterKey(), fileKey.toBase64());
        QCOMPARE(fileState(path), fileBefore);
        if (between == QLatin1String("again")) {
            // A changed file is read again; this process stored the key, so it stays.
            const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
            QCOMPARE(first.decrypt(stored), QStringLiteral("ok from the file days"));
            QVERIFY(QFileInfo::exists(path));
        }
    }
    if (between == QLatin1String("forget")) {
        QVERIFY(service.stopKeyring());
        QVERIFY(service.forgetKeyrings());
        QVERIFY(service.startKeyring());
        QCOMPARE(service.storedMasterKey(), QByteArray());
        // The next start finds nothing there: it stores the key again and keeps the file.
        QCOMPARE(unprotect(stored, service.environment()).out,
                 QStringLiteral("from the file days"));
        QCOMPARE(service.storedMasterKey(), fileKey.toBase64());
        QCOMPARE(fileBytes(path), fileKey);
    }

    const PeerRun later = unprotect(stored, service.environment());
    QCOMPARE(later.out, QStringLiteral("from the file days"));
    QCOMPARE(later.exitCode, 0);
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(service.storedMasterKey(), fileKey.toBase64());

    // From now on the key comes from the Secret Service alone, for old and new API keys.
    QCOMPARE(unprotect(stored, service.environment()).out, QStringLiteral("from the file days"));
    const QString fresh = protect(QStringLiteral("new"), service.environment());
    QCOMPARE(unprotect(fresh, service.environment()).out, QStringLiteral("new"));
    QVERIFY(!QFileInfo::exists(path));
}

void TestSecretService::serviceThatComesBackIsAskedAgain_data() {
    QTest::addColumn<bool>("keyFile"); // another key, made while the service was away
    QTest::newRow("no key file") << false;
    QTest::newRow("a key file of another key") << true;
}

// An API key protected under the Secret Service's key, while the service is not there: it is
// not read as "no key" but fails with the reason, and once the service is back the same
// process asks it again and reads the key.
void TestSecretService::serviceThatComesBackIsAskedAgain() {
    QFETCH(bool, keyFile);
    TestProfile profile;
    PrivateSecretService service;
    REQUIRE_STARTED(service);
    const QString stored = protect(QStringLiteral("sk-in-the-keyring"), service.environment());
    QVERIFY(!stored.isEmpty());
    QVERIFY(!QFileInfo::exists(TDPAPI::MasterKeyPath()));
    QVERIFY(service.stopKeyring());
    QString inFile;
    if (keyFile) {
        inFile = protect(QStringLiteral("sk-in-the-file"), withoutBus());
        QVERIFY(QFileInfo::exists(TDPAPI::MasterKeyPath()));
    }

    PeerSession session(service.environment());
    if (keyFile)
        QCOMPARE(session.decrypt(inFile), QStringLiteral("ok sk-in-the-file"));
    const QString failed = session.decrypt(stored);
    QVERIFY2(failed.startsWith(QStringLiteral("error The Secret Service cannot be used")),
             qPrintable(failed));
    QVERIFY(service.startKeyring());
    QCOMPARE(session.decrypt(stored), QStringLiteral("ok sk-in-the-keyring"));
    if (keyFile)
        QCOMPARE(session.decrypt(inFile), QStringLiteral("ok sk-in-the-file"));
}

// A bus that takes the connection and never answers costs one wait, not one per use: the key
// is asked for again only after a while.
void TestSecretService::silentServiceIsLeftAloneForAWhile() {
    TestProfile profile;
    const QString stored = protect(QStringLiteral("sk"), withoutBus());
    QVERIFY(QFile::remove(TDPAPI::MasterKeyPath())); // as if its key were in a keyring
    SilentSocket silent(profile.root() + QStringLiteral("/silent"));
    QVERIFY(silent.listening());
    PeerSession session(
        withBus(QStringLiteral("unix:path=") + profile.root() + QStringLiteral("/silent")));

    const QString first = session.decrypt(stored);
    QVERIFY2(first.startsWith(QStringLiteral("error ")) &&
                 first.contains(QStringLiteral("did not answer within")),
             qPrintable(first));
    QCOMPARE(silent.takeConnections(), 1);
    QCOMPARE(session.decrypt(stored), first);
    QCOMPARE(silent.takeConnections(), 0);
}

void TestSecretService::keyFileStaysWhenTheMoveCannotBeConfirmed_data() {
    QTest::addColumn<bool>("locked"); // else there is no default keyring at all
    QTest::newRow("no default keyring") << false;
    QTest::newRow("default keyring locked") << true;
}

void TestSecretService::keyFileStaysWhenTheMoveCannotBeConfirmed() {
    QFETCH(bool, locked);
    TestProfile profile;
    const QString path = TDPAPI::MasterKeyPath();
    const QString stored = protect(QStringLiteral("kept"), withoutBus());
    const QString before = fileState(path);

    PrivateSecretService service(locked ? PrivateSecretService::Keyring::Unlocked
                                        : PrivateSecretService::Keyring::NoDefault);
    REQUIRE_STARTED(service);
    if (locked)
        QVERIFY(service.lockDefaultKeyring());
    const PeerRun run = unprotect(stored, service.environment());
    QCOMPARE(run.out, QStringLiteral("kept"));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(fileState(path), before);
    QCOMPARE(service.storedMasterKey(), QByteArray());
    // New keys go on under the file's key.
    QCOMPARE(unprotect(protect(QStringLiteral("more"), service.environment()), withoutBus()).out,
             QStringLiteral("more"));
    QCOMPARE(fileState(path), before);
}

void TestSecretService::fileServesWithoutSecretService_data() {
    QTest::addColumn<QString>("bus");
    QTest::newRow("no session bus") << QStringLiteral("none");
    QTest::newRow("a bus that is gone") << QStringLiteral("gone");
    QTest::newRow("a bus without a Secret Service") << QStringLiteral("empty");
    QTest::newRow("a bus that never answers") << QStringLiteral("silent");
}

void TestSecretService::fileServesWithoutSecretService() {
    QFETCH(QString, bus);
    TestProfile profile;
    std::unique_ptr<PrivateSecretService> service;
    std::unique_ptr<SilentSocket> silent;
    QProcessEnvironment env = withoutBus();
    if (bus == QLatin1String("gone")) {
        env = withBus(QStringLiteral("unix:path=") + profile.root() + QStringLiteral("/gone"));
    } else if (bus == QLatin1String("empty")) {
        service = std::make_unique<PrivateSecretService>(PrivateSecretService::Keyring::None);
        REQUIRE_STARTED(*service);
        env = service->environment();
    } else if (bus == QLatin1String("silent")) {
        const QString path = profile.root() + QStringLiteral("/silent");
        silent = std::make_unique<SilentSocket>(path);
        QVERIFY(silent->listening());
        env = withBus(QStringLiteral("unix:path=") + path);
    }
    const QString stored = protect(QStringLiteral("on file"), env);
    QVERIFY(!stored.isEmpty());
    QCOMPARE(fileBytes(TDPAPI::MasterKeyPath()).size(), 32);
    const PeerRun run = unprotect(stored, env);
    QCOMPARE(run.out, QStringLiteral("on file"));
    QCOMPARE(run.exitCode, 0);
}

// A key file made while the Secret Service was out of reach, beside a key already there: what
// either protected still reads, and the file is not removed, as its key was never moved.
void TestSecretService::keysOfBothPlacesRead() {
    TestProfile profile;
    PrivateSecretService service;
    REQUIRE_STARTED(service);
    const QString inService = protect(QStringLiteral("service"), service.environment());
    const QString inFile = protect(QStringLiteral("file"), withoutBus());
    QVERIFY(!inService.isEmpty());
    QVERIFY(!inFile.isEmpty());
    const QString fileBefore = fileState(TDPAPI::MasterKeyPath());
    const QByteArray serviceKey = service.storedMasterKey();

    QCOMPARE(unprotect(inService, service.environment()).out, QStringLiteral("service"));
    QCOMPARE(unprotect(inFile, service.environment()).out, QStringLiteral("file"));
    QCOMPARE(fileState(TDPAPI::MasterKeyPath()), fileBefore);
    QCOMPARE(service.storedMasterKey(), serviceKey);
}

void TestSecretService::itemPutThereByHand_data() {
    QTest::addColumn<QString>("item");
    QTest::newRow("the file's key: a move cut short") << QStringLiteral("same");
    QTest::newRow("a line break added") << QStringLiteral("line");
    QTest::newRow("not a key") << QStringLiteral("junk");
}

// The item as someone may find or leave it. The file's own key there finishes the move; an item
// that holds no key is an error and stays, and no new key is made in its place.
void TestSecretService::itemPutThereByHand() {
    QFETCH(QString, item);
    TestProfile profile;
    const QString path = TDPAPI::MasterKeyPath();
    PrivateSecretService service;
    REQUIRE_STARTED(service);
    if (item == QLatin1String("junk")) {
        QVERIFY(service.storeMasterKey("not a key"));
        const PeerRun run =
            peer({QStringLiteral("encrypt"), QStringLiteral("x")}, service.environment());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("damaged")), qPrintable(run.err));
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(service.storedMasterKey(), QByteArray("not a key"));
        return;
    }
    const QString stored = protect(QStringLiteral("from the file"), withoutBus());
    const QByteArray key = fileBytes(path).toBase64();
    QVERIFY(service.storeMasterKey(item == QLatin1String("line") ? key + '\n' : key));
    const PeerRun run = unprotect(stored, service.environment());
    QCOMPARE(run.out, QStringLiteral("from the file"));
    QCOMPARE(run.exitCode, 0);
    QVERIFY(!QFileInfo::exists(path));
}

// A damaged key file is not moved in and not replaced by a new key in the Secret Service; a
// key in a locked keyring is not replaced by a new key file. Each says why.
void TestSecretService::unusableKeysAreKept() {
    {
        TestProfile profile;
        const QString path = TDPAPI::MasterKeyPath();
        const QString stored = protect(QStringLiteral("x"), withoutBus());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("damaged");
        file.close();
        const QString before = fileState(path);
        PrivateSecretService service;
        REQUIRE_STARTED(service);
        const PeerRun run =
            peer({QStringLiteral("encrypt"), QStringLiteral("y")}, service.environment());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(path) && run.err.contains(QStringLiteral("damaged")),
                 qPrintable(run.err));
        QCOMPARE(unprotect(stored, service.environment()).exitCode, 1);
        QCOMPARE(fileState(path), before);
        QCOMPARE(service.storedMasterKey(), QByteArray());
    }
    {
        TestProfile profile;
        PrivateSecretService service;
        REQUIRE_STARTED(service);
        const QString stored = protect(QStringLiteral("x"), service.environment());
        const QByteArray key = service.storedMasterKey();
        QVERIFY(service.lockDefaultKeyring());
        const PeerRun read = unprotect(stored, service.environment());
        QCOMPARE(read.exitCode, 1);
        QVERIFY2(read.err.contains(QStringLiteral("locked")), qPrintable(read.err));
        const PeerRun write =
            peer({QStringLiteral("encrypt"), QStringLiteral("y")}, service.environment());
        QCOMPARE(write.exitCode, 1);
        QVERIFY(!QFileInfo::exists(TDPAPI::MasterKeyPath()));
    }
}

void TestSecretService::unreadableKeyFailsTheJobAndSendsNothing_data() {
    QTest::addColumn<QString>("key");   // what the recognition key is
    QTest::addColumn<QString>("cause"); // what then happens to the Secret Service
    QTest::addColumn<QString>("error"); // part of the job's message; empty: the job is sent
    QTest::addColumn<QByteArray>("authorization");
    QTest::newRow("keyring locked") << "sk-secret"
                                    << "lock"
                                    << "locked keyring" << QByteArray();
    QTest::newRow("Secret Service gone from the bus")
        << "sk-secret"
        << "stop"
        << "The Secret Service cannot be used" << QByteArray();
    QTest::newRow("the bus gone") << "sk-secret"
                                  << "no bus"
                                  << "The Secret Service cannot be used" << QByteArray();
    // A cleared key is stored protected too; it is known to be empty without the master key.
    QTest::newRow("cleared key, keyring locked") << ""
                                                 << "lock"
                                                 << "" << QByteArray("Bearer xxx");
    QTest::newRow("readable") << "sk-secret"
                              << ""
                              << "" << QByteArray("Bearer sk-secret");
}

// A stored API key whose master key cannot be had is no missing key: the job fails naming the
// cause, and the server hears nothing, least of all the placeholder in the key's place.
void TestSecretService::unreadableKeyFailsTheJobAndSendsNothing() {
    QFETCH(QString, key);
    QFETCH(QString, cause);
    QFETCH(QString, error);
    QFETCH(QByteArray, authorization);
    TestProfile profile;
    PrivateSecretService service;
    REQUIRE_STARTED(service);
    FakeOpenAiServer server;
    server.enqueue(FakeOpenAiServer::Response::sse({QStringLiteral("read")}));
    profile.openStore();
    UseServerForAllRoles(server.baseUrl());
    // Protected by another process, so that this one has no key of its own in memory.
    const QString stored = protect(key, service.environment());
    QVERIFY(!stored.isEmpty());
    TSettings::WriteValue(QStringLiteral("OcrApiKey"), stored);
    if (cause == QLatin1String("lock"))
        QVERIFY(service.lockDefaultKeyring());
    else if (cause == QLatin1String("stop") || cause == QLatin1String("no bus"))
        QVERIFY(service.stopKeyring());
    const QString address =
        cause == QLatin1String("no bus")
            ? QStringLiteral("unix:path=") + profile.root() + QStringLiteral("/gone")
            : service.busAddress();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8()); // the profile puts it back

    const TEndpoint endpoint = RecognitionEndpoint(TOcrType::All);
    QCOMPARE(endpoint.baseUrl, server.baseUrl());
    QVERIFY2(endpoint.keyError.contains(error), qPrintable(endpoint.keyError));
    QCOMPARE(endpoint.keyError.isEmpty(), error.isEmpty());
    QCOMPARE(endpoint.apiKey, error.isEmpty() ? key : QString());
    QCOMPARE(TranslationEndpoint().keyError, endpoint.keyError);

    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("prompts")));
    QFile prompt(folder.filePath(QStringLiteral("prompts/ocr.txt")));
    QVERIFY(prompt.open(QIODevice::WriteOnly));
    prompt.write("Read the text.");
    prompt.close();
    TJobPipeline pipeline(folder.path());
    QSignalSpy failed(&pipeline, &TJobPipeline::jobFailed);
    QSignalSpy finished(&pipeline, &TJobPipeline::jobFinished);
    pipeline.StartRecognition(TOcrType::All, endpoint, gradientImage(8, 8));
    QTRY_COMPARE_WITH_TIMEOUT(failed.size() + finished.size(), 1, 20000);
    if (!error.isEmpty()) {
        QCOMPARE(failed.size(), 1);
        const QString message = failed.at(0).at(1).toString();
        QVERIFY2(message.contains(QStringLiteral("OcrApiKey")) && message.contains(error),
                 qPrintable(message));
        QCOMPARE(server.requests().size(), 0);
        return;
    }
    QCOMPARE(finished.size(), 1);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().at(0).header("Authorization"), authorization);
}

QTEST_GUILESS_MAIN(TestSecretService)
#include "tst_secret_service.moc"
