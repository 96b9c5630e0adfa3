/*
 * Tests OpenUsagePage. It takes the page named by the loaded language's File.Usage value and
 * passes it to a URL opener; when that opener fails, it shows the page in a TfrmUsage viewer that
 * is a child of the owner. Each row builds a throwaway program folder with pages and a language
 * file, supplies an opener that records URLs, and catches message boxes with a TModalWatch.
 * Further tests run every shipped language against the build's own folder and check JoinPaths,
 * including its exception for a NUL character.
 */
#include "about/path_join.h"
#include "base/app_error.h"
#include "i18n/language.h"
#include "ui/usage_page.h"
#include "ui/usage_viewer.h"

#include "modal_watch.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

namespace {

// Creates missing parent folders first; any failed write stops the whole run.
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Clicks the link whose text is given in the viewer, as the user does.
bool clickLink(QTextBrowser *browser, const QString &text) {
    // find selects the first match; a null cursor means the text is not in the page.
    const QTextCursor found = browser->document()->find(text);
    if (found.isNull())
        return false;
    QTextCursor inside(browser->document());
    // The click goes one character into the match and 2 pixels right of that cursor's centre, so
    // it lands inside the link text rather than on its edge.
    inside.setPosition(found.selectionStart() + 1);
    const QPoint point = browser->cursorRect(inside).center() + QPoint(2, 0);
    // The click goes to the viewport, the widget that receives a QTextBrowser's mouse events.
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, point);
    return true;
}

} // namespace

class TestUsagePage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void opensPageOfLanguage_data();
    void opensPageOfLanguage();
    void shippedLanguagesOpenShippedPages();
    void noHandlerShowsThePageInTheProgram_data();
    void noHandlerShowsThePageInTheProgram();
    void joinsPaths_data();
    void joinsPaths();
    void characterNoPathMayHoldRaises();

private:
    QTemporaryDir m_dir;
    QString m_program; // with spaces and non-ASCII characters, ending in a separator
    QString m_elsewhere;
};

void TestUsagePage::initTestCase() {
    QVERIFY(m_dir.isValid());
    // The folder name has spaces, non-ASCII characters and a trailing separator, so every expected
    // path and URL in the rows carries them.
    m_program = m_dir.filePath(QStringLiteral("Program Files/Quillmere 翻訳/"));
    m_elsewhere = m_dir.filePath(QStringLiteral("elsewhere/my guide.html"));
    // A page outside the program folder, for the rows whose File.Usage is an absolute path.
    writeFile(m_elsewhere, "<html></html>");
}

void TestUsagePage::opensPageOfLanguage_data() {
    // "{elsewhere}" stands for an absolute path outside the program folder, "{program}" for the
    // program folder. lines: the language file loaded, none when null. pages: the files of the
    // usage folder, a folder where the name ends in "/".
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("error");

    const QStringList both{QStringLiteral("ja.html"), QStringLiteral("en.html")};
    // The message expected when the language gives no text of its own for it; %1 is the resolved
    // page path.
    const QString notFound = QStringLiteral("ファイルが見つかりません。[%1]");
    QTest::newRow("no language") << QByteArray() << both << QStringLiteral("{program}usage/ja.html")
                                 << QString();
    QTest::newRow("english page") << QByteArray("File.Usage=en.html\n") << both
                                  << QStringLiteral("{program}usage/en.html") << QString();
    QTest::newRow("empty value takes ja.html")
        << QByteArray("File.Usage=\n") << both << QStringLiteral("{program}usage/ja.html")
        << QString();
    QTest::newRow("english page missing")
        << QByteArray("File.Usage=en.html\n") << QStringList{QStringLiteral("ja.html")} << QString()
        << notFound.arg(QStringLiteral("{program}usage/en.html"));
    // The %s in a translated message is replaced by the full page path. With no pages at all, that
    // page is missing.
    QTest::newRow("translated message")
        << QByteArray("File.Usage=en.html\nMain.Message.FileNotFound=Not found: %s (usage)\n")
        << QStringList() << QString()
        << QStringLiteral("Not found: {program}usage/en.html (usage)");
    QTest::newRow("no language, no page") << QByteArray() << QStringList() << QString()
                                          << notFound.arg(QStringLiteral("{program}usage/ja.html"));
    // A folder with the page's name does not count as the page.
    QTest::newRow("a folder of that name")
        << QByteArray("File.Usage=guide.html\n") << QStringList{QStringLiteral("guide.html/")}
        << QString() << notFound.arg(QStringLiteral("{program}usage/guide.html"));
    // An absolute File.Usage is used as it stands, without the usage folder in front.
    QTest::newRow("absolute path") << QByteArray("File.Usage={elsewhere}\n") << QStringList()
                                   << QStringLiteral("{elsewhere}") << QString();
    QTest::newRow("absolute path missing")
        << QByteArray("File.Usage={elsewhere}.old\n") << both << QString()
        << notFound.arg(QStringLiteral("{elsewhere}.old"));
    QTest::newRow("page in a subfolder")
        << QByteArray("File.Usage=help/en.html\n") << QStringList{QStringLiteral("help/en.html")}
        << QStringLiteral("{program}usage/help/en.html") << QString();
}

