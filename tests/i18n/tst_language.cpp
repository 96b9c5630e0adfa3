/*
 * Tests how TLanguage lists language files in a folder, loads one by id, and reads its key=value
 * lines, and how loadStartupLanguage picks a file at start-up. Every test fills a QTemporaryDir
 * with writeFile or writeLanguageFiles and builds a TLanguage from that folder, which lists the
 * files but loads none. It then calls Load with a requested id, or loadStartupLanguage with a
 * saved setting and a locale name, and checks Files, CurrentId, GetValue and GetCaption. The cases
 * fix how file names split into id and caption, the order of the list, how an id is matched, how
 * lines are parsed, and what a file that fails to load leaves behind.
 */
#include "base/app_error.h"
#include "i18n/language.h"
#include "i18n/startup_language.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Opening WriteOnly truncates an existing file, and an empty byte array leaves an empty file. A
// failed check here marks the test failed but returns only from this helper, so the calling test
// goes on.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Each file holds one line naming the file, so a test can tell which one was loaded.
void writeLanguageFiles(const QDir &dir, const QStringList &names) {
    // The value is the file name itself, ended by CR LF, so GetValue("Loaded.File") names the file
    // that Load chose.
    for (const QString &name : names)
        writeFile(dir.filePath(name), "Loaded.File=" + name.toUtf8() + "\r\n");
}

// Keeps the order Files returns, so a comparison of this list also checks the sort.
QStringList ids(const TLanguage &language) {
    QStringList result;
    for (const TLanguageFile &file : language.Files())
        result.append(file.Id());
    return result;
}

} // namespace

// Each slot is one Qt Test case, and a slot with a _data twin runs once per row added there.
class TestLanguage : public QObject {
    Q_OBJECT

private slots:
    void listsAndSplitsFileNames_data();
    void listsAndSplitsFileNames();
    void sortsFilesById();
    void missingFolderRaisesAndLeavesEmptyCatalogue();
    void choosesFile_data();
    void choosesFile();
    void loadReplacesTheWholeTable();
    void choosesStartupLanguage_data();
    void choosesStartupLanguage();
    void readsLines_data();
    void readsLines();
    void badFileKeepsTableButSetsId_data();
    void badFileKeepsTableButSetsId();
    void badFileAtStartupSkipsEnglish();
};

// The name splits at its first underscore: "pt-BR_Brazil_Portuguese.txt" gives id "pt-BR" and
// caption "Brazil_Portuguese". The rest of the caption is kept as it is, including later
// underscores and spaces.
void TestLanguage::listsAndSplitsFileNames_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("caption");

    QTest::newRow("plain") << "en_English.txt" << true << "en"
                           << "English";
    QTest::newRow("underscore in caption") << "pt-BR_Brazil_Portuguese.txt" << true << "pt-BR"
                                           << "Brazil_Portuguese";
    QTest::newRow("space in caption") << "zh-CN_Simplified Chinese.txt" << true << "zh-CN"
                                      << "Simplified Chinese";
    // The ".txt" check ignores case, so ".TXT" is listed too.
    QTest::newRow("upper-case extension") << "ja_Japanese.TXT" << true << "ja"
                                          << "Japanese";
    // A file with an empty caption or an empty id is still listed, but it is not split, so both
    // its id and caption stay empty.
    QTest::newRow("empty caption does not split") << "en_.txt" << true << ""
                                                  << "";
    QTest::newRow("empty id does not split") << "_English.txt" << true << ""
                                             << "";
    // A name without an underscore, or one whose last suffix is not ".txt", is left out of the
    // list entirely.
    QTest::newRow("no underscore") << "English.txt" << false << ""
                                   << "";
    QTest::newRow("other extension") << "en_English.txt.bak" << false << ""
                                     << "";
}

