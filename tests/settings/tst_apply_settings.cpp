// The settings command of the main window over a real settings file: what the dialog shows
// when it opens, what OK stores and Cancel does not, the language applied at once, and the
// dialog opening by itself while no model is configured.
#include "modal_answers.h"
#include "platform/platform.h"
#include "platform/platform_factory.h"
#include "program_windows.h"
#include "settings/app_settings.h"
#include "test_profile.h"
#include "ui/main_window.h"
#include "ui/settings_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

#include <optional>

namespace {

// Every settings row the dialog can write, API keys and Language included. rows() reads each of
// them raw, so a test compares the whole set at once and any unexpected write or missing row shows
// up as one differing entry.
const QStringList kDialogKeys = {"OcrEndpoint",
                                 "OcrModel",
                                 "OcrApiKey",
                                 "TranslateSameAsOcr",
                                 "TranslateEndpoint",
                                 "TranslateModel",
                                 "TranslateApiKey",
                                 "BlockSameAsOcr",
                                 "BlockEndpoint",
                                 "BlockModel",
                                 "BlockApiKey",
                                 "TranslateInstruction",
                                 "ImageSize",
                                 "ImagePositionType",
                                 "Language",
                                 "Style",
                                 "WatchSettleTime",
                                 "WatchChangeThreshold",
                                 "WatchRequestsPerMinute",
                                 "ImageMaxSide",
                                 "MaxAnswerLength",
                                 "StreamIncludeUsage",
                                 "OcrCaFile",
                                 "TranslateCaFile",
                                 "BlockCaFile",
                                 "HistoryEnabled",
                                 "HistoryLimit"};

// What the dialog shows in the controls the command fills.
struct Shown {
    // Field order matters: readDialog and the expected values in the tests fill this struct by
    // aggregate initialisation, so adding or moving a field means changing all of them in the same
    // order.
    QString ocrEndpoint, ocrModel, translateEndpoint, translateModel, blockEndpoint, blockModel;
    bool translateSame = false, blockSame = false;
    QString instruction, defaultInstruction;
    // The defaults of -1 for the position index, the threshold and the two size limits differ from
    // every value the tests expect, so a field left unread cannot match by accident.
    int imageSize = 0, positionType = -1;
    QString style;
    int watchSettle = 0;
    double watchThreshold = -1;
    int watchLimit = 0;
    int imageMaxSide = -1;
    int maxAnswerLength = -1;
    bool includeUsage = false;
    QString ocrCaFile, translateCaFile, blockCaFile;
    bool history = false;
    int historyLimit = 0;
};

// Reads each control the settings command fills, in Shown's field order. Combo boxes give their
// current text, so an editable combo reports what was typed, not only a list entry.
Shown readDialog(TfrmSettingsDialog *d) {
    return {d->cmbOcrEndpoint()->currentText(),
            d->cmbOcrModels()->currentText(),
            d->cmbTranslateEndpoint()->currentText(),
            d->cmbTranslateModels()->currentText(),
            d->cmbBlockEndpoint()->currentText(),
            d->cmbBlockModels()->currentText(),
            d->ckbTranslate()->isChecked(),
            d->ckbBlock()->isChecked(),
            d->memInstruction()->toPlainText(),
            d->lblDefaultInstruction()->text(),
            d->edtImageSize()->value(),
            d->cmbImagePositionType()->currentIndex(),
            d->cmbStyle()->currentText(),
            d->speWatchSettle()->value(),
            d->speWatchThreshold()->value(),
            d->speWatchLimit()->value(),
            d->speImageMaxSide()->value(),
            d->speMaxAnswerLength()->value(),
            d->ckbIncludeUsage()->isChecked(),
            d->edtOcrCaFile()->text(),
            d->edtTranslateCaFile()->text(),
            d->edtBlockCaFile()->text(),
            d->ckbHistory()->isChecked(),
            d->speHistoryLimit()->value()};
}

// Readable when a comparison fails.
QStringList fieldsOf(const Shown &s) {
    // Every field becomes text so that QCOMPARE on two lists names the first differing entry with
    // both values. The threshold is printed with two decimals, so 1.5 compares as 1.50 and
    // floating noise beyond that is ignored.
    return {s.ocrEndpoint,
            s.ocrModel,
            s.translateEndpoint,
            s.translateModel,
            s.blockEndpoint,
            s.blockModel,
            s.translateSame ? "same" : "own",
            s.blockSame ? "same" : "own",
            s.instruction,
            s.defaultInstruction,
            QString::number(s.imageSize),
            QString::number(s.positionType),
            s.style,
            QString::number(s.watchSettle),
            QString::number(s.watchThreshold, 'f', 2),
            QString::number(s.watchLimit),
            QString::number(s.imageMaxSide),
            QString::number(s.maxAnswerLength),
            s.includeUsage ? "usage" : "no usage",
            s.ocrCaFile,
            s.translateCaFile,
            s.blockCaFile,
            s.history ? "history" : "no history",
            QString::number(s.historyLimit)};
}

// A main window and its settings dialog on a fresh profile, the program's language files beside.
struct Fixture {
    // Declared first, so the profile exists before the platform and window are made and is
    // destroyed only after them, since members are destroyed in reverse order.
    TestProfile profile;
    std::unique_ptr<Platform> platform = createPlatform();
    // Owns the main window; window and dialog below are plain pointers into what it owns and live
    // exactly as long as it does.
    std::unique_ptr<ProgramWindows> program;
    TfrmMain *window = nullptr;
    TfrmSettingsDialog *dialog = nullptr;

