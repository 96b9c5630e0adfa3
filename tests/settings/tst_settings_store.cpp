/*
 * Tests a settings store kept as a SQLite table of key/value rows with creation and update
 * timestamps, used through the TSettings functions on a fresh TestProfile for each test. Each test
 * opens the store through the profile, writes and reads through TSettings, then checks the table
 * itself through the profile's raw helpers or a second SqliteConnection on the same file. The
 * cases cover the schema, rows lasting across a reopen, defaults versus stored empty text, exact
 * text round trips, timestamps on repeated writes, integer and flag parsing, thrown errors, and
 * sharing the file with another process or a worker thread.
 */
#include "base/app_error.h"
#include "settings/settings_store.h"
#include "settings/sqlite_connection.h"
#include "test_profile.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <atomic>
#include <limits>

class TestSettingsStore : public QObject {
    Q_OBJECT

private slots:
    void freshProfileCreatesFolderFileAndSchema();
    void reopeningKeepsRows();
    void missingKeyGivesDefaultButStoredEmptyDoesNot();
    void textRoundTrips_data();
    void textRoundTrips();
    void unchangedWriteKeepsTimestamps();
    void emptyWriteToMissingKeyCreatesNoRow();
    void keysAreCaseSensitive();
    void integers_data();
    void integers();
    void flags_data();
    void flags();
    void storedForms();
    void errorsPropagate();
    void anotherProcessSharesTheFile();
    void workerReadsWhileInterfaceWrites();
};

void TestSettingsStore::freshProfileCreatesFolderFileAndSchema() {
    TestProfile profile;
    // Working out the folder path must create nothing: the next check shows the program folder is
    // still absent until openStore runs.
    QCOMPARE(TSettings::GetSettingsDirectory(QStringLiteral("Ostal"), QStringLiteral("Quillmere")),
             profile.expectedProgramSettingsDirectory());
    QVERIFY(!QFileInfo::exists(profile.configHome() + QStringLiteral("/Ostal")));

    profile.openStore();
    QVERIFY(QFileInfo(profile.databasePath()).isFile());
    // The exact statement text is compared, so any change to the schema must be made here too.
    QCOMPARE(TSettings::GetSqlForTableCreate(),
             QStringLiteral("CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT "
                            "NOT NULL, created_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, "
                            "updated_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP);"));
    // A second, independent connection reads sqlite_master, so the check sees what is on disk and
    // not only what the store's own connection holds.
    SqliteConnection peer;
    peer.open(profile.databasePath());
    // SQLite keeps the statement without "IF NOT EXISTS" and the closing semicolon.
    QCOMPARE(peer.queryValue(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='settings'"))
                 .value_or(QString()),
             QStringLiteral("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, "
                            "created_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, updated_at "
                            "TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP)"));
    // Creating the schema adds no rows.
    QCOMPARE(profile.rowCount(), 0);
}

void TestSettingsStore::reopeningKeepsRows() {
    TestProfile profile;
    profile.openStore();
    TSettings::WriteValue(QStringLiteral("Style"), QStringLiteral("Windows11 Modern Dark"));
    // Closing and reopening on the same profile shows the row was written to the file, not only
    // held by the open connection.
    profile.closeStore();
    profile.openStore();
    QCOMPARE(TSettings::ReadValue(QStringLiteral("Style"), QString()),
             QStringLiteral("Windows11 Modern Dark"));
    QCOMPARE(profile.rowCount(), 1);
}

void TestSettingsStore::missingKeyGivesDefaultButStoredEmptyDoesNot() {
    TestProfile profile;
    profile.openStore();
    QCOMPARE(TSettings::ReadValue(QStringLiteral("Nothing"), QStringLiteral("dflt")),
             QStringLiteral("dflt"));
    TSettings::WriteValue(QStringLiteral("Filled"), QStringLiteral("x"));
    // Writing empty text over an existing key keeps the row with empty text instead of deleting
    // it, so the read returns empty and not "dflt".
    TSettings::WriteValue(QStringLiteral("Filled"), QString());
    QCOMPARE(TSettings::ReadValue(QStringLiteral("Filled"), QStringLiteral("dflt")), QString());
    // rawValue gives nullopt for a missing row, so an optional holding an empty string means the
    // row exists and its text is empty.
    QCOMPARE(profile.rawValue(QStringLiteral("Filled")), std::optional<QString>(QString()));
}

void TestSettingsStore::textRoundTrips_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("line breaks and blanks") << QStringLiteral("  first\r\nsecond\nthird\t  ");
    QTest::newRow("japanese") << QStringLiteral("日本語に翻訳してください。");
    QTest::newRow("beyond the basic plane") << QStringLiteral("emoji \U0001F600 end");
    // This row and the next fail unless the value is passed to SQLite as a bound value: spliced
    // into the statement text, the quote, semicolon or parameter markers would change the
    // statement.
    QTest::newRow("sql-looking text") << QStringLiteral("x'); DROP TABLE settings; --");
    QTest::newRow("parameter-looking text") << QStringLiteral(":Key :Value ?1");
}