void TestLanguage::listsAndSplitsFileNames() {
    QFETCH(QString, fileName);
    QFETCH(bool, listed);
    QFETCH(QString, id);
    QFETCH(QString, caption);

    // Each row gets a fresh folder, so the only real top-level file is the one under test.
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    writeLanguageFiles(dir, {fileName});
    // Never listed: a folder that looks like a file, and a file in a subfolder.
    QVERIFY(dir.mkdir(QStringLiteral("de_German.txt")));
    // Together with the folder named like a language file, this subfolder holds a valid name, so
    // the count of 0 or 1 shows that only plain files directly in the folder are listed.
    QVERIFY(dir.mkdir(QStringLiteral("sub")));
    writeLanguageFiles(QDir(dir.filePath(QStringLiteral("sub"))),
                       {QStringLiteral("fr_French.txt")});

    // Constructing the catalogue only lists files; nothing is loaded, so CurrentId stays empty
    // until Load is called.
    const TLanguage language(temp.path());
    QCOMPARE(language.Files().size(), listed ? 1 : 0);
    QVERIFY(language.CurrentId().isEmpty());
    if (!listed)
        return;
    const TLanguageFile &file = language.Files().first();
    QCOMPARE(file.Id(), id);
    QCOMPARE(file.Caption(), caption);
    QCOMPARE(file.Name(), fileName);
    // Path is the folder joined with the file name.
    QCOMPARE(file.Path(), dir.filePath(fileName));
}

void TestLanguage::sortsFilesById() {
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    // The expected order compares ids without case: "A" sorts before "a-b" because it is a prefix
    // of it, and "b" sorts before "C". A case-sensitive sort would give A, C, a-b, b instead.
    writeLanguageFiles(QDir(temp.path()), {"b_Bee.txt", "C_Sea.txt", "a-b_Dash.txt", "A_Ay.txt"});
    QCOMPARE(ids(TLanguage(temp.path())), QStringList({"A", "a-b", "b", "C"}));
}

// Both a path that does not exist and a path to a plain file count as a missing folder.
void TestLanguage::missingFolderRaisesAndLeavesEmptyCatalogue() {
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString missing = QDir(temp.path()).filePath(QStringLiteral("language"));
    const QString notAFolder = QDir(temp.path()).filePath(QStringLiteral("file"));
    writeFile(notAFolder, "x");

    for (const QString &folder : {missing, notAFolder}) {
        // The start-up path: the catalogue exists before the folder is listed.
        TLanguage language;
        // The throw comes from the constructor before any assignment, so language keeps its
        // default-constructed, empty state.
        QVERIFY_THROWS_EXCEPTION(EFileError, language = TLanguage(folder));
        QVERIFY(language.Files().isEmpty());
        QVERIFY(language.CurrentId().isEmpty());
        // With no files, start-up selection must load nothing and must not throw; an uncaught
        // exception would fail the test.
        loadStartupLanguage(language, QString(), QStringLiteral("ja-JP"));
        QVERIFY(language.CurrentId().isEmpty());
        // With no table loaded, GetCaption returns the default it is given.
        QCOMPARE(language.GetCaption(QStringLiteral("Capture.Title"), QStringLiteral("default")),
                 QStringLiteral("default"));
    }
}

// The rule these rows fix is that an exact id match wins, ignoring case. Failing that, the first
// listed file with the same primary language wins. With en-GB and en-US present, "en-US" picks
// en-US, while "en-AU" and "en" both pick en-GB.
void TestLanguage::choosesFile_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QString>("loadedFile"); // empty: nothing loaded

    const QStringList english{"en-GB_x.txt", "en-US_y.txt"};
    QTest::newRow("exact match over earlier candidate") << english << "en-US"
                                                        << "en-US_y.txt";
    QTest::newRow("first of the primary language") << english << "en-AU"
                                                   << "en-GB_x.txt";
    QTest::newRow("bare primary language") << english << "en"
                                           << "en-GB_x.txt";
    QTest::newRow("exact ignores case") << english << "EN-us"
                                        << "en-US_y.txt";
    QTest::newRow("region dropped") << QStringList{"en_English.txt", "ja_Japanese.txt"} << "ja-JP"
                                    << "ja_Japanese.txt";
    QTest::newRow("primary ignores case")
        << QStringList{"en_English.txt", "ja_Japanese.txt"} << "JA-jp"
        << "ja_Japanese.txt";
    QTest::newRow("other region of the language")
        << QStringList{"ko_Korean.txt", "zh-CN_Chinese.txt"} << "zh-TW"
        << "zh-CN_Chinese.txt";
    // When no file fits, nothing is loaded and CurrentId stays empty.
    QTest::newRow("no match") << QStringList{"en_English.txt"} << "fr-FR"
                              << "";
    // The file "en_.txt" has an empty id, not "en", so it cannot match a request for "en".
    QTest::newRow("unsplit name only for empty id")
        << QStringList{"en_.txt", "en_English.txt"} << "en"
        << "en_English.txt";
}