    // language: stored before the window starts; empty leaves the database untouched.
    explicit Fixture(const QString &language) {
        // The store is opened only to write the language and is closed again before ProgramWindows
        // is built, so the language row is already in the profile when the window is constructed.
        if (!language.isEmpty()) {
            profile.openStore();
            TAppSettings::SetLanguage(language);
            profile.closeStore();
        }
        program = std::make_unique<ProgramWindows>(*platform);
        window = program->window.get();
        dialog = window->SettingsDialog();
    }
    // Not copyable: a copy would hold the same raw window and dialog pointers as the original.
    Fixture(const Fixture &) = delete;
    Fixture &operator=(const Fixture &) = delete;

    // Runs the settings command; act is done on the dialog while it is open.
    QStringList openSettings(const std::function<void(TfrmSettingsDialog *)> &act,
                             ModalAnswers &answers) const {
        // The handler is registered before the command runs, because the dialog is modal. act runs
        // when a TfrmSettingsDialog appears and must close it itself through OK or Cancel. Every
        // caller treats any name returned by missed() as a failure.
        answers.then("TfrmSettingsDialog",
                     [act](QWidget *widget) { act(static_cast<TfrmSettingsDialog *>(widget)); });
        window->findChild<QAction *>(QStringLiteral("tlbSettings"))->trigger();
        return answers.missed();
    }
    // For the common case where act opens no further modal window, so no extra answers need
    // queueing.
    QStringList openSettings(const std::function<void(TfrmSettingsDialog *)> &act) const {
        ModalAnswers answers;
        return openSettings(act, answers);
    }
    // std::nullopt for a key means the profile holds no row for it, which differs from a row
    // holding empty text.
    QMap<QString, std::optional<QString>> rows() const {
        QMap<QString, std::optional<QString>> values;
        for (const QString &key : kDialogKeys)
            values.insert(key, profile.rawValue(key));
        return values;
    }
};

// Clicks the dialog's own buttons, found by object name, so the same slots run as when a user
// presses them.
void pressOk(TfrmSettingsDialog *dialog) {
    dialog->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
}

void pressCancel(TfrmSettingsDialog *dialog) {
    dialog->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
}

// Language entries end with the id in brackets, such as 日本語 [ja], so matching the end finds the
// entry for an id. An unknown id gives -1, and setCurrentIndex(-1) clears the selection.
int languageIndex(TfrmSettingsDialog *dialog, const QString &id) {
    return dialog->cmbLanguage()->findText(QStringLiteral("[%1]").arg(id), Qt::MatchEndsWith);
}

} // namespace

