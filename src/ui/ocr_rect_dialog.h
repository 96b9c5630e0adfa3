#pragma once

#include <QDialog>

#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class TLanguage;
namespace Ui {
class TfrmOcrRect;
}

// Chooses the slot and the name under which the selected range is recorded.
class TfrmOcrRect : public QDialog {
    Q_OBJECT

public:
    explicit TfrmOcrRect(const TLanguage &language, QWidget *parent = nullptr);
    ~TfrmOcrRect() override;

    void SetCaptions(const TLanguage &language);

    // The chosen line (0 for slot 1), or -1 while none is selected. Showing chooses the first
    // free slot (slot 1 when none is free).
    int SelectedIndex() const;

    QListWidget *lsbOcrRect() const;
    QLineEdit *edtName() const;
    QLabel *lblPosition() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void FitList();
    void btnOkClick();

    std::unique_ptr<Ui::TfrmOcrRect> ui;
    const TLanguage &m_language;
};