void TestUsagePage::opensPageOfLanguage() {
    QFETCH(QByteArray, lines);
    QFETCH(QStringList, pages);
    QFETCH(QString, opened);
    QFETCH(QString, error);
    // Replaces the placeholders with the real folders. text is taken by value, so the row's own
    // data stays unchanged.
    const auto resolve = [&](QString text) {
        return text.replace(QStringLiteral("{program}"), m_program)
            .replace(QStringLiteral("{elsewhere}"), m_elsewhere);
    };

    // Each row starts from an empty program folder, so no page or language file from an earlier
    // row remains.
    QDir(m_program).removeRecursively();
    for (const QString &page : pages) {
        if (page.endsWith(QLatin1Char('/')))
            QVERIFY(QDir().mkpath(m_program + QStringLiteral("usage/") + page));
        else
            writeFile(m_program + QStringLiteral("usage/") + page, "<html></html>");
    }

    TLanguage language;
    // A null lines leaves language default-constructed; the rows expect that to act like ja.html
    // with the built-in message.
    if (!lines.isNull()) {
        writeFile(m_program + QStringLiteral("language/en_English.txt"),
                  resolve(QString::fromUtf8(lines)).toUtf8());
        // The language file's text is resolved too, so {elsewhere} in File.Usage becomes the real
        // path.
        language = TLanguage(m_program + QStringLiteral("language"));
        language.Load(QStringLiteral("en"));
    }

    QWidget owner;
    owner.setGeometry(100, 80, 600, 400);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));

    QString shownError;
    // Records the message box text and presses OK so that OpenUsagePage can continue.
    const TModalWatch watch([&](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            shownError = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    QList<QUrl> urls;
    // The opener reports success, so these rows never need the viewer.
    OpenUsagePage(m_program, language, &owner, [&](const QUrl &url) {
        urls.append(url);
        return true;
    });

    // The shown error must match, empty when there is none. Then either no URL was opened, or
    // exactly one: the page as a local file URL.
    QCOMPARE(shownError, resolve(error));
    if (opened.isEmpty())
        QCOMPARE(urls, QList<QUrl>());
    else
        QCOMPARE(urls, QList<QUrl>{QUrl::fromLocalFile(resolve(opened))});
}

void TestUsagePage::shippedLanguagesOpenShippedPages() {
    // The program folder of the build: language files and usage pages as they ship.
    const QString program = QFile::decodeName(qgetenv("QUILLMERE_BIN_DIR")) + QLatin1Char('/');
    // The program path gets a trailing separator, like m_program in the other tests, before usage
    // and language are appended.
    QVERIFY2(QFileInfo(program + QStringLiteral("usage")).isDir(), qPrintable(program));
    const TLanguage catalogue(program + QStringLiteral("language"));
    QVERIFY(!catalogue.Files().isEmpty());

    QWidget owner;
    QStringList errors;
    // Only collects texts; TModalWatch then closes any box still open, so a missing page is
    // reported instead of blocking.
    const TModalWatch watch([&](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            errors << box->text();
    });
    // A fresh TLanguage for each shipped file, so every check starts from a new object.
    for (const TLanguageFile &file : catalogue.Files()) {
        TLanguage language(program + QStringLiteral("language"));
        language.Load(file.Id());
        QList<QUrl> urls;
        OpenUsagePage(program, language, &owner, [&](const QUrl &url) {
            urls.append(url);
            return true;
        });
        // Exactly one URL per language, lying in the shipped usage folder; the file id in the
        // message names the failing language.
        QVERIFY2(urls.size() == 1, qPrintable(file.Id()));
        QVERIFY(urls[0].toLocalFile().startsWith(program + QStringLiteral("usage/")));
    }
    QCOMPARE(errors, QStringList());
}

void TestUsagePage::noHandlerShowsThePageInTheProgram_data() {
    // system: the desktop's own opener on a PATH that holds no launcher at all; else an
    // opener that no program answers.
    QTest::addColumn<bool>("system");
    QTest::newRow("opener fails") << false;
    QTest::newRow("no launcher on the PATH") << true;
}

void TestUsagePage::noHandlerShowsThePageInTheProgram() {
    QFETCH(bool, system);
    QDir(m_program).removeRecursively();
    writeFile(m_program + QStringLiteral("usage/en.html"),
              "<html><head><title>Guide of the test</title></head><body>"
              "<h1>How to begin</h1><p><a href=\"second.html\">next page</a> "
              "<a href=\"https://example.invalid/help\">web help</a></p></body></html>");
    writeFile(m_program + QStringLiteral("usage/second.html"),
              "<html><head><title>Second page</title></head><body><p>more</p></body></html>");
    writeFile(m_program + QStringLiteral("language/en_English.txt"), "File.Usage=en.html\n");
    TLanguage language(m_program + QStringLiteral("language"));
    language.Load(QStringLiteral("en"));

    // PATH and BROWSER are saved before the system row changes them. The guard puts PATH back, and
    // puts BROWSER back only when it had a value.
    const QByteArray path = qgetenv("PATH");
    const QByteArray browserVariable = qgetenv("BROWSER");
    QTemporaryDir emptyBin;
    if (system) {
        // A PATH holding only an empty folder, with BROWSER and DEFAULT_BROWSER unset, leaves the
        // system opener no program to start.
        qputenv("PATH", QFile::encodeName(emptyBin.path()));
        qunsetenv("BROWSER");
        qunsetenv("DEFAULT_BROWSER");
    }
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", path);
        if (!browserVariable.isNull())
            qputenv("BROWSER", browserVariable);
    });

    QWidget owner;
    owner.setGeometry(100, 80, 600, 400);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    QStringList errors;
    const TModalWatch watch([&](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            errors << box->text();
    });
    QList<QUrl> asked;
    // Records every URL it is asked to open and reports failure, so both the page and, later, its
    // web link end up in asked.
    const TUrlOpener failing = [&](const QUrl &url) {
        asked.append(url);
        return false;
    };
    if (system) {
        // Without an opener argument the default, SystemUrlOpener, is used.
        OpenUsagePage(m_program, language, &owner);
    } else {
        OpenUsagePage(m_program, language, &owner, failing);
    }

    // The viewer is a child of owner and also its own window; it takes its title from the page's
    // title element.
    auto *viewer = owner.findChild<TfrmUsage *>();
    QVERIFY(viewer);
    QVERIFY(viewer->isVisible());
    QVERIFY(viewer->isWindow());
    QCOMPARE(viewer->windowTitle(), QStringLiteral("Guide of the test"));
    QVERIFY2(viewer->brwUsage()->toPlainText().contains(QStringLiteral("How to begin")),
             qPrintable(viewer->brwUsage()->toPlainText()));
    QCOMPARE(errors, QStringList());
    // The opener was first asked for the page itself, as a local file URL.
    if (!system)
        QCOMPARE(asked,
                 QList<QUrl>{QUrl::fromLocalFile(m_program + QStringLiteral("usage/en.html"))});

    // Its links work: a page beside it opens in it, a web link goes to the opener.
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
    if (!system) {
        // A web link goes to the opener, adding a second entry. The system row skips this because
        // it has no recording opener.
        QVERIFY(clickLink(viewer->brwUsage(), QStringLiteral("web help")));
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.last(), QUrl(QStringLiteral("https://example.invalid/help")));
    }
    // A relative link is followed inside the viewer: its source becomes the sibling file, and the
    // title follows the new page.
    QVERIFY(clickLink(viewer->brwUsage(), QStringLiteral("next page")));
    QCOMPARE(viewer->brwUsage()->source(),
             QUrl::fromLocalFile(m_program + QStringLiteral("usage/second.html")));
    QCOMPARE(viewer->windowTitle(), QStringLiteral("Second page"));

    // The button again: the same window, back on the page.
    if (system)
        OpenUsagePage(m_program, language, &owner);
    else
        OpenUsagePage(m_program, language, &owner, failing);
    // A second call reuses the viewer, so there is still exactly one, and it shows the first page
    // again, as its title confirms.
    QCOMPARE(owner.findChildren<TfrmUsage *>().size(), 1);
    QCOMPARE(viewer->windowTitle(), QStringLiteral("Guide of the test"));
}