class TestApplySettings : public QObject {
    Q_OBJECT

private slots:
    void cancelKeepsStoredValuesExceptApiKeys();
    void okOnAFreshDatabaseWritesOnlyNonEmptyValues();
    void okStoresWhatWasTyped_data();
    void okStoresWhatWasTyped();
    void languageChangeReTextsAtOnce();
    void firstActivationOpensTheDialogWithoutAModel();
};

// The values are stored after the window exists but before the command runs, so the test also
// shows that the dialog loads from the store at each opening rather than once.
void TestApplySettings::cancelKeepsStoredValuesExceptApiKeys() {
    Fixture f(QStringLiteral("ja"));
    TAppSettings::SetOcrEndpoint(QStringLiteral("http://ocr/v1"));
    TAppSettings::SetOcrModel(QStringLiteral("vision"));
    TAppSettings::SetTranslateSameAsOcr(true);
    TAppSettings::SetTranslateEndpoint(QStringLiteral("http://tr/v1"));
    TAppSettings::SetBlockModel(QStringLiteral("boxes"));
    TAppSettings::SetTranslateInstruction(QStringLiteral("Be brief."));
    TAppSettings::SetImageSize(500);
    TAppSettings::SetImagePositionType(1);
    TAppSettings::SetStyle(QStringLiteral("Windows11 Modern Dark"));
    TAppSettings::SetWatchSettleTime(800);
    TAppSettings::SetWatchChangeThreshold(150);
    TAppSettings::SetWatchRequestsPerMinute(6);
    TAppSettings::SetImageMaxSide(1920);
    TAppSettings::SetMaxAnswerLength(50000);
    TAppSettings::SetStreamIncludeUsage(true);
    TAppSettings::SetOcrCaFile(QStringLiteral("/certs/ocr.pem"));
    TAppSettings::SetBlockCaFile(QStringLiteral("/certs/block.pem"));
    TAppSettings::SetHistoryEnabled(false);
    TAppSettings::SetHistoryLimit(500);
    // Raw rows before any editing, to show below that Cancel left every row except the API key as
    // it was.
    const auto before = f.rows();
    // Expected display of the stored values, in Shown's field order. The threshold stored as 150
    // appears as 1.5, unset fields such as TranslateModel show empty text, and the default
    // instruction names Japanese because the fixture's language is ja.
    const Shown stored{"http://ocr/v1",
                       "vision",
                       "http://tr/v1",
                       "",
                       "",
                       "boxes",
                       true,
                       false,
                       "Be brief.",
                       "Translate into Japanese and display only the results.",
                       500,
                       1,
                       "Windows11 Modern Dark",
                       800,
                       1.5,
                       6,
                       1920,
                       50000,
                       true,
                       "/certs/ocr.pem",
                       "",
                       "/certs/block.pem",
                       false,
                       500};

    Shown first;
    ModalAnswers answers;
    // Every control is changed, so any of them leaking into the store on Cancel would show in the
    // row comparison.
    QStringList missed = f.openSettings(
        [&first, &answers](TfrmSettingsDialog *d) {
            first = readDialog(d);
            d->cmbOcrEndpoint()->setEditText(QStringLiteral("http://changed/v1"));
            d->cmbOcrModels()->setEditText(QStringLiteral("changed"));
            d->ckbTranslate()->click();
            d->ckbBlock()->click();
            d->cmbBlockEndpoint()->setEditText(QStringLiteral("http://block/v1"));
            d->memInstruction()->setPlainText(QStringLiteral("changed"));
            d->edtImageSize()->setValue(42);
            d->cmbImagePositionType()->setCurrentIndex(0);
            d->cmbStyle()->setCurrentIndex(d->cmbStyle()->findText("Windows11 Modern Light"));
            d->speWatchSettle()->setValue(3000);
            d->speWatchThreshold()->setValue(0.05);
            d->speWatchLimit()->setValue(600);
            d->speImageMaxSide()->setValue(0);
            d->speMaxAnswerLength()->setValue(0);
            d->ckbIncludeUsage()->click();
            d->edtOcrCaFile()->setText(QStringLiteral("/certs/other.pem"));
            d->edtTranslateCaFile()->setText(QStringLiteral("/certs/translate.pem"));
            d->edtBlockCaFile()->clear();
            d->ckbHistory()->click();
            d->speHistoryLimit()->setValue(7);
            // The key prompt's answer is queued on the same ModalAnswers from inside act, just
            // before the click that opens that prompt.
            answers.then("QInputDialog", [](QWidget *box) {
                static_cast<QInputDialog *>(box)->setTextValue(QStringLiteral("sk-entered"));
                static_cast<QInputDialog *>(box)->accept();
            });
            d->findChild<QPushButton *>(QStringLiteral("btnOcrApiKey"))->click();
            pressCancel(d);
        },
        answers);
    QVERIFY2(missed.isEmpty(), qPrintable(missed.join(u',')));
    // Waits up to ten seconds until every queued answer has been used, so the key prompt has
    // really been answered before the store is checked.
    QTRY_VERIFY_WITH_TIMEOUT(answers.done(), 10000);

    QCOMPARE(fieldsOf(first), fieldsOf(stored));
    auto after = f.rows();
    QVERIFY(after.value("OcrApiKey").has_value()); // written at once, kept by Cancel
    // The raw row is only checked for presence; its content is compared through
    // TAppSettings::OcrApiKey(), which must give back the entered text.
    QCOMPARE(TAppSettings::OcrApiKey(), QStringLiteral("sk-entered"));
    // With the key row removed from both maps, every other row must equal its state from before
    // the dialog opened.
    after.remove("OcrApiKey");
    auto expected = before;
    expected.remove("OcrApiKey");
    QCOMPARE(after, expected);

    // The next opening shows the stored values, not the cancelled edits.
    Shown second;
    missed = f.openSettings([&second](TfrmSettingsDialog *d) {
        second = readDialog(d);
        pressCancel(d);
    });
    QVERIFY2(missed.isEmpty(), qPrintable(missed.join(u',')));
    QCOMPARE(fieldsOf(second), fieldsOf(stored));
}

