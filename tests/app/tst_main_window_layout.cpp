// How the main window shows its commands and panes, offscreen: every command with a symbol of
// our own that tells its states apart and stays sharp on a scaled screen, tool tips that say
// what a command does, labelled panes, a narrowed toolbar that keeps the most used commands
// (Stop above all), and panes that share a change of the window's height.
#include "platform/null/null_platform.h"
#include "program_windows.h"
#include "settings/app_settings.h"
#include "test_profile.h"
#include "ui/command_tips.h"
#include "ui/main_window.h"
#include "ui/symbol_icons.h"
#include "ui/toolbar_fit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

namespace {

// Commands of the toolbar, most used first: the order in which they stay when it narrows.
const char *const kByUse[] = {
    "tlbStop",    "actAll",      "actSelectWindow", "actTranslateRange", "actSelectRange",
    "actBlock",   "tlbSettings", "actHistory",      "actCapture",        "actRange",
    "actOverlay", "actWatch",    "actHistoryBack",  "actHistoryForward", "actRecordRange",
    "tlbUsage",   "tlbAbout",
};

struct Fixture {
    TestProfile profile;
    NullPlatform platform;
    std::unique_ptr<ProgramWindows> program;
    TfrmMain *window = nullptr;

    explicit Fixture(const QString &language = QStringLiteral("en")) {
        profile.openStore();
        TAppSettings::SetLanguage(language);
        profile.closeStore();
        program = std::make_unique<ProgramWindows>(platform);
        window = program->window.get();
        window->SetCaptions();
        // Shown, the window is not activated: its first activation opens the chooser.
        window->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    QAction *action(const char *name) const {
        return window->findChild<QAction *>(QLatin1String(name));
    }
    // The button that shows a command: the toolbar's, or a pane's own.
    QToolButton *button(const char *name) const {
        if (QAction *command = action(name))
            return window->toolbarFit()->Button(command);
        return window->findChild<QToolButton *>(QLatin1String(name));
    }
    QIcon icon(const char *name) const {
        QAction *command = action(name);
        return command ? command->icon() : button(name)->icon();
    }
};

QImage imageOf(const QIcon &icon, qreal ratio, QIcon::Mode mode, QIcon::State state) {
    return icon.pixmap(QSize(24, 24), ratio, mode, state).toImage();
}

// The colour of the most opaque pixel: the ink the symbol is drawn in.
QColor inkOf(const QImage &image) {
    QColor ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (!ink.isValid() || pixel.alpha() > ink.alpha())
                ink = pixel;
        }
    }
    return ink;
}

} // namespace

