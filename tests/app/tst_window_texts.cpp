// Every window of the program, walked widget by widget in English and in Japanese, offscreen:
// no text the language files do not give (what reads the same in both is suspicious), and no
// label, button or check box narrower or lower than its text needs. Run once more on a screen
// scaled by two.
#include "platform/null/null_platform.h"
#include "program_windows.h"
#include "settings/app_settings.h"
#include "test_profile.h"
#include "ui/about_box.h"
#include "ui/capture_form.h"
#include "ui/history_form.h"
#include "ui/instruction_dialog.h"
#include "ui/main_window.h"
#include "ui/ocr_rect_dialog.h"
#include "ui/select_window_form.h"
#include "ui/settings_dialog.h"
#include "ui/styles.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QRawFont>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

// Texts that read the same in Japanese, on purpose.
const QStringList kSameInEveryLanguage = {
    QStringLiteral("OK"), // Japanese buttons say OK too
    QStringLiteral("AI"), // abbreviations Japanese writes in Latin letters: the settings' pages
    QStringLiteral("UI"),
};

// Controls that show what the model is told rather than interface text: the instruction used
// when the user gave none, and which coordinate order which model family writes.
const QStringList kModelTexts = {
    QStringLiteral("lblDefaultInstruction"),
    QStringLiteral("lblImagePositionTypeExample"),
};

// Parts of a text that are the same in every language: addresses, key combinations, numbers,
// units and abbreviations, and the names of the program and its maker (the about box's
// copyright line is the version block's, in English). What is left must hold no letter.
const QRegularExpression kLanguageFree(
    QStringLiteral(R"(https?://\S+|\b(Ctrl|Shift|Alt|Esc|Delete)\b|\d+|)"
                   R"(\(C\)|\b(ms|px|KB|PNG|PEM|CA|API|Quillmere|Ostal|Copyright)\b)"));

bool hasLetter(const QString &text) {
    for (const QChar c : text) {
        if (c.isLetter())
            return true;
    }
    return false;
}

bool hasCjk(const QString &text) {
    for (const QChar c : text) {
        const QChar::Script script = c.script();
        if (script == QChar::Script_Han || script == QChar::Script_Hiragana ||
            script == QChar::Script_Katakana)
            return true;
    }
    return false;
}

QString plain(const QString &text, Qt::TextFormat format) {
    if (format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text)))
        return QTextDocumentFragment::fromHtml(text).toPlainText();
    return text;
}

// Where a widget is, by the object names on the way from its window.
QString pathOf(const QWidget *widget) {
    QStringList names;
    for (const QObject *o = widget; o; o = o->parent()) {
        QString name = o->objectName();
        if (name.isEmpty())
            name = QString::fromLatin1(o->metaObject()->className());
        names.prepend(name);
        if (o->isWidgetType() && static_cast<const QWidget *>(o)->isWindow())
            break;
    }
    return names.join(u'/');
}

