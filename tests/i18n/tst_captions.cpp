#include "i18n/caption_catalogue.h"
#include "i18n/caption_text.h"
#include "i18n/language.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestCaptions : public QObject {
    Q_OBJECT

private slots:
    void unescapesFileValues_data();
    void unescapesFileValues();
    void usesDefaultWithoutValue_data();
    void usesDefaultWithoutValue();
    void keepsShownTextWhenNewLanguageLacksKey();
    void fillsPlaceholder_data();
    void fillsPlaceholder();
    void catalogueHoldsEveryKeyOnce();
    void catalogueRowsPerWindow_data();
    void catalogueRowsPerWindow();
};

void TestCaptions::unescapesFileValues_data() {
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << QByteArray("Capture") << QStringLiteral("Capture");
    QTest::newRow("line break") << QByteArray("a\\nb") << QStringLiteral("a\r\nb");
    QTest::newRow("escaped backslash before n") << QByteArray("a\\\\nb") << QStringLiteral("a\\nb");
    QTest::newRow("backslash before capital N") << QByteArray("a\\Nb") << QStringLiteral("a\\Nb");
    QTest::newRow("other escape kept") << QByteArray("C:\\temp") << QStringLiteral("C:\\temp");
    QTest::newRow("backslash then line break") << QByteArray("\\x\\n") << QStringLiteral("\\x\r\n");
    QTest::newRow("three backslashes and n") << QByteArray("\\\\\\n") << QStringLiteral("\\\r\n");
    QTest::newRow("two line breaks") << QByteArray("\\n\\n") << QStringLiteral("\r\n\r\n");
    QTest::newRow("trailing backslash") << QByteArray("a\\") << QStringLiteral("a\\");
    QTest::newRow("three backslashes at the end") << QByteArray("\\\\\\") << QStringLiteral("\\\\");
    QTest::newRow("only a backslash") << QByteArray("\\") << QStringLiteral("\\");
    QTest::newRow("non-ASCII") << QByteArray("一行目\\n二行目")
                               << QStringLiteral("一行目\r\n二行目");
}

void TestCaptions::unescapesFileValues() {
    QFETCH(QByteArray, written);
    QFETCH(QString, shown);

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    writeFile(QDir(temp.path()).filePath(QStringLiteral("en_English.txt")),
              "Capture.Title=" + written + "\r\n");
    TLanguage language(temp.path());
    language.Load(QStringLiteral("en"));
    QCOMPARE(language.GetCaption(QStringLiteral("Capture.Title"), QStringLiteral("default")),
             shown);
}

void TestCaptions::usesDefaultWithoutValue_data() {
    QTest::addColumn<QByteArray>("file"); // empty: no language loaded
    QTest::addColumn<QString>("defaultText");

    // Defaults are returned as given, never unescaped.
    const QString escaped = QStringLiteral("stays \\n as written");
    QTest::newRow("nothing loaded") << QByteArray() << escaped;
    QTest::newRow("key not in file") << QByteArray("Capture.Button.Paste=Paste\n") << escaped;
    QTest::newRow("empty value") << QByteArray("Capture.Title=\n") << escaped;
    QTest::newRow("empty value before a later one")
        << QByteArray("Capture.Title=\nCapture.Title=later\n") << escaped;
    QTest::newRow("empty default") << QByteArray("Capture.Title=\n") << QString();
}

void TestCaptions::usesDefaultWithoutValue() {
    QFETCH(QByteArray, file);
    QFETCH(QString, defaultText);

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    writeFile(QDir(temp.path()).filePath(QStringLiteral("en_English.txt")), file);
    TLanguage language(temp.path());
    if (!file.isEmpty())
        language.Load(QStringLiteral("en"));
    QCOMPARE(language.GetCaption(QStringLiteral("Capture.Title"), defaultText), defaultText);
}

void TestCaptions::keepsShownTextWhenNewLanguageLacksKey() {
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    writeFile(dir.filePath(QStringLiteral("en_English.txt")),
              "Capture.Label.Message=Drag to select.\n"
              "Capture.Message.CaptureFail=Capture failed.\n");
    writeFile(dir.filePath(QStringLiteral("xx_Partial.txt")), "Capture.Title=Partial\n");
    const QString label = QStringLiteral("Capture.Label.Message");
    const QString message = QStringLiteral("Capture.Message.CaptureFail");

    TLanguage language(temp.path());
    language.Load(QStringLiteral("en"));
    // A window text takes what the control shows as its default; a message its built-in text.
    QString shown = language.GetCaption(label, builtInCaption(label));
    QCOMPARE(shown, QStringLiteral("Drag to select."));
    QCOMPARE(language.GetCaption(message), QStringLiteral("Capture failed."));

    language.Load(QStringLiteral("xx"));
    shown = language.GetCaption(label, shown);
    QCOMPARE(shown, QStringLiteral("Drag to select."));
    QCOMPARE(language.GetCaption(message), QStringLiteral("キャプチャーに失敗しました。"));
}

void TestCaptions::fillsPlaceholder_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("filled");

    QTest::newRow("at the start") << "%s を削除します。"
                                  << "Range 1"
                                  << "Range 1 を削除します。";
    QTest::newRow("in the middle") << "Delete %s now?"
                                   << "Range 1"
                                   << "Delete Range 1 now?";
    QTest::newRow("at the end") << "File not found. [%s]"
                                << "/a b/ja.html"
                                << "File not found. [/a b/ja.html]";
    QTest::newRow("no placeholder") << "Nothing to fill"
                                    << "x"
                                    << "Nothing to fill";
    QTest::newRow("other conversions stay text") << "%d %x %n %p %s"
                                                 << "x"
                                                 << "%d %x %n %p x";
    QTest::newRow("placeholder in the argument stays") << "[%s]"
                                                       << "%s%d"
                                                       << "[%s%d]";
    QTest::newRow("two placeholders") << "%s / %s"
                                      << "x"
                                      << "x / x";
    QTest::newRow("empty argument") << "[%s]"
                                    << ""
                                    << "[]";
}

