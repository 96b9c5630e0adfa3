// The settings command: fills the dialog from the store and, after OK, saves and applies.
#include "base/app_error.h"
#include "session/job_status.h"
#include "session/translation_session.h"
#include "settings/app_settings.h"
#include "settings/trim_instruction.h"
#include "ui/main_window.h"
#include "ui/message_dialogs.h"
#include "ui/settings_dialog.h"
#include "ui/styles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

void TfrmMain::tlbSettingsClick() {
    OpenSettings({});
}

// Opens the settings at the control that matches the job status's place and role. For example,
// Place ApiKey with role Block focuses btnBlockApiKey on the Ai page. Place None opens nothing at
// all.
void TfrmMain::jobStatusClick() {
    const TModelRole role = m_jobStatus->Role();
    TfrmSettingsDialog *dialog = m_settingsDialog;
    // Any role other than Translation or Block falls back to the recognition control.
    const auto roleControl = [&](QWidget *recognition, QWidget *translation, QWidget *block) {
        return role == TModelRole::Translation ? translation
               : role == TModelRole::Block     ? block
                                               : recognition;
    };
    QWidget *focus = nullptr;
    // Endpoint and ApiKey stay on the Ai page. Only Requests switches the page.
    TSettingsPage page = TSettingsPage::Ai;
    switch (m_jobStatus->Place()) {
    case TJobStatus::TPlace::None:
        return;
    case TJobStatus::TPlace::Endpoint:
        focus = roleControl(dialog->cmbOcrEndpoint(), dialog->cmbTranslateEndpoint(),
                            dialog->cmbBlockEndpoint());
        break;
    case TJobStatus::TPlace::ApiKey:
        focus = roleControl(dialog->btnOcrApiKey(), dialog->btnTranslateApiKey(),
                            dialog->btnBlockApiKey());
        break;
    case TJobStatus::TPlace::Requests:
        page = TSettingsPage::Requests;
        focus = dialog->speMaxAnswerLength();
        break;
    }
    // The arrangement runs after OpenSettings has filled every control and before exec, so the
    // filling cannot undo the page and focus it chooses.
    OpenSettings([page, focus](TfrmSettingsDialog &shown) { shown.ShowPage(page, focus); });
}

