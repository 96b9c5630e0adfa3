/*
 * Checks that ReadTextFile decodes files written into a temporary directory (UTF-8 with and
 * without a byte-order mark, Shift-JIS, empty, and bytes that are neither), that a missing file
 * raises EFileError naming the file, and that GetIconFontName picks its font by what the font
 * database has installed.
 */
#include "base/app_error.h"
#include "base/common_helpers.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

class TestCommonHelpers : public QObject {
    Q_OBJECT

private slots:
    void readsEncodings_data();
    void readsEncodings();
    void missingFileRaisesFileError();
    void iconFontFallsBackWithoutFluentIcons();

private:
    // One temporary directory for the whole test object; each row writes its own file into it.
    QTemporaryDir m_dir;
};

void TestCommonHelpers::readsEncodings_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // "日本語テキスト" in Shift-JIS; not valid UTF-8.
    const QByteArray shiftJis = QByteArray::fromHex("93fa967b8cea8365834c83588367");
    QTest::newRow("utf-8") << QByteArray("plain\r\ntext \n") << QStringLiteral("plain\r\ntext \n");
    QTest::newRow("utf-8 with bom")
        << QByteArray("\xEF\xBB\xBFwith mark") << QStringLiteral("with mark");
    QTest::newRow("utf-8 japanese")
        << QStringLiteral("日本語").toUtf8() << QStringLiteral("日本語");
    QTest::newRow("shift-jis") << shiftJis << QStringLiteral("日本語テキスト");
    QTest::newRow("empty") << QByteArray() << QString();
    // Neither UTF-8 nor Shift-JIS: falls to the system's code page, never fails.
    QTest::newRow("neither") << QByteArray("caf\xE9\xFF\xFF") << QString();
}

void TestCommonHelpers::readsEncodings() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    // The file is named after the data tag, so rows do not overwrite one another.
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const QString read = ReadTextFile(path);
    // An empty expected text with bytes given marks the "neither" row: its decoding rests on the
    // system code page, so only the ASCII prefix is checked.
    if (text.isEmpty() && !bytes.isEmpty())
        QVERIFY(read.startsWith(QStringLiteral("caf")));
    else
        QCOMPARE(read, text);
}

void TestCommonHelpers::missingFileRaisesFileError() {
    const QString path = m_dir.filePath(QStringLiteral("absent.txt"));
    try {
        ReadTextFile(path);
        // Reached only if ReadTextFile returns instead of throwing.
        QFAIL("no error");
    } catch (const EFileError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("absent.txt")), qPrintable(e.message()));
    }
}

void TestCommonHelpers::iconFontFallsBackWithoutFluentIcons() {
    // The expected name depends on the fonts installed on the machine running the test.
    const bool fluent = QFontDatabase::families().contains(QStringLiteral("Segoe Fluent Icons"));
    QCOMPARE(GetIconFontName(),
             fluent ? QStringLiteral("Segoe Fluent Icons") : QStringLiteral("Segoe MDL2 Assets"));
}

QTEST_MAIN(TestCommonHelpers)
#include "tst_common_helpers.moc"
