#include "base/app_error.h"
#include "settings/app_settings.h"
#include "settings/dpapi.h"
#include "settings/key_file.h"
#include "test_profile.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

// The master key that protects API keys where the system has no data-protection API of its
// own: a private file, kept as it is when it cannot be used.
namespace {

const QString kSalt = QStringLiteral("Harbourglass-50294716");

// Everything under a folder as lstat and the bytes show it, to prove that nothing changed.
using Snapshot = std::map<QString, QString>;

Snapshot snapshot(const QString &root) {
    Snapshot result;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            result[path] = QStringLiteral("(gone)");
            continue;
        }
        QString entry = QStringLiteral("mode %1 owner %2 ").arg(st.st_mode, 0, 8).arg(st.st_uid);
        if (S_ISLNK(st.st_mode)) {
            entry += QStringLiteral("link to ") + QFileInfo(path).symLinkTarget();
        } else if (S_ISREG(st.st_mode)) {
            QFile file(path);
            entry += file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().toHex())
                                                    : QStringLiteral("(unreadable)");
        }
        result[path] = entry;
    }
    return result;
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
}

// The message of the EAppError the call raises; empty when it raises none.
QString errorOf(const std::function<void()> &call) {
    try {
        call();
    } catch (const EAppError &e) {
        return e.message();
    }
    return {};
}

} // namespace

Q_DECLARE_METATYPE(KeyFile::Publish)

class TestMasterKey : public QObject {
    Q_OBJECT

private slots:
    void masterKeyIsPrivateAndOutsideTheDatabaseFolder();
    void anotherUserCannotRead();
    void unusableMasterKeyIsKept_data();
    void unusableMasterKeyIsKept();
    void publishingNeverReplaces_data();
    void publishingNeverReplaces();
    void apiKeyThatCannotBeProtectedIsAnError();
    void storedApiKeyOutlivesAnUnusableMasterKey();
};

void TestMasterKey::masterKeyIsPrivateAndOutsideTheDatabaseFolder() {
    TestProfile profile;
    QCOMPARE(TDPAPI::Decrypt(QString(), kSalt), QString());
    QVERIFY(!QFileInfo::exists(TDPAPI::MasterKeyPath())); // reading alone creates nothing
    TDPAPI::Encrypt(QStringLiteral("x"), kSalt);
    const QFileInfo key(TDPAPI::MasterKeyPath());
    QVERIFY(key.isFile());
    QVERIFY(key.absoluteFilePath().startsWith(profile.dataHome()));
    QVERIFY(!key.absoluteFilePath().startsWith(profile.settingsDirectory()));
    QCOMPARE(key.size(), 32);
    QCOMPARE(key.permissions() &
                 ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
             QFileDevice::Permissions());
}

void TestMasterKey::anotherUserCannotRead() {
    QString stored;
    {
        TestProfile first;
        stored = TDPAPI::Encrypt(QStringLiteral("secret"), kSalt);
        QCOMPARE(TDPAPI::Decrypt(stored, kSalt), QStringLiteral("secret"));
    }
    TestProfile second; // another data folder: no master key, then a different one
    QCOMPARE(TDPAPI::Decrypt(stored, kSalt), QString());
    TDPAPI::Encrypt(QStringLiteral("own key"), kSalt);
    QCOMPARE(TDPAPI::Decrypt(stored, kSalt), QString());
}

void TestMasterKey::unusableMasterKeyIsKept_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason"); // part of the message besides the file name
    QTest::newRow("too short") << QStringLiteral("short")
                               << QStringLiteral("5 bytes instead of 32");
    QTest::newRow("a line break added")
        << QStringLiteral("long") << QStringLiteral("33 bytes instead of 32");
    QTest::newRow("mode 000") << QStringLiteral("000") << QString::fromLocal8Bit(strerror(EACCES));
    QTest::newRow("a folder in its place")
        << QStringLiteral("folder") << QStringLiteral("not a regular file");
    QTest::newRow("a link to nothing")
        << QStringLiteral("dangling") << QString::fromLocal8Bit(strerror(ENOENT));
    QTest::newRow("readable by the group")
        << QStringLiteral("0640") << QStringLiteral("Permissions 0640 for");
    QTest::newRow("readable by others")
        << QStringLiteral("0604") << QStringLiteral("Permissions 0604 for");
    QTest::newRow("another user's file")
        << QStringLiteral("owner") << QStringLiteral("another user");
}