void TestSettingsStore::textRoundTrips() {
    QFETCH(QString, value);
    TestProfile profile;
    profile.openStore();
    TSettings::WriteValue(QStringLiteral("Text"), value);
    QCOMPARE(TSettings::ReadValue(QStringLiteral("Text"), QString()), value);
    // The stored column must hold exactly the written text, so nothing is escaped or re-encoded on
    // the way in.
    QCOMPARE(profile.rawValue(QStringLiteral("Text")), std::optional<QString>(value));
    QCOMPARE(profile.rowCount(), 1);
}

void TestSettingsStore::unchangedWriteKeepsTimestamps() {
    TestProfile profile;
    profile.openStore();
    TSettings::WriteValue(QStringLiteral("OcrModel"), QStringLiteral("a"));
    {
        SqliteConnection peer;
        peer.open(profile.databasePath());
        // Both timestamps are set to an old fixed time so that any later update shows; the braces
        // close this connection before the store writes again.
        peer.execute(QStringLiteral("UPDATE settings SET created_at = '2000-01-01 00:00:00', "
                                    "updated_at = '2000-01-01 00:00:00'"));
    }
    // Writing the value the key already holds must leave updated_at at the old time.
    TSettings::WriteValue(QStringLiteral("OcrModel"), QStringLiteral("a"));
    QCOMPARE(profile.rawColumn(QStringLiteral("OcrModel"), QStringLiteral("updated_at")),
             QStringLiteral("2000-01-01 00:00:00"));

    TSettings::WriteValue(QStringLiteral("OcrModel"), QStringLiteral("b"));
    QCOMPARE(profile.rawValue(QStringLiteral("OcrModel")),
             std::optional<QString>(QStringLiteral("b")));
    // A real change keeps created_at and refreshes only updated_at.
    QCOMPARE(profile.rawColumn(QStringLiteral("OcrModel"), QStringLiteral("created_at")),
             QStringLiteral("2000-01-01 00:00:00"));
    const QString updated =
        profile.rawColumn(QStringLiteral("OcrModel"), QStringLiteral("updated_at"));
    // The text comparison works because the yyyy-MM-dd form sorts like the date, so a refreshed
    // time such as "2025-…" is greater than "2020" while the old "2000-…" is not.
    QVERIFY2(updated > QStringLiteral("2020"), qPrintable(updated));
    QVERIFY(QDateTime::fromString(updated, QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());
}

void TestSettingsStore::emptyWriteToMissingKeyCreatesNoRow() {
    TestProfile profile;
    profile.openStore();
    // Empty text for a key with no row creates no row, so the reader's default still comes back.
    TSettings::WriteValue(QStringLiteral("Language"), QString());
    QCOMPARE(profile.rowCount(), 0);
    QCOMPARE(TSettings::ReadValue(QStringLiteral("Language"), QStringLiteral("en")),
             QStringLiteral("en"));
}

void TestSettingsStore::keysAreCaseSensitive() {
    TestProfile profile;
    profile.openStore();
    TSettings::WriteValue(QStringLiteral("Style"), QStringLiteral("upper"));
    TSettings::WriteValue(QStringLiteral("style"), QStringLiteral("lower"));
    QCOMPARE(TSettings::ReadValue(QStringLiteral("Style"), QString()), QStringLiteral("upper"));
    QCOMPARE(TSettings::ReadValue(QStringLiteral("style"), QString()), QStringLiteral("lower"));
    // "STYLE" matches neither stored row, so lookups do not fold case.
    QCOMPARE(TSettings::ReadValue(QStringLiteral("STYLE"), QStringLiteral("none")),
             QStringLiteral("none"));
    QCOMPARE(profile.rowCount(), 2);
}

void TestSettingsStore::integers_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("expected"); // read with default 7
    QTest::newRow("plain") << QStringLiteral("42") << 42;
    QTest::newRow("negative") << QStringLiteral("-5") << -5;
    QTest::newRow("zero") << QStringLiteral("0") << 0;
    QTest::newRow("maximum") << QStringLiteral("2147483647") << std::numeric_limits<int>::max();
    QTest::newRow("minimum") << QStringLiteral("-2147483648") << std::numeric_limits<int>::min();
    // One past the largest int must give the default 7, not a wrapped value.
    QTest::newRow("overflow") << QStringLiteral("2147483648") << 7;
    QTest::newRow("empty") << QString() << 7;
    QTest::newRow("letters") << QStringLiteral("abc") << 7;
    QTest::newRow("fraction") << QStringLiteral("1.5") << 7;
    QTest::newRow("hex") << QStringLiteral("0x10") << 7;
    QTest::newRow("inner blank") << QStringLiteral("1 2") << 7;
}