class TestMainWindowLayout : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QuietPlatformWarnings(); }

    void symbols_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("checkable");
        for (const char *name : kByUse)
            QTest::newRow(name) << QString::fromLatin1(name)
                                << (name == std::string_view("actOverlay") ||
                                    name == std::string_view("actWatch"));
        QTest::newRow("spbAdditionalInstruction") << "spbAdditionalInstruction" << false;
        QTest::newRow("spbTranslate") << "spbTranslate" << false;
    }

    // Our own symbol in every state, in the palette's colours, drawn for the screen's ratio.
    void symbols() {
        QFETCH(QString, name);
        QFETCH(bool, checkable);

        Fixture f;
        const QIcon icon = f.icon(name.toLatin1().constData());
        const QString symbol = SymbolName(icon);
        QVERIFY2(!symbol.isEmpty(), qPrintable(icon.name()));
        QVERIFY(QFile::exists(QStringLiteral(":/icons/%1.svg").arg(symbol)));
        QToolButton *button = f.button(name.toLatin1().constData());
        QVERIFY(button);
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);

        const QImage normal = imageOf(icon, 1, QIcon::Normal, QIcon::Off);
        const QImage disabled = imageOf(icon, 1, QIcon::Disabled, QIcon::Off);
        QCOMPARE(normal.size(), QSize(24, 24));
        QVERIFY(inkOf(normal).alpha() == 255);
        QVERIFY(disabled != normal);
        if (checkable)
            QVERIFY(imageOf(icon, 1, QIcon::Normal, QIcon::On) != normal);

        // A disabled command is drawn in the palette's disabled colour, whatever the style.
        const QPalette saved = QApplication::palette();
        QPalette palette = saved;
        palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x12, 0xA0, 0x34));
        QApplication::setPalette(palette);
        const QColor ink = inkOf(imageOf(icon, 1, QIcon::Disabled, QIcon::Off));
        QApplication::setPalette(saved);
        QCOMPARE(ink.rgb(), QColor(0x12, 0xA0, 0x34).rgb());

        // At twice the pixels, drawn for them: not the small one enlarged.
        const QPixmap sharp = icon.pixmap(QSize(24, 24), 2.0);
        QCOMPARE(sharp.size(), QSize(48, 48));
        QCOMPARE(sharp.devicePixelRatio(), 2.0);
        QVERIFY(sharp.toImage().convertToFormat(QImage::Format_ARGB32) !=
                normal.scaled(48, 48).convertToFormat(QImage::Format_ARGB32));
    }

    void captionsAndTips_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("ocr");
        QTest::addColumn<QString>("translation");
        QTest::addColumn<QString>("autoTranslation");
        QTest::addColumn<QString>("stopTip");
        QTest::newRow("en") << "en"
                            << "Recognized text"
                            << "Translation"
                            << "Translate after recognition"
                            << "Stop\nStop the running recognition or translation (Esc).";
        QTest::newRow("ja") << "ja"
                            << "認識したテキスト"
                            << "翻訳結果"
                            << "認識後に翻訳"
                            << "中断\n実行中の文字認識または翻訳を中断します (Esc)。";
    }

    // The panes and the check box say what they are; a button's tip says what it does.
    void captionsAndTips() {
        QFETCH(QString, language);
        QFETCH(QString, ocr);
        QFETCH(QString, translation);
        QFETCH(QString, autoTranslation);
        QFETCH(QString, stopTip);

        Fixture f(language);
        auto *lblOcr = f.window->findChild<QLabel *>(QStringLiteral("lblOcr"));
        auto *lblTranslation = f.window->findChild<QLabel *>(QStringLiteral("lblTranslation"));
        QCOMPARE(lblOcr->text(), ocr);
        QCOMPARE(lblOcr->buddy(), f.window->findChild<QPlainTextEdit *>(QStringLiteral("memOcr")));
        QCOMPARE(lblTranslation->text(), translation);
        QCOMPARE(lblTranslation->buddy(),
                 f.window->findChild<QPlainTextEdit *>(QStringLiteral("memTranslation")));
        QCOMPARE(f.window->findChild<QCheckBox *>(QStringLiteral("ckbAutoTranslation"))->text(),
                 autoTranslation);

        QCOMPARE(f.window->commandTips()->Text(f.button("tlbStop")), stopTip);
        // Every button of the window has a tip with more than its name.
        for (const char *name : kByUse) {
            const QString tip = f.window->commandTips()->Text(f.button(name));
            QVERIFY2(tip.size() >= 8, name);
        }
    }

    void narrowing_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("design width") << 1008;
        QTest::newRow("narrower") << 700;
        QTest::newRow("half") << 500;
        QTest::newRow("narrow") << 300;
        QTest::newRow("narrowest") << 120;
    }

    // A narrower window shows fewer commands, the most used longest; what is hidden is in the
    // bar's menu, and nothing is cut off at its end.
    void narrowing() {
        QFETCH(int, width);

        Fixture f;
        f.window->show();
        f.window->resize(width, 600);
        QToolBar *bar = f.window->findChild<QToolBar *>(QStringLiteral("tlbMain"));
        QTRY_COMPARE(bar->width(), f.window->width());
        TToolbarFit *fit = f.window->toolbarFit();

        QVERIFY(fit->IsShown(f.action("tlbStop")));
        // The list of recorded ranges goes with the command that translates them.
        QCOMPARE(fit->IsShown(f.window->cmbRange()), fit->IsShown(f.action("actRange")));
        QStringList hidden;
        bool hiding = false;
        for (const char *name : kByUse) {
            const bool shown = fit->IsShown(f.action(name));
            // A command stays only while every more used one does; the recorded ranges, list
            // and all, need more room than a button, which another button may take.
            const bool wide = name == std::string_view("actRange");
            QVERIFY2(!(shown && hiding), name);
            hiding = hiding || (!shown && !wide);
            if (!shown)
                hidden << f.action(name)->toolTip();
        }
        // The bar lays itself out again when it next can.
        QTRY_COMPARE(fit->MoreButton()->isVisible(), !hidden.isEmpty());
        if (width >= 1008)
            QVERIFY(hidden.isEmpty());
        else if (width <= 500)
            QVERIFY(!hidden.isEmpty());
        for (QToolButton *button : bar->findChildren<QToolButton *>()) {
            if (button->isVisible()) {
                QVERIFY2(button->geometry().right() < bar->width(),
                         qPrintable(button->objectName()));
                // The bar's own overflow arrow never appears.
                QVERIFY2(!button->objectName().startsWith(u"qt_toolbar"),
                         qPrintable(button->objectName()));
            }
        }

        QMenu *menu = fit->MoreButton()->menu();
        emit menu->aboutToShow();
        QStringList offered;
        for (QAction *entry : menu->actions())
            offered << entry->text();
        QCOMPARE(offered.size(), hidden.size());
        for (const QString &text : hidden)
            QVERIFY2(offered.contains(text), qPrintable(text));
    }

    void panes_data() {
        QTest::addColumn<int>("lower"); // the lower pane's height before
        QTest::addColumn<int>("shrink");
        QTest::newRow("even panes, a little") << 300 << 100;
        QTest::newRow("even panes, much") << 300 << 300;
        QTest::newRow("small lower pane") << 150 << 200;
        QTest::newRow("large lower pane") << 450 << 200;
    }

    // Both panes give up height when the window gets lower, and get it back.
    void panes() {
        QFETCH(int, lower);
        QFETCH(int, shrink);

        Fixture f;
        f.window->show();
        f.window->resize(1008, 900);
        auto *splitter = f.window->findChild<QSplitter *>(QStringLiteral("splTranslation"));
        QTRY_VERIFY(splitter->height() > 700);
        const int room = splitter->height() - splitter->handleWidth();
        splitter->setSizes({room - lower, lower});
        const QList<int> before = splitter->sizes();

        f.window->resize(1008, 900 - shrink);
        QTRY_VERIFY(splitter->sizes() != before);
        const QList<int> after = splitter->sizes();
        const int upperLoss = before[0] - after[0];
        const int lowerLoss = before[1] - after[1];
        QVERIFY(upperLoss > 0);
        QVERIFY(lowerLoss > 0);
        // Each in proportion to its height, give or take a pixel of rounding.
        QVERIFY2(qAbs(upperLoss * before[1] - lowerLoss * before[0]) <= before[0] + before[1],
                 qPrintable(QStringLiteral("%1/%2 of %3/%4")
                                .arg(upperLoss)
                                .arg(lowerLoss)
                                .arg(before[0])
                                .arg(before[1])));

        f.window->resize(1008, 900);
        QTRY_VERIFY(splitter->sizes() != after);
        const QList<int> back = splitter->sizes();
        QVERIFY(qAbs(back[0] - before[0]) <= 2);
        QVERIFY(qAbs(back[1] - before[1]) <= 2);
    }
};

QTEST_MAIN(TestMainWindowLayout)
#include "tst_main_window_layout.moc"
