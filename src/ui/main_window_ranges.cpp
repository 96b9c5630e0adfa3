// The main window's recorded ranges: the slot list, recording, translating, renaming, deleting.
#include "capture/capture_rect.h"
#include "i18n/caption_text.h"
#include "settings/app_settings.h"
#include "ui/capture_form.h"
#include "ui/main_window.h"
#include "ui/message_dialogs.h"
#include "ui/ocr_rect_dialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include <functional>
#include <optional>
#include <utility>

namespace {

constexpr int kSlotCount = 9;

// Passes the events of the objects it watches to a handler of the main window.
class EventHook : public QObject {
public:
    using Handler = std::function<bool(QObject *, QEvent *)>;
    EventHook(QObject *parent, Handler handler) : QObject(parent), m_handler(std::move(handler)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override { return m_handler(watched, event); }

private:
    Handler m_handler;
};

// The slot of the line selected in the list and its stored range; nothing when no line is.
std::optional<std::pair<int, TCaptureRect>> selectedRange(const QComboBox *list) {
    const int index = list->currentIndex();
    if (index < 0)
        return std::nullopt;
    return std::pair{index + 1, TAppSettings::GetOcrRect(index + 1)};
}

} // namespace

void TfrmMain::UpdateRangeList() {
    CreateRangeDropdownProc();
    const int index = m_cmbRange->currentIndex();
    m_cmbRange->clear();
    for (int slot = 1; slot <= kSlotCount; ++slot)
        m_cmbRange->addItem(RangeSlotLine(slot, TAppSettings::GetOcrRect(slot)));
    m_cmbRange->setCurrentIndex(index);
}

void TfrmMain::actRecordRangeExecute() {
    TfrmOcrRect *dialog = m_rangeDialog;
    dialog->lblPosition()->setText(QStringLiteral("(%1,%2)-(%3,%4)")
                                       .arg(FLastRect.Left)
                                       .arg(FLastRect.Top)
                                       .arg(FLastRect.Right)
                                       .arg(FLastRect.Bottom));
    dialog->edtName()->clear();
    if (dialog->exec() != QDialog::Accepted)
        return;
    const int index = dialog->SelectedIndex();
    if (index < 0)
        return;
    // The name exactly as typed; an occupied slot is replaced without asking.
    TAppSettings::SetOcrRect(index + 1, TCaptureRect{dialog->edtName()->text(), FLastRect});
    UpdateRangeList();
}

void TfrmMain::actRangeExecute() {
    const auto selected = selectedRange(m_cmbRange);
    if (!selected || selected->second.isEmpty())
        return;
    if (!m_session->CheckEndpoints(TOcrType::All))
        return;
    FLastRect = selected->second.Rect;
    m_captureView->SetRect(FLastRect);
    // A failed capture is reported there and the previous capture is cropped instead; at the
    // stored size, whatever the size of the new capture.
    CaptureWindow([this, range = FLastRect](bool) { m_session->TranslateRect(range); });
}

void TfrmMain::actRenameRangeExecute() {
    const auto selected = selectedRange(m_cmbRange);
    if (!selected)
        return;
    auto [slot, range] = *selected;
    bool ok = false;
    const QString name = QInputDialog::getText(
        this, GetCaption(QStringLiteral("Main.Message.RangeName")),
        GetCaption(QStringLiteral("Main.Message.NewName")), QLineEdit::Normal, range.Name, &ok);
    if (!ok)
        return;
    // An empty slot keeps no rectangle but shows its name.
    range.Name = name;
    TAppSettings::SetOcrRect(slot, range);
    UpdateRangeList();
}

void TfrmMain::actDeleteRangeExecute() {
    const auto selected = selectedRange(m_cmbRange);
    if (!selected || selected->second.isEmpty())
        return;
    const auto &[slot, range] = *selected;
    const QString question =
        fillPlaceholder(GetCaption(QStringLiteral("Main.Message.DeleteRect")), range.Name);
    // Enter alone never deletes.
    if (ShowConfirmationMessage(question, this, QMessageBox::No) != QMessageBox::Yes)
        return;
    TAppSettings::SetOcrRect(slot, TCaptureRect());
    UpdateRangeList();
}

void TfrmMain::cmbRangeDropDown() {
    HookRangeDropdown();
}

// Qt tells nobody that a combo box's list drops down: its popup window's Show event stands in
// for the notification. Made once, with the first filling of the list.
void TfrmMain::CreateRangeDropdownProc() {
    if (FNewDropdownProc)
        return;
    FNewDropdownProc = new EventHook(this, [this](QObject *watched, QEvent *event) {
        if (watched == FDropdownHWnd && FDropdownHWnd)
            return RangeDropdownWndProc(event);
        if (event->type() == QEvent::Show)
            cmbRangeDropDown();
        return false;
    });
    m_cmbRange->view()->window()->installEventFilter(FNewDropdownProc);
}

void TfrmMain::HookRangeDropdown() {
    if (FDropdownHWnd || !FNewDropdownProc)
        return;
    QAbstractItemView *list = m_cmbRange->view();
    if (!list)
        return;
    // The list's own handling of a click sits on the viewport too; a filter installed later
    // sees the events first.
    FDropdownHWnd = list->viewport();
    FDropdownHWnd->installEventFilter(FNewDropdownProc);
}

bool TfrmMain::RangeDropdownWndProc(QEvent *event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return static_cast<QMouseEvent *>(event)->button() == Qt::RightButton;
    case QEvent::ContextMenu:
        return true;
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::RightButton)
            return false;
        // As a left click would: the line under the cursor is chosen and the list closes, so
        // the menu's commands act on that line.
        const QPoint global = mouse->globalPosition().toPoint();
        const QModelIndex line = m_cmbRange->view()->indexAt(mouse->position().toPoint());
        if (line.isValid())
            m_cmbRange->setCurrentIndex(line.row());
        m_cmbRange->hidePopup();
        QTimer::singleShot(0, this, [this, global] { ppmRange->popup(global); });
        return true;
    }
    default:
        return false;
    }
}