void TestLanguage::choosesFile() {
    QFETCH(QStringList, files);
    QFETCH(QString, requested);
    QFETCH(QString, loadedFile);

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    writeLanguageFiles(QDir(temp.path()), files);
    TLanguage language(temp.path());
    // Each row starts from a fresh catalogue, so this is the first Load of that folder.
    language.Load(requested);

    QCOMPARE(language.GetValue(QStringLiteral("Loaded.File")), loadedFile);
    // The expected id is the file's own id and not the request, so "EN-us" reports "en-US". A
    // TLanguageFile is built from the bare name only to split it.
    const QString expectedId = loadedFile.isEmpty() ? QString() : TLanguageFile(loadedFile).Id();
    QCOMPARE(language.CurrentId(), expectedId);

    // A later request that fits nothing changes nothing.
    language.Load(QStringLiteral("xx"));
    // The request "xx" fits no row's files, so both the id and the loaded table must be unchanged.
    QCOMPARE(language.CurrentId(), expectedId);
    QCOMPARE(language.GetValue(QStringLiteral("Loaded.File")), loadedFile);
}

// Shows that Load clears the previous table instead of merging into it.
void TestLanguage::loadReplacesTheWholeTable() {
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    writeFile(dir.filePath(QStringLiteral("en_English.txt")),
              "Capture.Title=Capture\nCapture.Button.Paste=Paste\n");
    writeFile(dir.filePath(QStringLiteral("ja_Japanese.txt")), "Capture.Title=キャプチャー表示\n");

    TLanguage language(temp.path());
    language.Load(QStringLiteral("en"));
    QCOMPARE(language.GetValue(QStringLiteral("Capture.Button.Paste")), QStringLiteral("Paste"));
    language.Load(QStringLiteral("ja"));
    QCOMPARE(language.CurrentId(), QStringLiteral("ja"));
    QCOMPARE(language.GetValue(QStringLiteral("Capture.Title")),
             QStringLiteral("キャプチャー表示"));
    // A key found only in the English file now reads as an empty QString.
    QCOMPARE(language.GetValue(QStringLiteral("Capture.Button.Paste")), QString());
}

// The order of choice is the saved setting, then the locale, then "en". The setting is matched
// without case. A setting that fits no file skips the locale and goes straight to the "en"
// fallback, and that fallback also matches by primary language. An empty CurrentId means nothing
// was loaded.
void TestLanguage::choosesStartupLanguage_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("localeName");
    QTest::addColumn<QString>("currentId");

    const QStringList enJa{"en_English.txt", "ja_Japanese.txt"};
    const QStringList english{"en-GB_x.txt", "en-US_y.txt"};
    QTest::newRow("locale by primary language") << enJa << ""
                                                << "ja-JP"
                                                << "ja";
    QTest::newRow("setting before locale") << enJa << "en"
                                           << "ja-JP"
                                           << "en";
    QTest::newRow("setting ignores case") << enJa << "EN"
                                          << "ja-JP"
                                          << "en";
    QTest::newRow("exact locale over earlier region") << english << ""
                                                      << "en-US"
                                                      << "en-US";
    QTest::newRow("first region of the locale's language") << english << ""
                                                           << "en-AU"
                                                           << "en-GB";
    QTest::newRow("unknown locale falls back to en") << QStringList{"en_English.txt"} << ""
                                                     << "fr-FR"
                                                     << "en";
    // Saved setting "de" has no file, so "en" is chosen even though a ja file matches the locale
    // "ja-JP".
    QTest::newRow("stale setting falls back to en, not the locale") << enJa << "de"
                                                                    << "ja-JP"
                                                                    << "en";
    QTest::newRow("no locale") << enJa << ""
                               << ""
                               << "en";
    // The "en" fallback has no exact file here, so the first English region, en-GB, is used.
    QTest::newRow("fallback by primary language") << english << ""
                                                  << "fr-FR"
                                                  << "en-GB";
    // A ja file alone is not used for locale "fr-FR"; with no English file, nothing is loaded.
    QTest::newRow("no english file") << QStringList{"ja_Japanese.txt"} << ""
                                     << "fr-FR"
                                     << "";
    QTest::newRow("no files") << QStringList{} << ""
                              << "ja-JP"
                              << "";
}

