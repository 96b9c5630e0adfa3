// The main window's commands that capture the target window first, and the global hotkeys.
#include "app/main_window.h"
#include "capture/capture_form.h"
#include "capture/select_window_form.h"

bool TfrmMain::CaptureWindow() {
    return false;
}

void TfrmMain::actSelectWindowExecute() {
    if (frmSelectWindow)
        frmSelectWindow->exec();
    SetUIState();
}

void TfrmMain::actSelectRangeExecute() {}

void TfrmMain::actTranslateRangeExecute() {}

void TfrmMain::actAllExecute() {}

void TfrmMain::actBlockExecute() {}

void TfrmMain::actCaptureExecute() {
    if (frmCapture)
        frmCapture->ShowTop();
}

void TfrmMain::RegisterHotKeys() {}

void TfrmMain::UnregisterHotKeys() {}

void TfrmMain::WMHotKey(int id) {
    Q_UNUSED(id);
}
