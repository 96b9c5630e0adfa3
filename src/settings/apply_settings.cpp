// The settings command: fills the dialog from the store and, on OK, saves and applies.
#include "app/main_window.h"
#include "settings/settings_dialog.h"

void TfrmMain::tlbSettingsClick() {
    if (frmSettingsDialog)
        frmSettingsDialog->exec();
}
