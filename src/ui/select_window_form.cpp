#include "ui/select_window_form.h"

#include "i18n/window_captions.h"
#include "platform/platform.h"
#include "platform/window_capture.h"
#include "ui/window_info.h"
#include "ui_select_window_form.h"

#include <QItemSelectionModel>
#include <QListWidget>
#include <QShowEvent>
#include <QSignalBlocker>

namespace {

// Removes the last entry with this handle, if any.
void dropWindow(QList<TWindow> &items, WId handle) {
    if (handle == 0)
        return;
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        if (items.at(i).Handle == handle) {
            items.removeAt(i);
            return;
        }
    }
}

} // namespace

TfrmSelectWindow::TfrmSelectWindow(Platform &platform, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmSelectWindow>()), m_platform(platform) {
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    FormCreate();
}

TfrmSelectWindow::~TfrmSelectWindow() = default;

void TfrmSelectWindow::FormCreate() {
    FWindowInfo = std::make_unique<TWindowInfo>(&m_platform.windowSystem());
    connect(ui->btnRefresh, &QPushButton::clicked, this, &TfrmSelectWindow::RefreshWindowList);
    connect(ui->lsbWindowList, &QListWidget::itemDoubleClicked, this,
            &TfrmSelectWindow::lsbWindowListDblClick);
    connect(ui->lsbWindowList, &QListWidget::itemSelectionChanged, this,
            &TfrmSelectWindow::choiceChanged);
    // The list draws its current line highlighted, and on getting the focus makes the first
    // line current without selecting it, so Enter would take nothing. A line that looks chosen
    // is chosen: the current line and the selected line are kept one and the same.
    QItemSelectionModel *selection = ui->lsbWindowList->selectionModel();
    connect(selection, &QItemSelectionModel::currentChanged, this,
            &TfrmSelectWindow::currentLineChanged);
    connect(selection, &QItemSelectionModel::selectionChanged, this,
            &TfrmSelectWindow::selectedLineChanged);
}

void TfrmSelectWindow::currentLineChanged(const QModelIndex &current) {
    QItemSelectionModel *selection = ui->lsbWindowList->selectionModel();
    if (current.isValid() && !selection->isSelected(current))
        selection->select(current, QItemSelectionModel::ClearAndSelect);
}

void TfrmSelectWindow::selectedLineChanged() {
    QItemSelectionModel *selection = ui->lsbWindowList->selectionModel();
    if (!selection->hasSelection() && selection->currentIndex().isValid())
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

WId TfrmSelectWindow::WindowHandle() const {
    const QList<QListWidgetItem *> selected = ui->lsbWindowList->selectedItems();
    if (selected.isEmpty())
        return 0;
    const int index = ui->lsbWindowList->row(selected.first());
    const QList<TWindow> &items = FWindowInfo->Items();
    return index >= 0 && index < items.size() ? items.at(index).Handle : 0;
}

QString TfrmSelectWindow::WindowTitle() const {
    const QList<QListWidgetItem *> selected = ui->lsbWindowList->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

void TfrmSelectWindow::SetOwnWindows(const QList<QWidget *> &windows) {
    m_ownWindows.clear();
    for (QWidget *window : windows)
        m_ownWindows.append(window);
}

void TfrmSelectWindow::SetCaptions(const TLanguage &language) {
    ApplyWindowCaptions(this, u"SelectWindow", language);
}

QListWidget *TfrmSelectWindow::lsbWindowList() const {
    return ui->lsbWindowList;
}

QPushButton *TfrmSelectWindow::btnRefresh() const {
    return ui->btnRefresh;
}

QPushButton *TfrmSelectWindow::btnOK() const {
    return ui->btnOK;
}

void TfrmSelectWindow::showEvent(QShowEvent *event) {
    if (!event->spontaneous())
        RefreshWindowList();
    QDialog::showEvent(event);
}

void TfrmSelectWindow::RefreshWindowList() {
    const WId chosen = WindowHandle();
    FWindowInfo->Refresh();
    QList<TWindow> &items = FWindowInfo->Items();
    // Our own windows are no target. The capture view is a top-level window of its own, not
    // one owned by the main window, so the window system lists it too.
    for (const QPointer<QWidget> &own : std::as_const(m_ownWindows)) {
        if (own)
            dropWindow(items, own->internalWinId());
    }

    {
        // One change of the choice at the end, not one per line.
        const QSignalBlocker blocker(ui->lsbWindowList);
        ui->lsbWindowList->clear();
        for (const TWindow &window : std::as_const(items)) {
            ui->lsbWindowList->addItem(window.Title);
            if (window.Handle == chosen)
                ui->lsbWindowList->setCurrentRow(ui->lsbWindowList->count() - 1);
        }
    }
    choiceChanged();
}

void TfrmSelectWindow::lsbWindowListDblClick() {
    accept();
}

void TfrmSelectWindow::choiceChanged() {
    const WId handle = WindowHandle();
    emit windowChosen(handle, WindowTitle());
    if (handle == m_prepared)
        return;
    m_prepared = handle;
    // The capture keeps the chosen window ready, so that covered parts come out at once.
    if (handle != 0)
        m_platform.windowCapture().prepare(handle);
    else
        m_platform.windowCapture().release();
}