// The texts a window shows at the moment: captions, titles, hints and list entries of every
// widget the user can see, by where they are.
QMap<QString, QString> shownTexts(QWidget *window, const QString &prefix = {}) {
    QMap<QString, QString> texts;
    const auto add = [&](const QString &where, const QString &text) {
        if (!text.trimmed().isEmpty())
            texts.insert(prefix + where, text);
    };
    add(pathOf(window) + QStringLiteral(":title"), window->windowTitle());
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (QWidget *widget : std::as_const(widgets)) {
        if (widget != window && (!widget->isVisibleTo(window) || widget->window() != window))
            continue;
        const QString where = pathOf(widget);
        add(where + QStringLiteral(":hint"), widget->toolTip());
        if (auto *label = qobject_cast<QLabel *>(widget))
            add(where, plain(label->text(), label->textFormat()));
        else if (auto *tool = qobject_cast<QToolButton *>(widget);
                 tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
            continue;
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            add(where, button->text());
        else if (auto *group = qobject_cast<QGroupBox *>(widget))
            add(where, group->title());
        else if (auto *edit = qobject_cast<QLineEdit *>(widget))
            add(where + QStringLiteral(":placeholder"), edit->placeholderText());
        else if (auto *list = qobject_cast<QListWidget *>(widget);
                 list && list->parentWidget() && !list->objectName().isEmpty()) {
            for (int i = 0; i < list->count(); ++i)
                add(where + QStringLiteral(":") + QString::number(i), list->item(i)->text());
        }
    }
    for (QAction *action : window->findChildren<QAction *>()) {
        if (!action->objectName().isEmpty())
            add(pathOf(window) + QStringLiteral("/") + action->objectName() +
                    QStringLiteral(":hint"),
                action->toolTip());
    }
    return texts;
}

// Labels, buttons and check boxes whose text the widget cannot hold: narrower or lower than
// its size hint, or, for a wrapping label, lower than its text at its width.
QStringList clippedTexts(QWidget *window) {
    QStringList clipped;
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (QWidget *widget : std::as_const(widgets)) {
        if (!widget->isVisible() || widget->window() != window)
            continue;
        QString text;
        QSize needed;
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            text = label->text();
            if (text.isEmpty())
                continue;
            needed = label->sizeHint();
            if (label->wordWrap())
                needed = QSize(0, label->heightForWidth(label->width()));
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            const auto *tool = qobject_cast<QToolButton *>(widget);
            if (button->text().isEmpty() ||
                (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly))
                continue;
            text = button->text();
            needed = button->sizeHint();
        } else {
            continue;
        }
        if (widget->width() < needed.width() || widget->height() < needed.height()) {
            clipped.append(QStringLiteral("%1 \"%2\": %3x%4, needs %5x%6")
                               .arg(pathOf(widget), text)
                               .arg(widget->width())
                               .arg(widget->height())
                               .arg(needed.width())
                               .arg(needed.height()));
        }
    }
    return clipped;
}

struct Fixture {
    TestProfile profile;
    NullPlatform platform;
    std::unique_ptr<ProgramWindows> program;
    TfrmMain *window = nullptr;

    Fixture() {
        profile.openStore();
        TAppSettings::SetLanguage(QStringLiteral("en"));
        profile.closeStore();
        program = std::make_unique<ProgramWindows>(platform);
        window = program->window.get();
        // The first activation opens the settings (no model is set) and the window chooser,
        // modally, as at every start: both are closed as the user would.
        int closed = 0;
        QTimer closer;
        closer.setInterval(20);
        QObject::connect(&closer, &QTimer::timeout, [&closed] {
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                dialog->reject();
                ++closed;
            }
        });
        closer.start();
        window->show();
        window->activateWindow();
        QTRY_COMPARE_WITH_TIMEOUT(closed, 2, 10000);
        closer.stop();
        // The history window is made when it is first asked for.
        window->findChild<QAction *>(QStringLiteral("actHistory"))->trigger();
        QVERIFY(window->HistoryView());
    }

    // As the settings dialog's OK does after another language was chosen.
    void switchTo(const QString &id) {
        window->Language().Load(id);
        ApplyInterfaceFont(id);
        window->SetCaptions();
        QApplication::processEvents();
    }

    // Each window as the user opens it, the settings dialog once for each of its pages.
    template<typename Visit>
    void walk(Visit visit) {
        visit(window, QString());
        const QList<QWidget *> others = {window->CaptureView(), window->WindowChooser(),
                                         window->InstructionDialog(), window->RangeDialog(),
                                         window->HistoryView()};
        for (QWidget *other : others)
            visitShown(other, visit, QString());
        TfrmSettingsDialog *settings = window->SettingsDialog();
        auto *pages = settings->findChild<QTabWidget *>();
        QVERIFY(pages);
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            visitShown(settings, visit, QStringLiteral("page %1 ").arg(i));
        }
        TfrmAbout about(window);
        about.SetAppName(QStringLiteral("Quillmere"));
        about.SetAppVersion(QStringLiteral("1.2.3"));
        about.SetAppCopyright(QStringLiteral("Copyright (C) 2024 Ostal"));
        visitShown(&about, visit, QString());
    }

    template<typename Visit>
    void visitShown(QWidget *other, Visit visit, const QString &prefix) {
        other->setAttribute(Qt::WA_ShowWithoutActivating);
        other->show();
        QVERIFY(QTest::qWaitForWindowExposed(other));
        QApplication::processEvents();
        visit(other, prefix);
        other->hide();
    }
};

} // namespace