// An empty language leaves even that row absent. After OK, only settings with non-empty text are
// written: booleans as 0 or -1 and numbers as decimal text, a zero ImageMaxSide included.
// Endpoints, models, keys, CA files, the instruction and Language stay absent.
void TestApplySettings::okOnAFreshDatabaseWritesOnlyNonEmptyValues() {
    Fixture f{QString()};
    const int rowsBefore = f.profile.rowCount();
    const QStringList missed = f.openSettings(pressOk);
    QVERIFY2(missed.isEmpty(), qPrintable(missed.join(u',')));

    QMap<QString, std::optional<QString>> expected;
    for (const QString &key : kDialogKeys)
        expected.insert(key, std::nullopt);
    // False is stored as 0 and true as -1, as HistoryEnabled shows below.
    expected["TranslateSameAsOcr"] = "0";
    expected["BlockSameAsOcr"] = "0";
    expected["ImageSize"] = "1000";
    expected["ImagePositionType"] = "0";
    expected["Style"] = "Windows11 Modern Light";
    expected["WatchSettleTime"] = "400";
    expected["WatchChangeThreshold"] = "20";
    expected["WatchRequestsPerMinute"] = "20";
    expected["ImageMaxSide"] = "0";
    expected["MaxAnswerLength"] = "200000";
    expected["StreamIncludeUsage"] = "0";
    expected["HistoryEnabled"] = "-1";
    expected["HistoryLimit"] = "10000";
    QCOMPARE(f.rows(), expected);
    // 13 is the number of non-null entries above. rowCount also counts rows outside kDialogKeys,
    // so this shows nothing else was added anywhere.
    QCOMPARE(f.profile.rowCount(), rowsBefore + 13);

    // Again without changes: no row is rewritten.
    const QString stamp = f.profile.rawColumn("ImageSize", "updated_at");
    QVERIFY(f.openSettings(pressOk).isEmpty());
    QCOMPARE(f.rows(), expected);
    QCOMPARE(f.profile.rawColumn("ImageSize", "updated_at"), stamp);
}