// A master key that is there but cannot be used is an error that names it, and it stays as it
// is: the API keys protected under it read again once the file is put right.
void TestMasterKey::unusableMasterKeyIsKept() {
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    const bool root = ::geteuid() == 0;
    if (fault == QLatin1String("000") && root)
        QSKIP("root reads a file of mode 000; \"a folder in its place\" covers an unreadable key");
    if (fault == QLatin1String("owner") && !root)
        QSKIP("only root can give a file to another user");

    TestProfile profile;
    const QString path = TDPAPI::MasterKeyPath();
    const QByteArray path8 = QFile::encodeName(path);
    const QString stored = TDPAPI::Encrypt(QStringLiteral("secret"), kSalt);
    QVERIFY(!stored.isEmpty());
    QFile keyFile(path);
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    const QByteArray key = keyFile.readAll();
    keyFile.close();
    QCOMPARE(key.size(), 32);

    if (fault == QLatin1String("short") || fault == QLatin1String("long")) {
        writeFile(path, fault == QLatin1String("short") ? QByteArray("short") : key + '\n');
    } else if (fault == QLatin1String("folder")) {
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path));
        writeFile(path + QStringLiteral("/inside"), "kept");
    } else if (fault == QLatin1String("dangling")) {
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::link(path + QStringLiteral(".moved"), path));
    } else if (fault == QLatin1String("owner")) {
        QCOMPARE(::chown(path8.constData(), 65534, 65534), 0);
    } else {
        QCOMPARE(::chmod(path8.constData(), mode_t(fault.toUInt(nullptr, 8))), 0);
    }
    const Snapshot before = snapshot(profile.root());

    QCOMPARE(TDPAPI::Encrypt(QStringLiteral("new"), kSalt), QString());
    QVERIFY2(TDPAPI::LastError().contains(path), qPrintable(TDPAPI::LastError()));
    QVERIFY2(TDPAPI::LastError().contains(reason), qPrintable(TDPAPI::LastError()));
    QCOMPARE(TDPAPI::Decrypt(stored, kSalt), QString());
    QVERIFY2(TDPAPI::LastError().contains(reason), qPrintable(TDPAPI::LastError()));
    QCOMPARE(snapshot(profile.root()), before);

    // Put right by hand, the old key serves again.
    if (fault == QLatin1String("folder"))
        QVERIFY(QDir(path).removeRecursively());
    else
        QVERIFY(QFile::remove(path));
    writeFile(path, key);
    QCOMPARE(TDPAPI::Decrypt(stored, kSalt), QStringLiteral("secret"));
    QCOMPARE(TDPAPI::LastError(), QString());
}

void TestMasterKey::publishingNeverReplaces_data() {
    QTest::addColumn<KeyFile::Publish>("how");
    QTest::newRow("hard link") << KeyFile::Publish::Link;
    QTest::newRow("rename without replacing") << KeyFile::Publish::RenameNoReplace;
    QTest::newRow("exclusive copy") << KeyFile::Publish::CopyExclusive;
}

// Each way a new key file gets its name, for file systems that lack the earlier ones: the
// complete private file appears, and a file already there is never replaced.
void TestMasterKey::publishingNeverReplaces() {
    QFETCH(KeyFile::Publish, how);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("master.key"));
    const QString first = dir.filePath(QStringLiteral("first"));
    const QString second = dir.filePath(QStringLiteral("second"));
    writeFile(first, QByteArray(32, 'a'));
    writeFile(second, QByteArray(32, 'b'));

    QCOMPARE(KeyFile::PublishAs(how, first, target), 0);
    QFile published(target);
    QVERIFY(published.open(QIODevice::ReadOnly));
    QCOMPARE(published.readAll(), QByteArray(32, 'a'));
    published.close();
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0600));

    const Snapshot before = snapshot(dir.path());
    QCOMPARE(KeyFile::PublishAs(how, second, target), EEXIST);
    QCOMPARE(snapshot(dir.path()), before);
}

void TestMasterKey::apiKeyThatCannotBeProtectedIsAnError() {
    TestProfile profile;
    profile.openStore();
    TAppSettings::SetOcrApiKey(QStringLiteral("kept"));
    // The data folder is a file now: no master key can be made or read.
    QDir(profile.dataHome()).removeRecursively();
    QFile blocker(profile.dataHome());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString error =
        errorOf([] { TAppSettings::SetTranslateApiKey(QStringLiteral("lost?")); });
    QVERIFY2(error.contains(profile.dataHome()), qPrintable(error));
    QVERIFY2(error.contains(QString::fromLocal8Bit(strerror(ENOTDIR))), qPrintable(error));
    QVERIFY(!profile.rawValue(QStringLiteral("TranslateApiKey")).has_value());
}

// A master key that others may read is refused; the API key protected under it is an error to
// read, not "no key", stays stored, and reads again once the file is private again.
void TestMasterKey::storedApiKeyOutlivesAnUnusableMasterKey() {
    TestProfile profile;
    profile.openStore();
    TAppSettings::SetOcrApiKey(QStringLiteral("sk-kept"));
    const auto stored = profile.rawValue(QStringLiteral("OcrApiKey"));
    const QByteArray keyPath = QFile::encodeName(TDPAPI::MasterKeyPath());
    QCOMPARE(::chmod(keyPath.constData(), 0644), 0);

    const QString readError = errorOf([] { TAppSettings::OcrApiKey(); });
    QVERIFY2(readError.contains(QStringLiteral("OcrApiKey")), qPrintable(readError));
    QVERIFY2(readError.contains(TDPAPI::MasterKeyPath()), qPrintable(readError));
    QVERIFY2(readError.contains(QStringLiteral("too open")), qPrintable(readError));
    const QString writeError =
        errorOf([] { TAppSettings::SetTranslateApiKey(QStringLiteral("t")); });
    QVERIFY2(writeError.contains(TDPAPI::MasterKeyPath()), qPrintable(writeError));
    QCOMPARE(profile.rawValue(QStringLiteral("OcrApiKey")), stored);
    QVERIFY(!profile.rawValue(QStringLiteral("TranslateApiKey")).has_value());

    QCOMPARE(::chmod(keyPath.constData(), 0600), 0);
    QCOMPARE(TAppSettings::OcrApiKey(), QStringLiteral("sk-kept"));
}

QTEST_GUILESS_MAIN(TestMasterKey)
#include "tst_master_key.moc"