class TestWindowTexts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QuietPlatformWarnings(); }

    // What the user reads comes from the language files: English shows no Japanese left over
    // from the design, and whatever reads the same in Japanese is a name, a number, a key, an
    // address or one of the few texts that stay as they are.
    void everyTextFollowsTheLanguage() {
        Fixture f;
        QMap<QString, QString> english, japanese;
        f.walk([&](QWidget *w, const QString &prefix) { english.insert(shownTexts(w, prefix)); });
        f.switchTo(QStringLiteral("ja"));
        f.walk([&](QWidget *w, const QString &prefix) { japanese.insert(shownTexts(w, prefix)); });
        QVERIFY(english.size() > 100);
        QCOMPARE(japanese.keys(), english.keys());

        QStringList untranslated;
        for (auto it = english.cbegin(); it != english.cend(); ++it) {
            if (hasCjk(it.value()))
                untranslated.append(
                    QStringLiteral("%1: \"%2\" in English").arg(it.key(), it.value()));
            const QString control = it.key().section(u'/', -1).section(u':', 0, 0);
            if (japanese.value(it.key()) != it.value() ||
                kSameInEveryLanguage.contains(it.value()) || kModelTexts.contains(control))
                continue;
            QString rest = it.value();
            rest.remove(kLanguageFree);
            if (hasLetter(rest))
                untranslated.append(QStringLiteral("%1: \"%2\" in both").arg(it.key(), it.value()));
        }
        QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join(u'\n')));
    }

    // Every label, button and check box holds its whole text, in either language.
    void everyTextFits_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ja") << "ja";
    }
    void everyTextFits() {
        QFETCH(QString, language);
        Fixture f;
        f.switchTo(language);
        QStringList clipped;
        f.walk([&](QWidget *w, const QString &prefix) {
            for (const QString &line : clippedTexts(w))
                clipped.append(prefix + line);
        });
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u'\n')));
    }

    // Mixed text in the interface font: Latin words, digits and separators after Japanese in
    // a proportional Latin face, the Japanese in a CJK face of the language's own glyph forms.
    void latinAndCjkFaces_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("cjkFace");
        QTest::addColumn<int>("pixels");
        // The test's locale is no CJK one: English takes Japanese forms.
        QTest::newRow("en") << "en" << QStringLiteral("Noto Sans CJK JP") << 20;
        QTest::newRow("ja") << "ja" << QStringLiteral("Noto Sans CJK JP") << 21;
        QTest::newRow("ko") << "ko" << QStringLiteral("Noto Sans CJK KR") << 22;
        QTest::newRow("zh-CN") << "zh-CN" << QStringLiteral("Noto Sans CJK SC") << 23;
    }
    void latinAndCjkFaces() {
        QFETCH(QString, language);
        QFETCH(QString, cjkFace);
        QFETCH(int, pixels);
        if (!QFontDatabase::families().contains(cjkFace))
            QSKIP("no CJK faces installed");
        const QFont saved = QApplication::font();
        ApplyInterfaceFont(language);
        const QString text = QStringLiteral("APIキー設定 2024/01/02 12:34 Quillmere OK");
        // Qt keeps a face's fallbacks for the process, by family and size: a size of the row's
        // own sees them as this language orders them.
        QFont font = QApplication::font();
        font.setPixelSize(pixels);
        QTextLayout layout(text, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        QApplication::setFont(saved);

        const auto facesOf = [&](const QString &part) {
            QStringList faces;
            for (const QGlyphRun &run : layout.glyphRuns(int(text.indexOf(part)), int(part.size())))
                faces.append(run.rawFont().familyName());
            faces.removeDuplicates();
            return faces;
        };
        // Han takes the language's forms; kana, which only Japanese writes, a face that has it.
        QCOMPARE(facesOf(QStringLiteral("設定")), QStringList{cjkFace});
        for (const QString &face : facesOf(QStringLiteral("キー")))
            QVERIFY2(QFontDatabase::writingSystems(face).contains(QFontDatabase::Japanese),
                     qPrintable(face));
        const QStringList latin = facesOf(QStringLiteral("API")) +
                                  facesOf(QStringLiteral(" 2024/01/02 12:34 Quillmere OK"));
        for (const QString &face : latin) {
            QVERIFY2(!QFontDatabase::isFixedPitch(face), qPrintable(face));
            QVERIFY2(!QFontDatabase::writingSystems(face).contains(QFontDatabase::Japanese),
                     qPrintable(face));
        }
    }
};

QTEST_MAIN(TestWindowTexts)
#include "tst_window_texts.moc"
