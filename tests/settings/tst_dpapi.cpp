#include "settings/dpapi.h"
#include "settings/key_file.h"
#include "test_profile.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace

Q_DECLARE_METATYPE(KeyFile::Publish)

class TestDpapi : public QObject {
    Q_OBJECT

private slots:
    void roundTrips_data();
    void roundTrips();
    void storedTextIsWrappedBase64();
    void eachProtectionDiffers();
    void lineBreaksDoNotMatter_data();
    void lineBreaksDoNotMatter();
    void failuresGiveEmptyText_data();
    void failuresGiveEmptyText();
    void masterKeyIsPrivateAndOutsideTheDatabaseFolder();
    void anotherUserCannotRead();
    void unusableMasterKeyIsKept_data();
    void unusableMasterKeyIsKept();
    void publishingNeverReplaces_data();
    void publishingNeverReplaces();
};

void TestDpapi::roundTrips_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("ascii key") << QStringLiteral("sk-proj-0123456789abcdefABCDEF");
    QTest::newRow("japanese") << QStringLiteral("秘密の鍵です");
    QTest::newRow("beyond the basic plane") << QStringLiteral("\U0001F511 key");
    QTest::newRow("long") << QString(500, QLatin1Char('k'));
}

void TestDpapi::roundTrips() {
    QFETCH(QString, text);
    TestProfile profile;
    const QString stored = TDPAPI::Encrypt(text, kSalt);
    QVERIFY(!stored.isEmpty()); // the empty key is protected too
    QVERIFY(text.isEmpty() || !stored.contains(text));
    QCOMPARE(TDPAPI::Decrypt(stored, kSalt), text);
}

void TestDpapi::storedTextIsWrappedBase64() {
    TestProfile profile;
    const QString stored = TDPAPI::Encrypt(QString(200, QLatin1Char('a')), kSalt);
    const QStringList lines = stored.split(QStringLiteral("\r\n"));
    QVERIFY(lines.size() > 2);
    static const QRegularExpression base64(QStringLiteral("^[A-Za-z0-9+/]*=*$"));
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        QCOMPARE(lines[i].size(), 76);
        QVERIFY(base64.match(lines[i]).hasMatch());
    }
    QVERIFY(lines.last().size() <= 76);
    QVERIFY(!stored.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));

    // A blob whose Base64 form is a whole number of lines ends with a line break.
    for (int length = 0; length < 120; ++length) {
        const QString s = TDPAPI::Encrypt(QString(length, QLatin1Char('b')), kSalt);
        QString flat = s;
        flat.remove(QStringLiteral("\r\n"));
        QCOMPARE(s.endsWith(QStringLiteral("\r\n")), flat.size() % 76 == 0);
        QCOMPARE(s.count(QStringLiteral("\r\n")), flat.size() / 76);
    }
}

void TestDpapi::eachProtectionDiffers() {
    TestProfile profile;
    const QString a = TDPAPI::Encrypt(QStringLiteral("same"), kSalt);
    const QString b = TDPAPI::Encrypt(QStringLiteral("same"), kSalt);
    QVERIFY(a != b);
    QCOMPARE(TDPAPI::Decrypt(a, kSalt), QStringLiteral("same"));
    QCOMPARE(TDPAPI::Decrypt(b, kSalt), QStringLiteral("same"));
}

void TestDpapi::lineBreaksDoNotMatter_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("removed") << QStringLiteral("\r\n") << QString();
    QTest::newRow("line feed only") << QStringLiteral("\r\n") << QStringLiteral("\n");
    QTest::newRow("spaces and tabs") << QStringLiteral("\r\n") << QStringLiteral(" \t ");
}

void TestDpapi::lineBreaksDoNotMatter() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    TestProfile profile;
    const QString key = QStringLiteral("a key long enough to need more than one line of text");
    QString stored = TDPAPI::Encrypt(key, kSalt);
    QVERIFY(stored.contains(from));
    stored.replace(from, to);
    QCOMPARE(TDPAPI::Decrypt(stored, kSalt), key);
}

void TestDpapi::failuresGiveEmptyText_data() {
    QTest::addColumn<QString>("mangle"); // what to do with a valid stored text
    QTest::newRow("other salt") << QStringLiteral("salt");
    QTest::newRow("not base64") << QStringLiteral("text");
    QTest::newRow("truncated") << QStringLiteral("truncate");
    QTest::newRow("one byte flipped") << QStringLiteral("flip");
    QTest::newRow("only padding") << QStringLiteral("padding");
}

void TestDpapi::failuresGiveEmptyText() {
    QFETCH(QString, mangle);
    TestProfile profile;
    QString stored = TDPAPI::Encrypt(QStringLiteral("secret"), kSalt);
    QString salt = kSalt;
    if (mangle == QLatin1String("salt")) {
        salt = QStringLiteral("Harbourglass-50294717");
    } else if (mangle == QLatin1String("text")) {
        stored = QStringLiteral("this is not a protected key at all!");
    } else if (mangle == QLatin1String("truncate")) {
        stored.truncate(20);
    } else if (mangle == QLatin1String("flip")) {
        QByteArray blob = QByteArray::fromBase64(stored.toLatin1());
        blob[blob.size() / 2] = char(blob[blob.size() / 2] ^ 1);
        stored = QString::fromLatin1(blob.toBase64());
    } else if (mangle == QLatin1String("padding")) {
        stored = QStringLiteral("====\r\n==");
    }
    QCOMPARE(TDPAPI::Decrypt(stored, salt), QString());
}

void TestDpapi::masterKeyIsPrivateAndOutsideTheDatabaseFolder() {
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

void TestDpapi::anotherUserCannotRead() {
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

void TestDpapi::unusableMasterKeyIsKept_data() {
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
void TestDpapi::unusableMasterKeyIsKept() {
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

void TestDpapi::publishingNeverReplaces_data() {
    QTest::addColumn<KeyFile::Publish>("how");
    QTest::newRow("hard link") << KeyFile::Publish::Link;
    QTest::newRow("rename without replacing") << KeyFile::Publish::RenameNoReplace;
    QTest::newRow("exclusive copy") << KeyFile::Publish::CopyExclusive;
}

// Each way a new key file gets its name, for file systems that lack the earlier ones: the
// complete private file appears, and a file already there is never replaced.
void TestDpapi::publishingNeverReplaces() {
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

QTEST_GUILESS_MAIN(TestDpapi)
#include "tst_dpapi.moc"