void TestUsagePage::joinsPaths_data() {
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<QString>("joined");
    // JoinPaths adds a separator only where a part lacks one, skips empty parts and starts over at
    // any absolute part. For example, {"/opt/q/", "/srv/usage", "en.html"} gives
    // "/srv/usage/en.html".
    QTest::newRow("separator kept")
        << QStringList{"/opt/q/", "usage", "ja.html"} << QStringLiteral("/opt/q/usage/ja.html");
    QTest::newRow("separator added")
        << QStringList{"/opt/q", "usage", "ja.html"} << QStringLiteral("/opt/q/usage/ja.html");
    QTest::newRow("empty part skipped")
        << QStringList{"/opt/q/", "", "ja.html"} << QStringLiteral("/opt/q/ja.html");
    QTest::newRow("empty first part")
        << QStringList{"", "usage", "ja.html"} << QStringLiteral("usage/ja.html");
    QTest::newRow("absolute part replaces")
        << QStringList{"/opt/q/", "usage", "/home/u/en.html"} << QStringLiteral("/home/u/en.html");
    QTest::newRow("absolute middle part")
        << QStringList{"/opt/q/", "/srv/usage", "en.html"} << QStringLiteral("/srv/usage/en.html");
    // Parts that are all empty join to an empty string.
    QTest::newRow("nothing") << QStringList{"", ""} << QString();
}

void TestUsagePage::joinsPaths() {
    QFETCH(QStringList, parts);
    QFETCH(QString, joined);
    QCOMPARE(JoinPaths(parts), joined);
}

void TestUsagePage::characterNoPathMayHoldRaises() {
    // A NUL character inside a part, which JoinPaths rejects with EFileError.
    const QString withNul = QStringLiteral("en") + QChar(0) + QStringLiteral(".html");
    QVERIFY_THROWS_EXCEPTION(EFileError, JoinPaths({QStringLiteral("/opt/q/"), withNul}));
    // Also in a part that a later absolute part would replace.
    QVERIFY_THROWS_EXCEPTION(EFileError, JoinPaths({withNul, QStringLiteral("/opt/q/ja.html")}));
}

QTEST_MAIN(TestUsagePage)
#include "tst_usage_page.moc"
