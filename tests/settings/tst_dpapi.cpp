/*
 * Checks TDPAPI's Encrypt and Decrypt with a fixed salt, each test inside its own TestProfile.
 * Texts come back unchanged, and the stored form is Base64 broken into 76-character lines with
 * CRLF. Two encryptions of the same text differ, whitespace in the stored form is ignored, and
 * each listed kind of damage or a wrong salt yields empty text. A separate program at DPAPI_PEER,
 * run through peer(), does the other side, so a value made in one process is read in another.
 */
#include "settings/dpapi.h"
#include "test_profile.h"
#include "test_system.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The peer uses the same salt, since its output decrypts here with it. The failure cases use a
// value that differs only in the last digit.
const QString kSalt = QStringLiteral("Harbourglass-50294716");

// exitCode stays -1 when the peer fails to start, passes a timeout or ends abnormally, so any such
// run fails the checks for 0.
struct PeerRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// The key store in another process, as at the program's next start.
PeerRun peer(const QStringList &arguments, const QByteArray &input = {}) {
    // Writes input to the peer's standard input and closes it so the peer sees end of input;
    // output and errors are read as UTF-8 only after it has finished.
    QProcess process;
    process.start(QStringLiteral(DPAPI_PEER), arguments);
    PeerRun run;
    if (!process.waitForStarted(30000))
        return run;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        return run;
    // A crash has no meaningful exit code, so it is reported as -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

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
    void survivesARestart();
};

void TestDpapi::roundTrips_data() {
    // Covers empty text, non-ASCII text, a character needing a surrogate pair, and a text long
    // enough to span several Base64 lines.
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
    // Every string contains the empty string, so the plaintext check applies only to non-empty
    // texts.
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
        // Worked example: a flat form of 152 characters gets two breaks and ends with one; one of
        // 160 also gets two, but its last line of 8 characters has no break.
        const QString s = TDPAPI::Encrypt(QString(length, QLatin1Char('b')), kSalt);
        QString flat = s;
        flat.remove(QStringLiteral("\r\n"));
        QCOMPARE(s.endsWith(QStringLiteral("\r\n")), flat.size() % 76 == 0);
        QCOMPARE(s.count(QStringLiteral("\r\n")), flat.size() / 76);
    }
}

// Two calls on the same text give different stored forms, yet each decrypts back.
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
    // Makes sure the replacement really happens: the key is long enough for its stored form to
    // exceed one 76-character line.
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
    QTest::newRow("a byte of the sealed text flipped") << QStringLiteral("flip sealed");
    QTest::newRow("only padding") << QStringLiteral("padding");
}

// Each row damages a valid stored text, or the salt, in one way; Decrypt must give empty text.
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
    } else if (mangle.startsWith(QLatin1String("flip"))) {
        if (mangle == QLatin1String("flip") && RunsUnderWine())
            QSKIP("Wine's data-protection API leaves the blob's header (master key, salt) "
                  "unchecked, where the middle byte lies; Windows checks it");
        // The flip works on the decoded bytes, so the result is still valid Base64 and only the
        // protection check can reject it. For a 200-byte blob, flip changes the lowest bit of byte
        // 100 and flip sealed that of byte 150.
        QByteArray blob = QByteArray::fromBase64(stored.toLatin1());
        // Both protections end with the sealed text and its tag.
        const qsizetype at =
            mangle == QLatin1String("flip") ? blob.size() / 2 : blob.size() * 3 / 4;
        blob[at] = char(blob[at] ^ 1);
        stored = QString::fromLatin1(blob.toBase64());
    } else if (mangle == QLatin1String("padding")) {
        stored = QStringLiteral("====\r\n==");
    }
    QCOMPARE(TDPAPI::Decrypt(stored, salt), QString());
}

// What one run of the program protected, the next one reads, and the other way round.
void TestDpapi::survivesARestart() {
    TestProfile profile;
    const QString key = QStringLiteral("sk-\u00e9t\u00e9-\u79d8\u5bc6");
    // The key goes to the peer as a command-line argument. The stored form the peer prints must
    // decrypt here with kSalt and give empty text with the other salt.
    const PeerRun protectedThere = peer({QStringLiteral("encrypt"), key});
    QCOMPARE(protectedThere.exitCode, 0);
    QVERIFY2(protectedThere.err.isEmpty(), qPrintable(protectedThere.err));
    QCOMPARE(TDPAPI::Decrypt(protectedThere.out, kSalt), key);
    QCOMPARE(TDPAPI::Decrypt(protectedThere.out, QStringLiteral("Harbourglass-50294717")),
             QString());

    // Reverse direction: the stored form made here goes to the peer's standard input as Latin-1,
    // which suffices since Base64 and CRLF are ASCII, and the peer must print the original key.
    const PeerRun readThere =
        peer({QStringLiteral("decrypt")}, TDPAPI::Encrypt(key, kSalt).toLatin1());
    QCOMPARE(readThere.exitCode, 0);
    QCOMPARE(readThere.out, key);
}

// No widgets are needed, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestDpapi)
#include "tst_dpapi.moc"