// Pairs what is typed with what must be stored. The instruction loses surrounding blanks but keeps
// inner line breaks. The image size is typed key by key, so the number box's own limits apply: 0
// ends as 1, 9999 is kept, and the fifth digit of 12345 is refused, giving 1234.
void TestApplySettings::okStoresWhatWasTyped_data() {
    QTest::addColumn<QString>("instruction");
    QTest::addColumn<QString>("storedInstruction");
    QTest::addColumn<QString>("imageSize"); // as typed into the number box
    QTest::addColumn<int>("storedImageSize");

    QTest::newRow("blank lines around") << "\r\n\n  Translate politely.\t\n"
                                        << "Translate politely."
                                        << "250" << 250;
    QTest::newRow("inner breaks stay") << "  line one\n\nline two  "
                                       << "line one\n\nline two"
                                       << "9999" << 9999;
    // Only x is stored; everything around it is removed.
    QTest::newRow("control characters") << QString::fromUtf8("\x01\x1b x \x7f\xc2\x85") << "x"
                                        << "0" << 1;
    QTest::newRow("ideographic spaces") << QString::fromUtf8("\u3000丁寧に\u3000") << "丁寧に"
                                        << "12345" << 1234;
    QTest::newRow("nothing but blanks") << " \n\t "
                                        << ""
                                        << "1" << 1;
}

