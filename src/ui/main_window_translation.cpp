// The main window's commands that start recognition and translation.
#include "base/app_error.h"
#include "capture/bounding_box.h"
#include "settings/app_settings.h"
#include "ui/instruction_dialog.h"
#include "ui/main_window.h"
#include "ui_main_window.h"

#include <utility>

namespace {

bool isBlockJson(const QString &text) {
    try {
        ParseBoundingBoxes(text);
        return true;
    } catch (const EAppError &) {
        return false;
    }
}

} // namespace

void TfrmMain::cutClip(const TRect &source) {
    // The whole capture is shared, not copied: at 3840x2160 a copy is 33 MB of fresh pages.
    // Parts of any other rectangle outside the capture come out black.
    const QRect rect = source.toQRect();
    const bool whole = rect == FCapture.rect();
    releaseElsewhere(std::exchange(FClip, whole ? FCapture : FCapture.copy(rect)));
    FLastCaptureJob.whole = whole;
    FLastCaptureJob.rect = source;
}

void TfrmMain::TranslateAll() {
    cutClip({0, 0, FCapture.width(), FCapture.height()});
    DoOcr(TOcrType::All);
}

void TfrmMain::TranslateBlock() {
    cutClip({0, 0, FCapture.width(), FCapture.height()});
    DoOcr(TOcrType::Block);
}

void TfrmMain::TranslateRect() {
    if (FLastRect.isEmpty())
        return;
    cutClip(FLastRect);
    DoOcr(TOcrType::All);
}

void TfrmMain::spbTranslateClick() {
    DoTranslate(isBlockJson(ui->memOcr->toPlainText()) ? TOcrType::Block : TOcrType::All);
}

void TfrmMain::spbAdditionalInstructionClick() {
    TfrmInstruction *dialog = m_instructionDialog;
    dialog->SetInstruction(TAppSettings::AdditionalInstruction());
    if (dialog->exec() == QDialog::Accepted)
        TAppSettings::SetAdditionalInstruction(dialog->Instruction());
}