void TestLanguage::choosesStartupLanguage() {
    QFETCH(QStringList, files);
    QFETCH(QString, setting);
    QFETCH(QString, localeName);
    QFETCH(QString, currentId);

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    writeLanguageFiles(QDir(temp.path()), files);
    TLanguage language(temp.path());
    // Only the chosen id is checked; in each row the chosen file's contents are never read.
    loadStartupLanguage(language, setting, localeName);
    QCOMPARE(language.CurrentId(), currentId);
}

// Each row looks up one key in the file that readsLines writes. Keys match without case in both
// directions. A key is everything before the first '=', spaces included, and the value is
// everything after it, untrimmed. The first definition of a key wins. CR LF, CR alone and LF alone
// each end a line.
void TestLanguage::readsLines_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    // The byte-order mark must be stripped; otherwise it would become part of the first key, and
    // this lookup would fail.
    QTest::newRow("first line after byte-order mark") << "Capture.Title"
                                                      << "With BOM";
    QTest::newRow("key in lower case") << "Main.Menu.Settings.Hint"
                                       << "lower";
    QTest::newRow("lookup key in upper case") << "CAPTURE.BUTTON.PASTE"
                                              << "Paste";
    QTest::newRow("empty value") << "Main.Menu.Usage.Hint"
                                 << "";
    QTest::newRow("first definition wins") << "Main.Menu.About.Hint"
                                           << "first";
    QTest::newRow("value with equals signs") << "Main.Message.DeleteRect"
                                             << "a=b = c=";
    // The line "Main.Menu.Stop.Hint =spaced" defines a key ending in a space, so the key without
    // the space has no line.
    QTest::newRow("space before equals is another key") << "Main.Menu.Stop.Hint"
                                                        << "";
    QTest::newRow("the key with the space") << "Main.Menu.Stop.Hint "
                                            << "spaced";
    // Lookup needs the whole key; a prefix of a defined key finds nothing.
    QTest::newRow("prefix of a key") << "Main.Menu.Stop"
                                     << "";
    QTest::newRow("spaces kept") << "Capture.Button.All"
                                 << "  padded  ";
    QTest::newRow("line ended by CR alone") << "Capture.Button.Block"
                                            << "cr";
    QTest::newRow("line after CR alone") << "Capture.Button.Translate"
                                         << "after cr";
    QTest::newRow("line after LF alone") << "Capture.Label.Message"
                                         << "日本語の値";
    QTest::newRow("last line without break") << "OcrRect.Title"
                                             << "last";
    // A key with no line reads as an empty string, the same as a key whose value is empty.
    QTest::newRow("no line") << "OcrRect.Label.Rect"
                             << "";
}