// Fills every control from the store, lets the caller arrange the dialog, then shows it modally.
// After OK it writes the controls back and applies history, language and watch options. Any
// EAppError from a read or write is shown in a message box. Writes made before the failure stay,
// since nothing undoes them.
void TfrmMain::OpenSettings(const std::function<void(TfrmSettingsDialog &)> &arrange) {
    TfrmSettingsDialog *dialog = m_settingsDialog;
    try {
        dialog->cmbOcrEndpoint()->setEditText(TAppSettings::OcrEndpoint());
        dialog->edtOcrCaFile()->setText(TAppSettings::OcrCaFile());
        dialog->cmbOcrModels()->setEditText(TAppSettings::OcrModel());
        dialog->ckbTranslate()->setChecked(TAppSettings::TranslateSameAsOcr());
        dialog->cmbTranslateEndpoint()->setEditText(TAppSettings::TranslateEndpoint());
        dialog->edtTranslateCaFile()->setText(TAppSettings::TranslateCaFile());
        dialog->cmbTranslateModels()->setEditText(TAppSettings::TranslateModel());
        dialog->ckbBlock()->setChecked(TAppSettings::BlockSameAsOcr());
        dialog->cmbBlockEndpoint()->setEditText(TAppSettings::BlockEndpoint());
        dialog->edtBlockCaFile()->setText(TAppSettings::BlockCaFile());
        dialog->cmbBlockModels()->setEditText(TAppSettings::BlockModel());
        dialog->memInstruction()->setPlainText(TAppSettings::TranslateInstruction());
        dialog->lblDefaultInstruction()->setText(
            GetCaption(QStringLiteral("Main.DefaultTranslateInstruction")));
        dialog->edtImageSize()->setValue(TAppSettings::ImageSize());
        dialog->cmbImagePositionType()->setCurrentIndex(TAppSettings::ImagePositionType());
        dialog->SetStyle(TAppSettings::Style());
        dialog->speImageMaxSide()->setValue(TAppSettings::ImageMaxSide());
        dialog->speMaxAnswerLength()->setValue(TAppSettings::MaxAnswerLength());
        dialog->ckbIncludeUsage()->setChecked(TAppSettings::StreamIncludeUsage());
        dialog->ckbHistory()->setChecked(TAppSettings::HistoryEnabled());
        dialog->speHistoryLimit()->setValue(TAppSettings::HistoryLimit());
        // The list is not reset per showing: a choice made in a cancelled showing stays, and
        // only a change made in this one is applied.
        const int languageIndex = dialog->cmbLanguage()->currentIndex();
        if (arrange)
            arrange(*dialog);

        // Cancel returns before any write, so the store is left unchanged.
        if (dialog->exec() != QDialog::Accepted)
            return;

        TAppSettings::SetOcrEndpoint(dialog->cmbOcrEndpoint()->currentText());
        TAppSettings::SetOcrCaFile(dialog->edtOcrCaFile()->text());
        TAppSettings::SetOcrModel(dialog->cmbOcrModels()->currentText());
        TAppSettings::SetTranslateSameAsOcr(dialog->ckbTranslate()->isChecked());
        TAppSettings::SetTranslateEndpoint(dialog->cmbTranslateEndpoint()->currentText());
        TAppSettings::SetTranslateCaFile(dialog->edtTranslateCaFile()->text());
        TAppSettings::SetTranslateModel(dialog->cmbTranslateModels()->currentText());
        TAppSettings::SetBlockSameAsOcr(dialog->ckbBlock()->isChecked());
        TAppSettings::SetBlockEndpoint(dialog->cmbBlockEndpoint()->currentText());
        TAppSettings::SetBlockCaFile(dialog->edtBlockCaFile()->text());
        TAppSettings::SetBlockModel(dialog->cmbBlockModels()->currentText());
        // The instruction is stored in its trimmed form, not as typed.
        TAppSettings::SetTranslateInstruction(
            TrimInstruction(dialog->memInstruction()->toPlainText()));
        // Commits text typed into the spin box but not yet parsed, so value() reads what the user
        // sees. The same is done before each later spin box value is read.
        dialog->edtImageSize()->interpretText();
        TAppSettings::SetImageSize(dialog->edtImageSize()->value());
        TAppSettings::SetImagePositionType(dialog->cmbImagePositionType()->currentIndex());
        dialog->speImageMaxSide()->interpretText();
        TAppSettings::SetImageMaxSide(dialog->speImageMaxSide()->value());
        dialog->speMaxAnswerLength()->interpretText();
        TAppSettings::SetMaxAnswerLength(dialog->speMaxAnswerLength()->value());
        TAppSettings::SetStreamIncludeUsage(dialog->ckbIncludeUsage()->isChecked());
        TAppSettings::SetHistoryEnabled(dialog->ckbHistory()->isChecked());
        dialog->speHistoryLimit()->interpretText();
        TAppSettings::SetHistoryLimit(dialog->speHistoryLimit()->value());
        // Called after SetHistoryLimit, so the new limit applies now rather than at the next
        // entry.
        ApplyHistoryLimit();
        const int chosen = dialog->cmbLanguage()->currentIndex();
        // The bounds check stops -1 (no selection) or an index past the loaded files from reaching
        // at().
        if (chosen != languageIndex && chosen >= 0 && chosen < FLanguage.Files().size()) {
            // "Language" itself is stored when the main window closes.
            FLanguage.Load(FLanguage.Files().at(chosen).Id());
            // Font and captions are applied after Load, so both follow the newly loaded language.
            ApplyInterfaceFont(FLanguage.CurrentId());
            SetCaptions();
        }
        // Takes effect at the next start; the dialog's note says so.
        TAppSettings::SetStyle(dialog->cmbStyle()->currentText());
        // Watching goes on with what the dialog stored.
        m_session->ApplyWatchOptions();
    } catch (const EAppError &e) {
        ShowErrorMessage(e.message(), this);
    }
}
