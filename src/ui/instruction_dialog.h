#pragma once

#include <QDialog>

#include <memory>

class TLanguage;
namespace Ui {
class TfrmInstruction;
}

// Edits the additional instruction that every translation appends to its system prompt.
class TfrmInstruction : public QDialog {
    Q_OBJECT

public:
    explicit TfrmInstruction(QWidget *parent = nullptr);
    ~TfrmInstruction() override;

    void SetCaptions(const TLanguage &language);
    QString Instruction() const;
    void SetInstruction(const QString &text);

private:
    std::unique_ptr<Ui::TfrmInstruction> ui;
};
