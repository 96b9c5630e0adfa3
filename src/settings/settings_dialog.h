#pragma once

#include <QDialog>

class TLanguage;

// Endpoints, models, API keys, instructions, block settings, language and style.
class TfrmSettingsDialog : public QDialog {
    Q_OBJECT

public:
    explicit TfrmSettingsDialog(QWidget *parent = nullptr);

    void SetCaptions(const TLanguage &language);
    void SetLanguageList(const TLanguage &language);
    void SetStyle(const QString &style);
};

extern TfrmSettingsDialog *frmSettingsDialog;
