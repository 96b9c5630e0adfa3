#pragma once

#include <QDialog>

// Chooses the slot and the name under which the selected range is recorded.
class TLanguage;

class TfrmOcrRect : public QDialog {
    Q_OBJECT

public:
    explicit TfrmOcrRect(QWidget *parent = nullptr);

    void SetCaptions(const TLanguage &language);
};

extern TfrmOcrRect *frmOcrRect;
