#include "ui/ocr_rect_dialog.h"

#include "capture/capture_rect.h"
#include "i18n/language.h"
#include "i18n/window_captions.h"
#include "settings/app_settings.h"
#include "ui/message_dialogs.h"
#include "ui_ocr_rect_dialog.h"

#include <QListWidget>
#include <QShowEvent>

#include <algorithm>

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
    int firstFree = -1;
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        const TCaptureRect range = TAppSettings::GetOcrRect(slot);
        ui->lsbOcrRect->addItem(RangeSlotLine(slot, range));
        if (firstFree < 0 && range.isEmpty())
            firstFree = slot - 1;
    }
    FitList();
    // The list shows its current line highlighted as soon as it has the focus, so that line is
    // the chosen one: OK records there. A free slot first, so that OK alone overwrites nothing.
    ui->lsbOcrRect->setCurrentRow(std::max(firstFree, 0), QItemSelectionModel::ClearAndSelect);
}

void TfrmOcrRect::FitList() {
    // Every slot in sight: the list grows to its nine lines in the font it has, and what lies
    // below it moves down with it.
    QListWidget *list = ui->lsbOcrRect;
    const int needed = 2 * list->frameWidth() + kSlotCount * list->sizeHintForRow(0);
    const int grow = needed - list->height();
    if (list->count() == 0 || grow <= 0)
        return;
    list->resize(list->width(), needed);
    for (QWidget *below :
         {static_cast<QWidget *>(ui->lblName), static_cast<QWidget *>(ui->edtName),
          static_cast<QWidget *>(ui->lblRect), static_cast<QWidget *>(ui->lblPosition),
          static_cast<QWidget *>(ui->lblInfo)})
        below->move(below->x(), below->y() + grow);
    setFixedSize(width(), height() + grow);
}

void TfrmOcrRect::btnOkClick() {
    if (SelectedIndex() < 0) {
        const QString key = QStringLiteral("OcrRect.Message.SelectLocation");
        ShowInformationMessage(m_language.GetCaption(key), this, true);
        return; // the dialog stays open for the choice
    }
    accept();
}