void TestLanguage::readsLines() {
    QFETCH(QString, key);
    QFETCH(QString, value);

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    // The file mixes all three line endings and a blank line, starts with a byte-order mark, and
    // its last line has no break.
    const QByteArray bytes = "\xEF\xBB\xBF"
                             "Capture.Title=With BOM\r\n"
                             "main.menu.settings.hint=lower\r\n"
                             "Capture.Button.Paste=Paste\r\n"
                             "Main.Menu.Usage.Hint=\r\n"
                             "\r\n"
                             "Main.Menu.About.Hint=first\r\n"
                             "Main.Menu.About.Hint=second\r\n"
                             "Main.Message.DeleteRect=a=b = c=\r\n"
                             "Main.Menu.Stop.Hint =spaced\r\n"
                             "Capture.Button.All=  padded  \r\n"
                             "Capture.Button.Block=cr\r"
                             "Capture.Button.Translate=after cr\n"
                             "Capture.Label.Message=日本語の値\n"
                             "OcrRect.Title=last";
    writeFile(QDir(temp.path()).filePath(QStringLiteral("en_English.txt")), bytes);
    TLanguage language(temp.path());
    language.Load(QStringLiteral("en"));
    // Loading succeeds, so the bytes are valid UTF-8 despite the mixed line endings.
    QCOMPARE(language.CurrentId(), QStringLiteral("en"));
    QCOMPARE(language.GetValue(key), value);
}

// Each non-empty row puts bytes that are not valid UTF-8 into the value of xx_Bad.txt.
void TestLanguage::badFileKeepsTableButSetsId_data() {
    QTest::addColumn<QByteArray>("bytes"); // empty: the file is gone when it is loaded

    QTest::newRow("stray continuation byte") << QByteArray("Capture.Title=\x80\n");
    QTest::newRow("sequence cut at the end") << QByteArray("Capture.Title=\xE3\x81");
    QTest::newRow("overlong form") << QByteArray("Capture.Title=\xC0\xAF\n");
    QTest::newRow("encoded surrogate") << QByteArray("Capture.Title=\xED\xA0\x80\n");
    QTest::newRow("byte never used") << QByteArray("Capture.Title=\xFF\n");
    QTest::newRow("Shift-JIS text") << QByteArray("Capture.Title=\x83\x4C\x83\x83\n");
    QTest::newRow("file removed after listing") << QByteArray();
}

void TestLanguage::badFileKeepsTableButSetsId() {
    QFETCH(QByteArray, bytes);

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    writeFile(dir.filePath(QStringLiteral("en_English.txt")), "Capture.Title=Capture\n");
    const QString bad = dir.filePath(QStringLiteral("xx_Bad.txt"));
    writeFile(bad, bytes);

    // The folder is listed while xx_Bad.txt still exists, so it stays in the catalogue even after
    // it is removed.
    TLanguage language(temp.path());
    language.Load(QStringLiteral("en"));
    if (bytes.isEmpty())
        QVERIFY(QFile::remove(bad));
    // Loading the bad file raises EFileError, whether the bytes are not UTF-8 or the file can no
    // longer be opened.
    QVERIFY_THROWS_EXCEPTION(EFileError, language.Load(QStringLiteral("xx")));
    // The failed file still becomes the current id.
    QCOMPARE(language.CurrentId(), QStringLiteral("xx"));
    // The English table loaded earlier stays readable.
    QCOMPARE(language.GetValue(QStringLiteral("Capture.Title")), QStringLiteral("Capture"));
}

// At start-up the locale picks the bad Japanese file. The error goes out to the caller, and the
// "en" fallback is not tried.
void TestLanguage::badFileAtStartupSkipsEnglish() {
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    writeFile(dir.filePath(QStringLiteral("en_English.txt")), "Capture.Title=Capture\n");
    writeFile(dir.filePath(QStringLiteral("ja_Japanese.txt")), "Capture.Title=\xFF\n");

    TLanguage language(temp.path());
    try {
        loadStartupLanguage(language, QString(), QStringLiteral("ja-JP"));
        // Reached only if no EFileError was thrown.
        QFAIL("the bad file was not reported");
    } catch (const EFileError &error) {
        // The error message names the file that failed.
        QVERIFY(error.message().contains(QStringLiteral("ja_Japanese.txt")));
    }
    QCOMPARE(language.CurrentId(), QStringLiteral("ja"));
    // The table stays empty because the English file was never loaded.
    QCOMPARE(language.GetValue(QStringLiteral("Capture.Title")), QString());
}

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestLanguage)
#include "tst_language.moc"