void TestSettingsStore::integers() {
    QFETCH(QString, stored);
    QFETCH(int, expected);
    TestProfile profile;
    profile.openStore();
    // The placeholder makes sure a row exists, so the "empty" row stores a row with empty text;
    // without it the empty write would create no row and rawValue would be nullopt.
    TSettings::WriteValue(QStringLiteral("N"), QStringLiteral("placeholder"));
    TSettings::WriteValue(QStringLiteral("N"), stored);
    QCOMPARE(TSettings::ReadInteger(QStringLiteral("N"), 7), expected);
    // A value that does not parse stays as it is until the next write.
    QCOMPARE(profile.rawValue(QStringLiteral("N")), std::optional<QString>(stored));
}

void TestSettingsStore::flags_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("expected"); // 1 true, 0 false, -1 the reader's default
    QTest::newRow("0") << QStringLiteral("0") << 0;
    // Any non-zero number reads as true; "-1" is also the form WriteBool(true) stores.
    QTest::newRow("-1") << QStringLiteral("-1") << 1;
    QTest::newRow("1") << QStringLiteral("1") << 1;
    QTest::newRow("2") << QStringLiteral("2") << 1;
    QTest::newRow("fraction") << QStringLiteral("0.5") << 1;
    // Numbers that equal zero in any spelling read false, and any other number, even a tiny one,
    // reads true.
    QTest::newRow("zero fraction") << QStringLiteral("0.000") << 0;
    QTest::newRow("negative zero") << QStringLiteral("-0") << 0;
    QTest::newRow("exponent") << QStringLiteral("1e3") << 1;
    QTest::newRow("tiny but not zero") << QStringLiteral("1e-400") << 1;
    // The words true and false are matched in any case; other words, empty text and
    // number-with-text give the reader's default.
    QTest::newRow("true") << QStringLiteral("true") << 1;
    QTest::newRow("FALSE") << QStringLiteral("FALSE") << 0;
    QTest::newRow("TrUe") << QStringLiteral("TrUe") << 1;
    QTest::newRow("yes") << QStringLiteral("yes") << -1;
    QTest::newRow("empty") << QString() << -1;
    QTest::newRow("number and text") << QStringLiteral("1x") << -1;
}

void TestSettingsStore::flags() {
    QFETCH(QString, stored);
    QFETCH(int, expected);
    TestProfile profile;
    profile.openStore();
    TSettings::WriteValue(QStringLiteral("F"), QStringLiteral("placeholder"));
    TSettings::WriteValue(QStringLiteral("F"), stored);
    // Reading each row with both defaults shows that -1 rows pass the default through and 0/1 rows
    // ignore it.
    for (const bool defaultValue : {false, true}) {
        // For example, expected -1 with default true wants true, while expected 0 wants false
        // whatever the default.
        const bool want = expected < 0 ? defaultValue : expected == 1;
        QCOMPARE(TSettings::ReadBool(QStringLiteral("F"), defaultValue), want);
    }
}

