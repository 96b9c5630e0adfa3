/*
 * Builds the window-selection dialog with its object name, title and size; WindowHandle always
 * answers 0, and SetCaptions changes nothing.
 */
#include "capture/select_window_form.h"

TfrmSelectWindow *frmSelectWindow = nullptr;

TfrmSelectWindow::TfrmSelectWindow(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmSelectWindow"));
    setWindowTitle(QStringLiteral("ウィンドウ選択"));
    resize(624, 441);
}

WId TfrmSelectWindow::WindowHandle() const {
    return 0;
}

void TfrmSelectWindow::SetCaptions(const TLanguage &) {}
