#pragma once

#include <QDialog>
#include <QWindow>

// Chooses the target window from the desktop's top-level windows.
class TLanguage;

class TfrmSelectWindow : public QDialog {
    Q_OBJECT

public:
    explicit TfrmSelectWindow(QWidget *parent = nullptr);

    // The chosen window; 0 when no line is selected.
    WId WindowHandle() const;
    void SetCaptions(const TLanguage &language);
};

extern TfrmSelectWindow *frmSelectWindow;
