/*
 * Builds the range-recording dialog with its object name, title and size; SetCaptions leaves it
 * unchanged.
 */
#include "capture/ocr_rect_dialog.h"

TfrmOcrRect *frmOcrRect = nullptr;

TfrmOcrRect::TfrmOcrRect(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmOcrRect"));
    setWindowTitle(QStringLiteral("翻訳範囲"));
    resize(624, 405);
}

void TfrmOcrRect::SetCaptions(const TLanguage &) {}