void TestSettingsStore::storedForms() {
    TestProfile profile;
    profile.openStore();
    TSettings::WriteInteger(QStringLiteral("I"), -12);
    TSettings::WriteBool(QStringLiteral("T"), true);
    TSettings::WriteBool(QStringLiteral("F"), false);
    QCOMPARE(profile.rawValue(QStringLiteral("I")), std::optional<QString>(QStringLiteral("-12")));
    // WriteBool stores true as "-1" and false as "0", both readable by the flag rules above.
    QCOMPARE(profile.rawValue(QStringLiteral("T")), std::optional<QString>(QStringLiteral("-1")));
    QCOMPARE(profile.rawValue(QStringLiteral("F")), std::optional<QString>(QStringLiteral("0")));
    // Missing keys read their defaults through the same rules.
    QCOMPARE(TSettings::ReadInteger(QStringLiteral("none"), -3), -3);
    QCOMPARE(TSettings::ReadBool(QStringLiteral("none"), true), true);
    QCOMPARE(TSettings::ReadBool(QStringLiteral("none"), false), false);
}

void TestSettingsStore::errorsPropagate() {
    TestProfile profile;
    // Before any store is opened, reading throws EDatabaseError instead of returning the default.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, TSettings::ReadValue(QStringLiteral("k"), QString()));

    QVERIFY(QDir().mkpath(profile.settingsDirectory()));
    // A 4096-byte file that is not a database is put where the database belongs.
    QFile garbage(profile.databasePath());
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    SqliteConnection connection;
    try {
        // Open is called directly so the thrown message can be checked; QFAIL runs only if no
        // exception is thrown.
        TSettings::Open(connection, profile.settingsDirectory());
        QFAIL("opening a file that is not a database succeeded");
    } catch (const EDatabaseError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("file is not a database")),
                 qPrintable(e.message()));
    }
    // The failed open must leave the planted file at its size, neither replaced nor truncated.
    QCOMPARE(garbage.size(), 4096); // nothing overwritten

    // A folder that cannot be created: its parent is a file.
    QFile blocker(profile.root() + QStringLiteral("/blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY_THROWS_EXCEPTION(
        EDatabaseError, TSettings::Open(connection, blocker.fileName() + QStringLiteral("/sub")));
}

void TestSettingsStore::anotherProcessSharesTheFile() {
    TestProfile profile;
    profile.openStore();
    TSettings::WriteValue(QStringLiteral("OcrModel"), QStringLiteral("from quillmere"));

    QProcess peer;
    // SETTINGS_PEER names a helper program taking the database path, a verb, the key and, for
    // write, the value; for read its standard output is the stored text.
    peer.start(QStringLiteral(SETTINGS_PEER),
               {profile.databasePath(), QStringLiteral("read"), QStringLiteral("OcrModel")});
    // Each run of the helper has ten seconds to finish.
    QVERIFY(peer.waitForFinished(10000));
    QCOMPARE(peer.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(peer.readAllStandardOutput()), QStringLiteral("from quillmere"));

    peer.start(QStringLiteral(SETTINGS_PEER),
               {profile.databasePath(), QStringLiteral("write"), QStringLiteral("OcrModel"),
                QStringLiteral("from peer")});
    QVERIFY(peer.waitForFinished(10000));
    QCOMPARE(peer.exitCode(), 0);
    // The store's next read sees the helper's write without the store being reopened.
    QCOMPARE(TSettings::ReadValue(QStringLiteral("OcrModel"), QString()),
             QStringLiteral("from peer"));
}

void TestSettingsStore::workerReadsWhileInterfaceWrites() {
    TestProfile profile;
    profile.openStore();
    TSettings::WriteValue(QStringLiteral("TranslateInstruction"), QStringLiteral("v0"));
    // Shared by both threads, so it is atomic; the worker loops until it is set.
    std::atomic_bool done{false};
    // The worker reads the key on another thread while this thread writes 300 values; it returns
    // -1 as soon as a read comes back without the "v" prefix, such as the empty default from a
    // failed lookup.
    auto reader = QtConcurrent::run([&done] {
        int reads = 0;
        while (!done) {
            const QString v =
                TSettings::ReadValue(QStringLiteral("TranslateInstruction"), QString());
            if (!v.startsWith(QLatin1Char('v')))
                return -1;
            ++reads;
        }
        // The read count is only checked for being non-negative, so no minimum number of reads is
        // required.
        return reads;
    });
    for (int i = 1; i <= 300; ++i)
        TSettings::WriteValue(QStringLiteral("TranslateInstruction"), QStringLiteral("v%1").arg(i));
    // Set after the last write; result() then blocks until the worker leaves its loop.
    done = true;
    QVERIFY(reader.result() >= 0);
    QCOMPARE(TSettings::ReadValue(QStringLiteral("TranslateInstruction"), QString()),
             QStringLiteral("v300"));
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settings_store.moc"
