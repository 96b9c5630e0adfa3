// The main window's commands that start recognition and translation.
#include "settings/app_settings.h"
#include "ui/instruction_dialog.h"
#include "ui/main_window.h"
#include "ui_main_window.h"

void TfrmMain::TranslateAll() {
    m_session->TranslateAll();
}

void TfrmMain::TranslateBlock() {
    m_session->TranslateBlock();
}

void TfrmMain::TranslateRect() {
    m_session->TranslateRect(FLastRect);
}

// Translates whatever the recognition pane holds now, including the user's edits.
void TfrmMain::spbTranslateClick() {
    m_session->Translate(ui->memOcr->toPlainText());
}

// The stored instruction is loaded at every showing. It is saved only on OK, so Cancel discards
// the edits.
void TfrmMain::spbAdditionalInstructionClick() {
    TfrmInstruction *dialog = m_instructionDialog;
    dialog->SetInstruction(TAppSettings::AdditionalInstruction());
    if (dialog->exec() == QDialog::Accepted)
        TAppSettings::SetAdditionalInstruction(dialog->Instruction());
}
