/*
 * Defines the global dialog pointer, null until assigned, and a constructor that sets the dialog's
 * object name and window title.
 */
#include "settings/settings_dialog.h"

TfrmSettingsDialog *frmSettingsDialog = nullptr;

TfrmSettingsDialog::TfrmSettingsDialog(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmSettingsDialog"));
    setWindowTitle(QStringLiteral("Quillmereの設定"));
}

void TfrmSettingsDialog::SetCaptions(const TLanguage &) {}

void TfrmSettingsDialog::SetLanguageList(const TLanguage &) {}

void TfrmSettingsDialog::SetStyle(const QString &) {}
