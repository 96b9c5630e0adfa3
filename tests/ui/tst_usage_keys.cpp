// The usage pages against the program itself: every global hotkey the main window registers
// and every key of its own is listed, each in the list that says where it works.
#include "main_window_idle.h"
#include "platform/platform.h"
#include "platform/platform_factory.h"
#include "program_windows.h"
#include "test_profile.h"
#include "ui/main_window.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The key combinations of the list with this id, as "Ctrl+Shift+S"; a range "1 to 9" (or
// "1〜9") stands for all of its keys.
QStringList listedKeys(const QString &html, const QString &id) {
    // The lazy capture ends at the first closing ul tag after the list's opening tag, and
    // DotMatchesEverythingOption lets it run across lines.
    const QRegularExpression list(QStringLiteral(R"(<ul id="%1">(.*?)</ul>)").arg(id),
                                  QRegularExpression::DotMatchesEverythingOption);
    // One key, or keys joined by "+", each in its own kbd element; once the tags are stripped,
    // "<kbd>Ctrl</kbd>+<kbd>S</kbd>" becomes "Ctrl+S".
    const QRegularExpression combination(
        QStringLiteral(R"(<kbd>[^<]+</kbd>(\+<kbd>[^<]+</kbd>)*)"));
    // Only a Ctrl+Shift range of 1 to 9 is recognised; the [^<]* skips whatever words lie between
    // the 1 and the 9, such as " to " or "〜".
    const QRegularExpression range(
        QStringLiteral(R"(<kbd>Ctrl</kbd>\+<kbd>Shift</kbd>\+<kbd>1</kbd>[^<]*<kbd>9</kbd>)"));
    QStringList keys;
    const QRegularExpressionMatch found = list.match(html);
    // A page without this list yields an empty list, so the checks below then report each program
    // key as missing from it.
    if (!found.hasMatch())
        return keys;
    QString items = found.captured(1);
    // The range is expanded and then cut out of the items before the general scan, which would
    // otherwise read it as "Ctrl+Shift+1" followed by a lone "9".
    if (range.match(items).hasMatch()) {
        for (int digit = 1; digit <= 9; ++digit)
            keys << QStringLiteral("Ctrl+Shift+%1").arg(digit);
        items.remove(range);
    }
    for (auto it = combination.globalMatch(items); it.hasNext();) {
        QString text = it.next().captured(0);
        text.remove(QStringLiteral("<kbd>"));
        text.remove(QStringLiteral("</kbd>"));
        keys << text;
    }
    return keys;
}

// A shortcut as the pages write it.
QString pageText(const QKeySequence &sequence) {
    // PortableText gives the English key names whatever the locale, e.g. "Ctrl+Shift+Left", which
    // then becomes "Ctrl+Shift+←" as the pages write it.
    QString text = sequence.toString(QKeySequence::PortableText);
    text.replace(QStringLiteral("Left"), QStringLiteral("←"));
    text.replace(QStringLiteral("Right"), QStringLiteral("→"));
    return text;
}

} // namespace

class TestUsageKeys : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QuietPlatformWarnings(); }

    void everyKeyIsListedWhereItWorks_data() {
        QTest::addColumn<QString>("page");
        QTest::newRow("English") << QStringLiteral("en.html");
        QTest::newRow("Japanese") << QStringLiteral("ja.html");
    }

    void everyKeyIsListedWhereItWorks() {
        QFETCH(QString, page);
        TestProfile profile;
        std::unique_ptr<Platform> platform = createPlatform();
        ProgramWindows program(*platform);
        QStringList windowKeys;
        // findChildren searches recursively, so actions owned by widgets under the window count
        // too; an action contributes only its primary shortcut.
        for (const QAction *action : program.window->findChildren<QAction *>()) {
            if (!action->shortcut().isEmpty())
                windowKeys << pageText(action->shortcut());
        }
        // A known key must be present, so the comparisons below cannot pass on an empty or misread
        // list.
        QVERIFY(windowKeys.contains(QStringLiteral("Ctrl+Shift+B")));
        const QStringList hotkeys = TfrmMain::GlobalHotKeyTexts();

        // A page that cannot be opened fails the row with the file's full name.
        QFile file(QDir(TfrmMain::ProgramFolder()).filePath(QStringLiteral("usage/") + page));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QString html = QString::fromUtf8(file.readAll());
        const QStringList global = listedKeys(html, QStringLiteral("global-hotkeys"));
        const QStringList local = listedKeys(html, QStringLiteral("window-keys"));
        for (const QString &key : hotkeys) {
            QVERIFY2(global.contains(key), qPrintable(key));
            QVERIFY2(!local.contains(key), qPrintable(key));
        }
        // std::as_const keeps the range-for from detaching the non-const list.
        for (const QString &key : std::as_const(windowKeys)) {
            QVERIFY2(local.contains(key), qPrintable(key));
            QVERIFY2(!global.contains(key), qPrintable(key));
        }
        // Nothing is listed that the program does not have.
        for (const QString &key : global)
            QVERIFY2(hotkeys.contains(key), qPrintable(key));
        // With the loops above, the two lists on the page and the program's keys must match
        // exactly, each key in the right list only.
        for (const QString &key : local)
            QVERIFY2(windowKeys.contains(key), qPrintable(key));
    }
};

QTEST_MAIN(TestUsageKeys)
#include "tst_usage_keys.moc"
