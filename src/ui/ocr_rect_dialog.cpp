#include "ui/ocr_rect_dialog.h"

#include "capture/capture_rect.h"
#include "i18n/language.h"
#include "i18n/window_captions.h"
#include "settings/app_settings.h"
#include "ui/message_dialogs.h"
#include "ui_ocr_rect_dialog.h"

#include <QListWidget>
#include <QShowEvent>

namespace {

constexpr int kSlotCount = 9;

} // namespace

TfrmOcrRect::TfrmOcrRect(const TLanguage &language, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmOcrRect>()), m_language(language) {
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmOcrRect::btnOkClick);
}

TfrmOcrRect::~TfrmOcrRect() = default;

void TfrmOcrRect::SetCaptions(const TLanguage &language) {
    ApplyWindowCaptions(this, u"OcrRect", language);
}

int TfrmOcrRect::SelectedIndex() const {
    const QList<QListWidgetItem *> selected = ui->lsbOcrRect->selectedItems();
    return selected.isEmpty() ? -1 : ui->lsbOcrRect->row(selected.first());
}

QListWidget *TfrmOcrRect::lsbOcrRect() const {
    return ui->lsbOcrRect;
}

QLineEdit *TfrmOcrRect::edtName() const {
    return ui->edtName;
}

QLabel *TfrmOcrRect::lblPosition() const {
    return ui->lblPosition;
}

void TfrmOcrRect::showEvent(QShowEvent *event) {
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void TfrmOcrRect::FormShow() {
    // Slots are read afresh at every showing: renames and deletes happen elsewhere.
    ui->lsbOcrRect->clear();
    for (int slot = 1; slot <= kSlotCount; ++slot)
        ui->lsbOcrRect->addItem(RangeSlotLine(slot, TAppSettings::GetOcrRect(slot)));
    ui->lsbOcrRect->clearSelection();
    ui->lsbOcrRect->setCurrentRow(-1);
}

void TfrmOcrRect::btnOkClick() {
    if (SelectedIndex() < 0) {
        const QString key = QStringLiteral("OcrRect.Message.SelectLocation");
        ShowInformationMessage(m_language.GetCaption(key), this, true);
        return; // the dialog stays open for the choice
    }
    accept();
}
