/*
 * A dialog around one plain-text editor: SetInstruction loads the text, Instruction reads back
 * what the user left in it, and SetCaptions names its controls from the language.
 */
#include "ui/instruction_dialog.h"

#include "i18n/window_captions.h"
#include "ui_instruction_dialog.h"

TfrmInstruction::TfrmInstruction(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmInstruction>()) {
    ui->setupUi(this);
    // The title bar's context help button is removed.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

TfrmInstruction::~TfrmInstruction() = default;

void TfrmInstruction::SetCaptions(const TLanguage &language) {
    ApplyWindowCaptions(this, u"Instruction", language);
}

QString TfrmInstruction::Instruction() const {
    return ui->memInstruction->toPlainText();
}

void TfrmInstruction::SetInstruction(const QString &text) {
    ui->memInstruction->setPlainText(text);
}