// The old instruction and block CA file are stored first, so the blank-only row and the cleared
// field show that OK overwrites them with empty text. One CA path names an existing file whose
// name contains a space; another names no file. Both are stored as given.
void TestApplySettings::okStoresWhatWasTyped() {
    QFETCH(QString, instruction);
    QFETCH(QString, storedInstruction);
    QFETCH(QString, imageSize);
    QFETCH(int, storedImageSize);
    Fixture f(QStringLiteral("ja"));
    TAppSettings::SetTranslateInstruction(QStringLiteral("old"));
    TAppSettings::SetBlockCaFile(QStringLiteral("/certs/old.pem"));
    // The OCR CA file must exist on disk; QTemporaryDir removes it when the test ends.
    QTemporaryDir certs;
    const QString ocrCa = certs.filePath(QStringLiteral("ocr ca.pem"));
    QFile pem(ocrCa);
    QVERIFY(pem.open(QIODevice::WriteOnly));
    pem.close();

    const QStringList missed = f.openSettings([&](TfrmSettingsDialog *d) {
        d->cmbOcrEndpoint()->setEditText(QStringLiteral(" http://ocr/v1 "));
        d->cmbOcrModels()->setEditText(QStringLiteral("vision "));
        // The box starts unchecked by default, so this click makes TranslateSameAsOcr true, stored
        // raw as -1; the block box is left alone and stays false.
        d->ckbTranslate()->click();
        d->cmbTranslateEndpoint()->setEditText(QStringLiteral("http://tr/v1"));
        d->cmbTranslateModels()->setEditText(QStringLiteral("words"));
        d->cmbBlockEndpoint()->setEditText(QStringLiteral("http://block/v1"));
        d->cmbBlockModels()->setEditText(QStringLiteral("boxes"));
        d->edtOcrCaFile()->setText(ocrCa);
        // Its row follows recognition: kept, though no such file exists.
        d->edtTranslateCaFile()->setText(QStringLiteral("/certs/missing.pem"));
        d->edtBlockCaFile()->clear();
        d->memInstruction()->setPlainText(instruction);
        // selectAll followed by real key clicks, rather than setValue, so the typing goes through
        // the spin box's own validation, as the data rows expect.
        d->edtImageSize()->selectAll();
        QTest::keyClicks(d->edtImageSize(), imageSize);
        d->cmbImagePositionType()->setCurrentIndex(1);
        d->cmbStyle()->setCurrentIndex(d->cmbStyle()->findText("Windows11 Modern Dark"));
        d->speImageMaxSide()->selectAll();
        QTest::keyClicks(d->speImageMaxSide(), QStringLiteral("1920"));
        d->speMaxAnswerLength()->selectAll();
        QTest::keyClicks(d->speMaxAnswerLength(), QStringLiteral("5000"));
        d->ckbIncludeUsage()->click();
        pressOk(d);
    });
    QVERIFY2(missed.isEmpty(), qPrintable(missed.join(u',')));

    // Endpoints and models exactly as typed; only the instruction is trimmed.
    QCOMPARE(TAppSettings::OcrEndpoint(), QStringLiteral(" http://ocr/v1 "));
    QCOMPARE(TAppSettings::OcrModel(), QStringLiteral("vision "));
    QCOMPARE(TAppSettings::TranslateSameAsOcr(), true);
    QCOMPARE(f.profile.rawValue("TranslateSameAsOcr"), QStringLiteral("-1"));
    QCOMPARE(TAppSettings::TranslateEndpoint(), QStringLiteral("http://tr/v1"));
    QCOMPARE(TAppSettings::TranslateModel(), QStringLiteral("words"));
    QCOMPARE(TAppSettings::BlockSameAsOcr(), false);
    QCOMPARE(TAppSettings::BlockEndpoint(), QStringLiteral("http://block/v1"));
    QCOMPARE(TAppSettings::BlockModel(), QStringLiteral("boxes"));
    QCOMPARE(f.profile.rawValue("OcrCaFile"), ocrCa);
    QCOMPARE(f.profile.rawValue("TranslateCaFile"), QStringLiteral("/certs/missing.pem"));
    QCOMPARE(TAppSettings::BlockCaFile(), QString());
    QCOMPARE(TAppSettings::TranslateInstruction(), storedInstruction);
    QCOMPARE(TAppSettings::ImageSize(), storedImageSize);
    QCOMPARE(TAppSettings::ImagePositionType(), 1);
    QCOMPARE(TAppSettings::ImageMaxSide(), 1920);
    QCOMPARE(TAppSettings::MaxAnswerLength(), 5000);
    QCOMPARE(f.profile.rawValue("StreamIncludeUsage"), QStringLiteral("-1"));
    // Stored for the next start; the running look stays.
    QCOMPARE(TAppSettings::Style(), QStringLiteral("Windows11 Modern Dark"));

    // Shown again at the next opening.
    QStringList caFiles;
    // A fresh opening reads the CA paths back from the store, including the one for a missing file
    // and the cleared one.
    const QStringList again = f.openSettings([&caFiles](TfrmSettingsDialog *d) {
        caFiles = {d->edtOcrCaFile()->text(), d->edtTranslateCaFile()->text(),
                   d->edtBlockCaFile()->text()};
        pressCancel(d);
    });
    QVERIFY2(again.isEmpty(), qPrintable(again.join(u',')));
    QCOMPARE(caFiles, QStringList({ocrCa, "/certs/missing.pem", ""}));
}