void TestCaptions::fillsPlaceholder() {
    QFETCH(QString, text);
    QFETCH(QString, argument);
    QFETCH(QString, filled);
    QCOMPARE(fillPlaceholder(text, argument), filled);
}

void TestCaptions::catalogueHoldsEveryKeyOnce() {
    const QStringList keys = captionKeys();
    QCOMPARE(keys.size(), 211);
    QCOMPARE(captionEntries().size(), std::size_t(222));

    static const QRegularExpression keyForm(
        QStringLiteral("^(?:(?:Main|Capture|SelectWindow|SettingsDialog|Instruction|OcrRect|"
                       "History)(?:\\.[A-Za-z]+)+"
                       "|File\\.Usage)$"));
    QSet<QString> placeholderKeys;
    for (const TCaptionEntry &entry : captionEntries()) {
        const QString key = entry.key.toString();
        QVERIFY2(keyForm.match(key).hasMatch(), qPrintable(key));
        QVERIFY2(key == u"File.Usage" || key.startsWith(entry.window.toString() + u'.'),
                 qPrintable(key));
        // A key that labels several controls has one default.
        QCOMPARE(builtInCaption(entry.key), entry.defaultText.toString());
        QVERIFY(!entry.defaultText.isEmpty());
        // Line breaks are CR LF, nothing else.
        QCOMPARE(entry.defaultText.count(u'\n'), entry.defaultText.count(u"\r\n"));
        QCOMPARE(entry.defaultText.count(u'\r'), entry.defaultText.count(u"\r\n"));
        if (entry.defaultText.contains(u"%s")) {
            QCOMPARE(entry.defaultText.count(u"%s"), 1);
            QCOMPARE(entry.use, TCaptionUse::OnUse);
            placeholderKeys.insert(key);
        }
    }
    QCOMPARE(placeholderKeys, QSet<QString>({"Main.Message.DeleteRect",
                                             "Main.Message.HotKeyDisabled",
                                             "Main.Message.FileNotFound",
                                             "Main.Message.WatchPaused",
                                             "Main.Status.Capture",
                                             "Main.Status.Encode",
                                             "Main.Status.Thinking",
                                             "Main.Status.FirstText",
                                             "Main.Status.Done",
                                             "Main.Status.Tokens",
                                             "Main.Status.TokensPerSecond",
                                             "Main.Status.ThinkingNow",
                                             "Main.Status.Sent",
                                             "Main.Status.NewConnection",
                                             "Main.Status.RequestSize",
                                             "SettingsDialog.Message.CaFileUnreadable",
                                             "Main.Message.HistoryFailed",
                                             "Main.Message.AnswerTooLong",
                                             "Main.Message.HistoryDeleteFailed",
                                             "Main.Message.UnknownError",
                                             "Main.Message.NoData",
                                             "Main.Message.LineTooLong",
                                             "Main.Message.CaFileNoCertificate",
                                             "Main.Message.CaFileNotFound",
                                             "Main.Message.CaFileNotRegular",
                                             "Main.Message.CaFileTooLarge",
                                             "Main.Message.CaFileCannotRead",
                                             "Main.Status.Waiting",
                                             "Main.Status.KeyRefused",
                                             "Main.Status.KeyUnreadable",
                                             "Main.Status.Unreachable",
                                             "Main.Status.Refused",
                                             "Main.Status.Busy",
                                             "Main.Status.ServerError",
                                             "Main.Status.Unusable",
                                             "Main.Status.Failed"}));
    QCOMPARE(builtInCaption(u"Main.Menu.Stop.Hint "), QString());
}

void TestCaptions::catalogueRowsPerWindow_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("applied"); // rows its SetCaptions applies
    QTest::addColumn<int>("onUse");

    QTest::newRow("Main") << "Main" << 32 << 69;
    QTest::newRow("Capture") << "Capture" << 10 << 2;
    QTest::newRow("SelectWindow") << "SelectWindow" << 4 << 0;
    QTest::newRow("SettingsDialog") << "SettingsDialog" << 53 << 22;
    QTest::newRow("Instruction") << "Instruction" << 4 << 0;
    QTest::newRow("OcrRect") << "OcrRect" << 7 << 1;
    QTest::newRow("History") << "History" << 12 << 6;
}

void TestCaptions::catalogueRowsPerWindow() {
    QFETCH(QString, window);
    QFETCH(int, applied);
    QFETCH(int, onUse);

    int appliedRows = 0;
    int onUseRows = 0;
    for (const TCaptionEntry &entry : captionEntries()) {
        if (entry.window != window)
            continue;
        if (entry.use == TCaptionUse::Window) {
            ++appliedRows;
            // Applied texts set one property, of one control unless it is the title.
            QVERIFY(entry.property != TCaptionProperty::None);
            QCOMPARE(entry.control.isEmpty(), entry.property == TCaptionProperty::Title);
        } else {
            ++onUseRows;
        }
    }
    QCOMPARE(appliedRows, applied);
    QCOMPARE(onUseRows, onUse);
}

QTEST_GUILESS_MAIN(TestCaptions)
#include "tst_captions.moc"
