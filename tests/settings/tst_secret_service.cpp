#include "private_secret_service.h"
#include "settings/dpapi.h"
#include "test_profile.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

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
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
    void keyFileMovesIn();
    void keyFileStaysWhenTheMoveCannotBeConfirmed_data();
    void keyFileStaysWhenTheMoveCannotBeConfirmed();
    void fileServesWithoutSecretService_data();
    void fileServesWithoutSecretService();
    void keysOfBothPlacesRead();
    void itemPutThereByHand_data();
    void itemPutThereByHand();
    void unusableKeysAreKept();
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

void TestSecretService::keyFileMovesIn() {
    TestProfile profile;
    const QString path = TDPAPI::MasterKeyPath();
    const QString stored = protect(QStringLiteral("from the file days"), withoutBus());
    QVERIFY(!stored.isEmpty());
    const QByteArray fileKey = fileBytes(path);
    QCOMPARE(fileKey.size(), 32);

    PrivateSecretService service;
    REQUIRE_STARTED(service);
    const PeerRun first = unprotect(stored, service.environment());
    QCOMPARE(first.out, QStringLiteral("from the file days"));
    QCOMPARE(service.storedMasterKey(), fileKey.toBase64());
    QVERIFY(!QFileInfo::exists(path));

    // From now on the key comes from the Secret Service alone, for old and new API keys.
    QCOMPARE(unprotect(stored, service.environment()).out, QStringLiteral("from the file days"));
    const QString fresh = protect(QStringLiteral("new"), service.environment());
    QCOMPARE(unprotect(fresh, service.environment()).out, QStringLiteral("new"));
    QVERIFY(!QFileInfo::exists(path));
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

QTEST_GUILESS_MAIN(TestSecretService)
#include "tst_secret_service.moc"