// Switching to English with OK must re-text the window, the dialog and its menu at once. A Cancel,
// or an OK without touching the list, must switch nothing.
void TestApplySettings::languageChangeReTextsAtOnce() {
    Fixture f(QStringLiteral("ja"));
    // What the first activation does.
    f.window->SetCaptions();
    f.dialog->SetLanguageList(f.window->Language());
    QCOMPARE(f.window->Language().CurrentId(), QStringLiteral("ja"));
    auto *menu = f.dialog->findChild<QListWidget *>(QStringLiteral("lsbMenu"));
    auto *pages = f.dialog->findChild<QTabWidget *>(QStringLiteral("pgcSettings"));
    auto *settingsAction = f.window->findChild<QAction *>(QStringLiteral("tlbSettings"));
    // Row 3 is chosen before the change, so the test can show that the selection survives the
    // re-texting and that the page index follows the menu row.
    menu->setCurrentRow(3);

    QStringList missed = f.openSettings([](TfrmSettingsDialog *d) {
        d->cmbLanguage()->setCurrentIndex(languageIndex(d, "en"));
        pressOk(d);
    });
    QVERIFY2(missed.isEmpty(), qPrintable(missed.join(u',')));
    // OK with a new language switches the running language at once; the toolbar tooltip, the
    // dialog title and the menu entries are already in English.
    QCOMPARE(f.window->Language().CurrentId(), QStringLiteral("en"));
    QCOMPARE(settingsAction->toolTip(), QStringLiteral("Settings"));
    QCOMPARE(f.dialog->windowTitle(), QStringLiteral("Quillmere Settings"));
    QCOMPARE(menu->item(3)->text(), QStringLiteral("Interface"));
    QCOMPARE(menu->currentRow(), 3);
    QCOMPARE(pages->currentIndex(), 3);
    // Stored when the main window closes, not here.
    QCOMPARE(f.profile.rawValue("Language"), QStringLiteral("ja"));

    // Texts looked up at the moment of use follow at once; a cancelled choice changes nothing.
    QString keyCaption, defaultInstruction;
    missed = f.openSettings([&](TfrmSettingsDialog *d) {
        // Read before the list is touched, so these show the texts made for en after the previous
        // OK.
        keyCaption = d->findChild<QPushButton *>(QStringLiteral("btnOcrApiKey"))->text();
        defaultInstruction = d->lblDefaultInstruction()->text();
        d->cmbLanguage()->setCurrentIndex(languageIndex(d, "ja"));
        pressCancel(d);
    });
    QVERIFY2(missed.isEmpty(), qPrintable(missed.join(u',')));
    QCOMPARE(keyCaption, QStringLiteral("Not set"));
    QCOMPARE(defaultInstruction,
             QStringLiteral("Translate into English and display only the results."));
    QCOMPARE(f.window->Language().CurrentId(), QStringLiteral("en"));

    // The cancelled choice is still shown; OK without touching the list applies nothing,
    // because only a change made in this showing counts.
    f.dialog->setWindowTitle(QStringLiteral("not re-texted"));
    QString shownLanguage;
    missed = f.openSettings([&](TfrmSettingsDialog *d) {
        shownLanguage = d->cmbLanguage()->currentText();
        pressOk(d);
    });
    QVERIFY2(missed.isEmpty(), qPrintable(missed.join(u',')));
    QVERIFY(shownLanguage.endsWith(QStringLiteral("[ja]")));
    QCOMPARE(f.window->Language().CurrentId(), QStringLiteral("en"));
    QCOMPARE(f.dialog->windowTitle(), QStringLiteral("not re-texted"));
}

// Showing the window starts the first activation. With no model configured, the settings dialog
// opens by itself; its handler records what the language and style lists showed, then closes it.
void TestApplySettings::firstActivationOpensTheDialogWithoutAModel() {
    Fixture f(QStringLiteral("ja"));
    int languages = 0;
    QString language, style;
    ModalAnswers answers;
    answers.then("TfrmSettingsDialog", [&](QWidget *widget) {
        auto *d = static_cast<TfrmSettingsDialog *>(widget);
        languages = d->cmbLanguage()->count();
        language = d->cmbLanguage()->currentText();
        style = d->cmbStyle()->currentText();
        pressCancel(d);
    });
    // Then, as at every start, the window chooser.
    answers.then("TfrmSelectWindow",
                 [](QWidget *widget) { static_cast<QDialog *>(widget)->reject(); });
    f.window->show();
    // The dialogs appear only after show() returns, hence polling for the answers rather than a
    // direct check.
    QTRY_VERIFY_WITH_TIMEOUT(answers.done(), 10000);
    QVERIFY2(answers.missed().isEmpty(), qPrintable(answers.missed().join(u',')));
    // The lists were handed over before it opened.
    QCOMPARE(languages, f.window->Language().Files().size());
    QCOMPARE(language, QStringLiteral("日本語 [ja]"));
    QCOMPARE(style, QStringLiteral("Windows11 Modern Light"));
}

// QTEST_MAIN creates the application object the widgets need; the moc include supplies the
// meta-object code for the Q_OBJECT class declared in this file.
QTEST_MAIN(TestApplySettings)
#include "tst_apply_settings.moc"
