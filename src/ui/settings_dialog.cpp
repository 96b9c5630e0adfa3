/*
 * Runs the settings dialog. A menu list picks the pages of a tab widget whose tab bar is hidden.
 * Three rows (recognition, translation, block detection) each have an endpoint box, a model list
 * filled by a listing on a worker thread, an API key button and a CA file; the translation and
 * block rows can follow recognition through a check box. Each programmatic showing reloads the
 * watch settings, brings the rows up to date and starts a search for servers on this computer,
 * whose results mark the endpoint lists. Hiding or destroying the dialog raises the stop flags of
 * the listings and the search. A worker's answer is taken only while its watcher is still the
 * current one.
 */
#include "ui/settings_dialog.h"

#include "ai/ai_api.h"
#include "ai/chat_client.h"
#include "ai/local_server_finder.h"
#include "base/app_error.h"
#include "i18n/caption_catalogue.h"
#include "i18n/caption_text.h"
#include "i18n/language.h"
#include "i18n/window_captions.h"
#include "settings/app_settings.h"
#include "ui/main_window.h"
#include "ui/message_dialogs.h"
#include "ui/styles.h"
#include "ui_settings_dialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFutureWatcher>
#include <QInputDialog>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

namespace {

// A menu entry: the catalogue key of its text, and the text used when the language has no such
// key.
struct MenuEntry {
    const char16_t *key;
    const char16_t *defaultText;
};

// One entry per page of pgcSettings, in page order.
constexpr MenuEntry kMenu[] = {
    {u"SettingsDialog.Menu.AI", u"AI"},
    {u"SettingsDialog.Menu.Translation", u"翻訳"},
    {u"SettingsDialog.Menu.Block", u"ブロック検出"},
    {u"SettingsDialog.Menu.UI", u"UI"},
    {u"SettingsDialog.Menu.Requests", u"リクエスト"},
};

// Catalogue texts break lines with CR LF; labels want a plain line feed.
QString forDisplay(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The key of the text a models button shows while its listing runs. SetCaptions falls back to the
// built-in caption for it.
const QString kCancelModelsKey = QStringLiteral("SettingsDialog.Button.GetModels.Cancel");

// Data of an endpoint list's items: a server found on this computer, and an item the search
// added (rather than a preset it marked).
constexpr int kFoundRole = Qt::UserRole + 1;
// Lets markFoundServers tell its own items apart: added items whose server has gone are removed,
// while presets only lose their mark and tool tip.
constexpr int kAddedRole = Qt::UserRole + 2;

// Draws a found server's item with a dimmer note after its URL. The item's text stays the
// plain URL, since choosing the item puts its text into the box.
class FoundServerDelegate : public QStyledItemDelegate {
public:
    // The note is fetched through the function at each paint and size query, so a change of
    // language shows without replacing the delegate.
    FoundServerDelegate(std::function<QString()> note, QObject *parent)
        : QStyledItemDelegate(parent), m_note(std::move(note)) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        // The item is drawn as usual first; only found servers then get their note drawn after the
        // URL.
        QStyledItemDelegate::paint(painter, option, index);
        if (!index.data(kFoundRole).toBool())
            return;
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        const QWidget *widget = item.widget;
        const QStyle *style = widget ? widget->style() : QApplication::style();
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
        // The horizontal text margin of item views: the focus frame margin plus one.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        // Example: the text rectangle starts at 4, the margin is 3, the URL is 100 px wide and two
        // spaces are 8 px, so the note starts at x = 115.
        const int left = textRect.left() + margin + item.fontMetrics.horizontalAdvance(item.text) +
                         gap(item.fontMetrics);
        // Reaches the text rectangle's right edge less the margin. The +1 is there because QRect's
        // right() is inclusive.
        const QRect noteRect(left, textRect.top(), textRect.right() - margin - left + 1,
                             textRect.height());
        // The URL already fills the item: no room is left for the note.
        if (noteRect.width() <= 0)
            return;
        const bool selected = item.state & QStyle::State_Selected;
        painter->save();
        painter->setFont(item.font);
        // Highlighted text on a selected line, so the note stays readable against the highlight;
        // otherwise the dimmer placeholder colour.
        painter->setPen(
            item.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        painter->drawText(noteRect, int(Qt::AlignVCenter | Qt::AlignLeft),
                          item.fontMetrics.elidedText(note(), Qt::ElideRight, noteRect.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Widens found items by the gap and the note. markFoundServers sizes the popup from these
        // hints, so the full note fits.
        if (index.data(kFoundRole).toBool())
            size.rwidth() += gap(option.fontMetrics) + option.fontMetrics.horizontalAdvance(note());
        return size;
    }

private:
    // Two space widths between the URL and the note.
    static int gap(const QFontMetrics &metrics) { return metrics.horizontalAdvance(u' ') * 2; }
    QString note() const { return QStringLiteral("(%1)").arg(m_note()); }

    std::function<QString()> m_note;
};

// Marks the found servers in an endpoint list: a preset that names the same server is marked
// rather than repeated, the others are added after the presets; items of an earlier search whose
// server has gone are removed. What the box shows, typed or chosen, stays.
void markFoundServers(QComboBox *endpoint, const QStringList &found, const QString &hint) {
    // Removing or adding items can change what the box shows; this is put back at the end.
    const QString shown = endpoint->currentText();
    // Without the blocker, editTextChanged would reach the cmb…EndpointChange slots, which cancel
    // that row's listing.
    const QSignalBlocker blocker(endpoint); // nothing the user did: no listing is cancelled
    // Runs backwards so that removing item i does not shift items not yet visited.
    for (int i = endpoint->count() - 1; i >= 0; --i) {
        if (endpoint->itemData(i, kAddedRole).toBool()) {
            if (!found.contains(endpoint->itemText(i)))
                endpoint->removeItem(i);
        } else if (endpoint->itemData(i, kFoundRole).toBool()) {
            // A preset marked by an earlier search loses its mark and tool tip; the loop below
            // marks it again if its server is still found.
            endpoint->setItemData(i, QVariant(), kFoundRole);
            endpoint->setItemData(i, QVariant(), Qt::ToolTipRole);
        }
    }
    for (const QString &url : found) {
        int index = -1;
        // The first item naming the same server, by TLocalServerFinder::SameServer rather than by
        // equal text. An added item from an earlier search that is still found is reused this way,
        // so it is not repeated.
        for (int i = 0; i < endpoint->count() && index < 0; ++i) {
            if (TLocalServerFinder::SameServer(endpoint->itemText(i), url))
                index = i;
        }
        // No item names this server: it is appended after all others and flagged as added, so a
        // later search may remove it.
        if (index < 0) {
            endpoint->addItem(url);
            index = endpoint->count() - 1;
            endpoint->setItemData(index, true, kAddedRole);
        }
        endpoint->setItemData(index, true, kFoundRole);
        // Every found item, preset or added, gets the mark and the hint as its tool tip.
        endpoint->setItemData(index, hint, Qt::ToolTipRole);
    }
    // The box's text changed, so its chosen item was one of those removed.
    if (endpoint->currentText() != shown) {
        // The chosen item was removed: its text stays in the box, as if typed.
        endpoint->setCurrentIndex(-1);
        endpoint->setEditText(shown);
    }
    // The list opens as wide as the box; the notes need more.
    QAbstractItemView *view = endpoint->view();
    // The widest item plus the frame on both sides.
    int width = view->sizeHintForColumn(0) + 2 * view->frameWidth();
    // A scroll bar appears once there are more items than the popup shows at a time, and it takes
    // width too.
    if (endpoint->count() > endpoint->maxVisibleItems())
        width += view->verticalScrollBar()->sizeHint().width();
    // A minimum, so the popup can grow wider than the box but never narrower than its items.
    view->setMinimumWidth(width);
}

} // namespace

// What a listing worker hands back to the interface thread.
struct TfrmSettingsDialog::ModelsAnswer {
    enum class End { Listed, Failed, Stopped };
    // Stays Stopped when GetModels gives no list and throws nothing.
    End end = End::Stopped;
    QStringList names;
    QString error;
    QString errorCaptionKey; // the client's own message: shown in the user's language
    // Fills the placeholder of the caption named by errorCaptionKey.
    QString errorCaptionArgument;
};

TfrmSettingsDialog::TfrmSettingsDialog(const TLanguage &language, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmSettingsDialog>()), m_language(language) {
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // One per row, with room for cancelled ones still closing their connections.
    FListingPool.setMaxThreadCount(int(FListings.size()) * 2);
    // One search, and one abandoned by a hiding that is still ending.
    FServersPool.setMaxThreadCount(2);
    // The default ports for the local server search; SetLocalServerPorts replaces them before the
    // next search starts.
    FLocalServerPorts = TLocalServerFinder::UsualPorts();
    FormCreate();
}

TfrmSettingsDialog::~TfrmSettingsDialog() {
    // Stopped first: this waits only for transfers that are already ending.
    for (Role role : {Role::Ocr, Role::Translate, Role::Block})
        cancelListing(role);
    StopLocalServerSearch();
    // Waits for every worker, including those of listings and searches cancelled earlier, whose
    // watchers were already let go.
    FListingPool.waitForDone();
    FServersPool.waitForDone();
}

// Looks a key up in the dialog's language.
QString TfrmSettingsDialog::onUseCaption(const QString &key) const {
    return m_language.GetCaption(key);
}

void TfrmSettingsDialog::FormCreate() {
    ui->splMenu->setStretchFactor(1, 1);
    // The menu side gets 121 px and the page the rest. With stretch factor 1 on the page, later
    // resizing goes to the page.
    ui->splMenu->setSizes({121, width() - 121});

    connect(ui->lsbMenu, &QListWidget::currentRowChanged, this, &TfrmSettingsDialog::lsbMenuClick);
    // The dialog only asks; clearing is left to whoever receives historyClearRequested.
    connect(ui->btnHistoryClear, &QPushButton::clicked, this, [this] {
        const QString question =
            onUseCaption(QStringLiteral("SettingsDialog.Message.HistoryClear"));
        // Nothing is emitted unless the answer is Yes.
        if (ShowConfirmationMessage(question, this) == QMessageBox::Yes)
            emit historyClearRequested();
    });
    connect(ui->ckbTranslate, &QCheckBox::clicked, this, &TfrmSettingsDialog::ckbTranslateClick);
    connect(ui->ckbBlock, &QCheckBox::clicked, this, &TfrmSettingsDialog::ckbBlockClick);
    // editTextChanged comes both from typing and from choosing an item, so either one cancels the
    // row's listing and updates its controls.
    connect(ui->cmbOcrEndpoint, &QComboBox::editTextChanged, this,
            &TfrmSettingsDialog::cmbOcrEndpointChange);
    connect(ui->cmbTranslateEndpoint, &QComboBox::editTextChanged, this,
            &TfrmSettingsDialog::cmbTranslateEndpointChange);
    connect(ui->cmbBlockEndpoint, &QComboBox::editTextChanged, this,
            &TfrmSettingsDialog::cmbBlockEndpointChange);
    connect(ui->btnOcrModels, &QPushButton::clicked, this, &TfrmSettingsDialog::btnOcrModelsClick);
    connect(ui->btnTranslateModels, &QPushButton::clicked, this,
            &TfrmSettingsDialog::btnTranslateModelsClick);
    connect(ui->btnBlockModels, &QPushButton::clicked, this,
            &TfrmSettingsDialog::btnBlockModelsClick);
    connect(ui->btnOcrApiKey, &QPushButton::clicked, this, &TfrmSettingsDialog::btnOcrApiKeyClick);
    connect(ui->btnTranslateApiKey, &QPushButton::clicked, this,
            &TfrmSettingsDialog::btnTranslateApiKeyClick);
    connect(ui->btnBlockApiKey, &QPushButton::clicked, this,
            &TfrmSettingsDialog::btnBlockApiKeyClick);
    connect(ui->btnOcrCaFile, &QToolButton::clicked, this, &TfrmSettingsDialog::btnOcrCaFileClick);
    connect(ui->btnTranslateCaFile, &QToolButton::clicked, this,
            &TfrmSettingsDialog::btnTranslateCaFileClick);
    connect(ui->btnBlockCaFile, &QToolButton::clicked, this,
            &TfrmSettingsDialog::btnBlockCaFileClick);
    for (QComboBox *endpoint :
         {ui->cmbOcrEndpoint, ui->cmbTranslateEndpoint, ui->cmbBlockEndpoint}) {
        // The line edit of an editable combo box passes its focus to the box itself.
        endpoint->installEventFilter(this);
        // The delegate is parented to its box and goes with it.
        endpoint->setItemDelegate(new FoundServerDelegate(
            [this] { return onUseCaption(QStringLiteral("SettingsDialog.Endpoint.Found")); },
            endpoint));
    }

    // A default-constructed language, so the menu and page texts exist before SetCaptions is first
    // called.
    SetMenu(TLanguage());
    SetStyleList();
}

// These accessors hand the form's controls to callers, which fill and read them directly.
QSpinBox *TfrmSettingsDialog::speImageMaxSide() const {
    return ui->speImageMaxSide;
}

QSpinBox *TfrmSettingsDialog::speMaxAnswerLength() const {
    return ui->speMaxAnswerLength;
}
QCheckBox *TfrmSettingsDialog::ckbIncludeUsage() const {
    return ui->ckbIncludeUsage;
}
QCheckBox *TfrmSettingsDialog::ckbHistory() const {
    return ui->ckbHistory;
}
QSpinBox *TfrmSettingsDialog::speHistoryLimit() const {
    return ui->speHistoryLimit;
}
QPushButton *TfrmSettingsDialog::btnOcrApiKey() const {
    return ui->btnOcrApiKey;
}
QPushButton *TfrmSettingsDialog::btnTranslateApiKey() const {
    return ui->btnTranslateApiKey;
}
QPushButton *TfrmSettingsDialog::btnBlockApiKey() const {
    return ui->btnBlockApiKey;
}
QComboBox *TfrmSettingsDialog::cmbOcrEndpoint() const {
    return ui->cmbOcrEndpoint;
}
QComboBox *TfrmSettingsDialog::cmbOcrModels() const {
    return ui->cmbOcrModels;
}
QCheckBox *TfrmSettingsDialog::ckbTranslate() const {
    return ui->ckbTranslate;
}
QComboBox *TfrmSettingsDialog::cmbTranslateEndpoint() const {
    return ui->cmbTranslateEndpoint;
}
QComboBox *TfrmSettingsDialog::cmbTranslateModels() const {
    return ui->cmbTranslateModels;
}
QCheckBox *TfrmSettingsDialog::ckbBlock() const {
    return ui->ckbBlock;
}
QComboBox *TfrmSettingsDialog::cmbBlockEndpoint() const {
    return ui->cmbBlockEndpoint;
}
QComboBox *TfrmSettingsDialog::cmbBlockModels() const {
    return ui->cmbBlockModels;
}
QLineEdit *TfrmSettingsDialog::edtOcrCaFile() const {
    return ui->edtOcrCaFile;
}
QLineEdit *TfrmSettingsDialog::edtTranslateCaFile() const {
    return ui->edtTranslateCaFile;
}
QLineEdit *TfrmSettingsDialog::edtBlockCaFile() const {
    return ui->edtBlockCaFile;
}
QPlainTextEdit *TfrmSettingsDialog::memInstruction() const {
    return ui->memInstruction;
}
QLabel *TfrmSettingsDialog::lblDefaultInstruction() const {
    return ui->lblDefaultInstruction;
}
QSpinBox *TfrmSettingsDialog::edtImageSize() const {
    return ui->edtImageSize;
}
QComboBox *TfrmSettingsDialog::cmbImagePositionType() const {
    return ui->cmbImagePositionType;
}
QComboBox *TfrmSettingsDialog::cmbLanguage() const {
    return ui->cmbLanguage;
}
QComboBox *TfrmSettingsDialog::cmbStyle() const {
    return ui->cmbStyle;
}
QSpinBox *TfrmSettingsDialog::speWatchSettle() const {
    return ui->speWatchSettle;
}
QDoubleSpinBox *TfrmSettingsDialog::speWatchThreshold() const {
    return ui->speWatchThreshold;
}
QSpinBox *TfrmSettingsDialog::speWatchLimit() const {
    return ui->speWatchLimit;
}

void TfrmSettingsDialog::SetCaptions(const TLanguage &language) {
    // A listing's button shows Cancel: the new texts go over its own caption instead, which
    // is also what a language without the key keeps.
    const QString cancel = language.GetCaption(kCancelModelsKey, builtInCaption(kCancelModelsKey));
    for (Role role : {Role::Ocr, Role::Translate, Role::Block}) {
        // A running listing's button gets its idle caption back first, so that ApplyWindowCaptions
        // translates the idle caption rather than Cancel.
        if (listing(role).watcher)
            controls(role).models->setText(listing(role).idleCaption);
    }
    ApplyWindowCaptions(this, u"SettingsDialog", language);
    for (Role role : {Role::Ocr, Role::Translate, Role::Block}) {
        if (!listing(role).watcher)
            continue;
        // The freshly translated idle caption is kept for endListing, and Cancel goes back on the
        // button.
        listing(role).idleCaption = controls(role).models->text();
        controls(role).models->setText(cancel);
    }
    // Rebuilds the menu and tab texts in the new language, keeping the current page.
    SetMenu(language);
}

void TfrmSettingsDialog::SetMenu(const TLanguage &language) {
    const int selected = ui->lsbMenu->currentRow();
    {
        // Clearing and refilling would otherwise switch pages line by line through
        // currentRowChanged.
        const QSignalBlocker blocker(ui->lsbMenu);
        ui->lsbMenu->clear();
        for (const MenuEntry &entry : kMenu)
            ui->lsbMenu->addItem(language.GetCaption(QString::fromUtf16(entry.key),
                                                     QString::fromUtf16(entry.defaultText)));
        // Bounded by both counts, so a menu and a page set of different lengths are tolerated.
        for (int i = 0; i < ui->lsbMenu->count() && i < ui->pgcSettings->count(); ++i)
            ui->pgcSettings->setTabText(i, ui->lsbMenu->item(i)->text());
        // The menu list is the only way between pages.
        ui->pgcSettings->tabBar()->hide();
        // A row that is out of range, such as -1 before the first fill, falls back to the first
        // page.
        ui->lsbMenu->setCurrentRow(selected >= 0 && selected < ui->lsbMenu->count() ? selected : 0);
    }
    // Called directly, because the change signal was blocked above.
    lsbMenuClick();
}

void TfrmSettingsDialog::lsbMenuClick() {
    const int row = ui->lsbMenu->currentRow();
    // Ignores -1, which an empty menu reports.
    if (row >= 0 && row < ui->pgcSettings->count())
        ui->pgcSettings->setCurrentIndex(row);
}

void TfrmSettingsDialog::SetStyleList() {
    QStringList names = StyleNames();
    // Sorted without regard to case, and the first style is chosen until SetStyle picks another.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    ui->cmbStyle->clear();
    ui->cmbStyle->addItems(names);
    ui->cmbStyle->setCurrentIndex(0);
}

void TfrmSettingsDialog::SetStyle(const QString &style) {
    // Exact text match; a style not in the list leaves the choice as it was.
    for (int i = 0; i < ui->cmbStyle->count(); ++i) {
        if (ui->cmbStyle->itemText(i) == style) {
            ui->cmbStyle->setCurrentIndex(i);
            return;
        }
    }
}

void TfrmSettingsDialog::SetLanguageList(const TLanguage &language) {
    ui->cmbLanguage->clear();
    int current = -1;
    for (const TLanguageFile &file : language.Files()) {
        // Each entry reads "caption [id]".
        ui->cmbLanguage->addItem(QStringLiteral("%1 [%2]").arg(file.Caption(), file.Id()));
        // The first file with the current id is chosen; with none, the index stays -1 and no line
        // is chosen.
        if (current < 0 && file.Id() == language.CurrentId())
            current = ui->cmbLanguage->count() - 1;
    }
    ui->cmbLanguage->setCurrentIndex(current);
}

void TfrmSettingsDialog::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // Not spontaneous: a show() from the program, not a restore from minimised. A restore keeps
    // the edits, the listings and the search as they are.
    if (!event->spontaneous()) {
        LoadWatchSettings();
        FormShow();
        StartLocalServerSearch(); // servers come and go: each showing looks again
        // Taken once, so later showings do not move the focus again.
        if (QWidget *focus = std::exchange(m_focusOnShow, nullptr)) {
            // After the dialog's own first focus, which showing gives once it is active.
            QTimer::singleShot(0, focus, [focus] { focus->setFocus(Qt::OtherFocusReason); });
        }
    }
}

void TfrmSettingsDialog::ShowPage(TSettingsPage page, QWidget *focus) {
    // The page enum is used as the menu row, so it follows the order of kMenu.
    ui->lsbMenu->setCurrentRow(int(page));
    // Called directly, because setCurrentRow on the row already current sends no change signal.
    lsbMenuClick();
    m_focusOnShow = focus;
}

void TfrmSettingsDialog::done(int result) {
    // Only acceptance is checked. Watch settings are saved only when every CA file passes, and
    // either failure keeps the dialog open; Cancel and Esc always close.
    if (result == QDialog::Accepted && (!CheckCaFiles() || !SaveWatchSettings()))
        return;
    QDialog::done(result);
}

// A CA file that cannot be read, or is no CA file at all (a FIFO, a device, something larger
// than any bundle), would fail every request of its role: told now, with the dialog kept open
// as entered. A row that follows recognition does not use its own.
bool TfrmSettingsDialog::CheckCaFiles() {
    for (Role role : {Role::Ocr, Role::Translate, Role::Block}) {
        const RoleControls row = controls(role);
        // The recognition row has no check box (its sameAsOcr is null), so its CA file is always
        // checked.
        if (row.sameAsOcr && row.sameAsOcr->isChecked())
            continue;
        const QString path = row.caFile->text();
        // An empty path means no CA file of its own, which passes.
        if (path.isEmpty())
            continue;
        const QFileInfo file(path);
        // Passes only a regular, readable file no larger than TChatClient::kCaFileLimit.
        if (file.isFile() && file.isReadable() && file.size() <= TChatClient::kCaFileLimit)
            continue;
        ShowErrorMessage(
            fillPlaceholder(onUseCaption(QStringLiteral("SettingsDialog.Message.CaFileUnreadable")),
                            path),
            this);
        // Back to the first page through the menu's change signal. The path is then focused and
        // selected, ready to be retyped.
        ui->lsbMenu->setCurrentRow(0);
        row.caFile->setFocus(Qt::OtherFocusReason);
        row.caFile->selectAll();
        return false;
    }
    return true;
}

// Each showing starts from the stored values, so edits of a cancelled showing are gone.
void TfrmSettingsDialog::LoadWatchSettings() {
    // A failure to read leaves whatever the boxes showed before.
    try {
        ui->speWatchSettle->setValue(TAppSettings::WatchSettleTime());
        // Stored in hundredths of a percent.
        ui->speWatchThreshold->setValue(TAppSettings::WatchChangeThreshold() / 100.0);
        ui->speWatchLimit->setValue(TAppSettings::WatchRequestsPerMinute());
    } catch (const EAppError &e) {
        // Told once the dialog stands; OK would then store what it shows.
        QTimer::singleShot(0, this,
                           [this, message = e.message()] { ShowErrorMessage(message, this); });
    }
}

// Returns false after showing the error when a value cannot be stored, and done() then keeps the
// dialog open.
bool TfrmSettingsDialog::SaveWatchSettings() {
    // Text typed but not yet taken (OK pressed with the focus still in the box) counts.
    for (QAbstractSpinBox *box : {static_cast<QAbstractSpinBox *>(ui->speWatchSettle),
                                  static_cast<QAbstractSpinBox *>(ui->speWatchThreshold),
                                  static_cast<QAbstractSpinBox *>(ui->speWatchLimit)})
        box->interpretText();
    try {
        TAppSettings::SetWatchSettleTime(ui->speWatchSettle->value());
        // Back to hundredths: 2.5 becomes 250. qRound keeps a product such as 249.999… from
        // dropping to 249.
        TAppSettings::SetWatchChangeThreshold(qRound(ui->speWatchThreshold->value() * 100.0));
        TAppSettings::SetWatchRequestsPerMinute(ui->speWatchLimit->value());
    } catch (const EAppError &e) {
        ShowErrorMessage(e.message(), this);
        return false;
    }
    return true;
}

void TfrmSettingsDialog::hideEvent(QHideEvent *event) {
    // OK, Cancel, Esc and the window's close all hide the dialog; a minimised one goes on.
    if (!event->spontaneous()) {
        for (Role role : {Role::Ocr, Role::Translate, Role::Block})
            cancelListing(role);
        StopLocalServerSearch();
    }
    QDialog::hideEvent(event);
}

void TfrmSettingsDialog::FormShow() {
    // Each row's models, model list and key buttons are first enabled by whether its endpoint is
    // empty.
    UpdateOcrControls();
    UpdateTranslateControls();
    UpdateBlockControls();
    // The key buttons show set, not set or unreadable for the stored keys.
    UpdateApiKeyButtons();
    // After the endpoint rule: a clear check box leaves its row enabled whatever the endpoint.
    ckbBlockClick();
    ckbTranslateClick();
}

// Gathers one row's controls: endpoint box, models button, model list, key button, follow check
// box, CA file label, box and browse button, the endpoint recorded on focus, and the key of the
// key prompt.
TfrmSettingsDialog::RoleControls TfrmSettingsDialog::controls(Role role) {
    switch (role) {
    case Role::Translate:
        return {ui->cmbTranslateEndpoint,
                ui->btnTranslateModels,
                ui->cmbTranslateModels,
                ui->btnTranslateApiKey,
                ui->ckbTranslate,
                ui->lblTranslateCaFile,
                ui->edtTranslateCaFile,
                ui->btnTranslateCaFile,
                &FTranslateEndpointValue,
                QStringLiteral("SettingsDialog.InputQuery.TranslateApiKey.Prompt")};
    case Role::Block:
        return {
            ui->cmbBlockEndpoint, ui->btnBlockModels,
            ui->cmbBlockModels,   ui->btnBlockApiKey,
            ui->ckbBlock,         ui->lblBlockCaFile,
            ui->edtBlockCaFile,   ui->btnBlockCaFile,
            &FBlockEndpointValue, QStringLiteral("SettingsDialog.InputQuery.BlockApiKey.Prompt")};
    case Role::Ocr:
        break;
    }
    // Recognition, which is also the answer for any value not named above. It has no follow check
    // box.
    return {ui->cmbOcrEndpoint,
            ui->btnOcrModels,
            ui->cmbOcrModels,
            ui->btnOcrApiKey,
            nullptr,
            ui->lblOcrCaFile,
            ui->edtOcrCaFile,
            ui->btnOcrCaFile,
            &FOcrEndpointValue,
            QStringLiteral("SettingsDialog.InputQuery.OcrApiKey.Prompt")};
}

// May throw EAppError when the key cannot be read; each caller catches it.
QString TfrmSettingsDialog::storedApiKey(Role role) {
    switch (role) {
    case Role::Translate:
        return TAppSettings::TranslateApiKey();
    case Role::Block:
        return TAppSettings::BlockApiKey();
    case Role::Ocr:
        break;
    }
    return TAppSettings::OcrApiKey();
}

// May throw EAppError; each caller shows it.
void TfrmSettingsDialog::storeApiKey(Role role, const QString &key) {
    switch (role) {
    case Role::Translate:
        TAppSettings::SetTranslateApiKey(key);
        return;
    case Role::Block:
        TAppSettings::SetBlockApiKey(key);
        return;
    case Role::Ocr:
        break;
    }
    TAppSettings::SetOcrApiKey(key);
}

void TfrmSettingsDialog::UpdateOcrControls() {
    updateRoleControls(Role::Ocr);
}

void TfrmSettingsDialog::UpdateTranslateControls() {
    updateRoleControls(Role::Translate);
}

void TfrmSettingsDialog::UpdateBlockControls() {
    updateRoleControls(Role::Block);
}

void TfrmSettingsDialog::updateRoleControls(Role role) {
    const RoleControls row = controls(role);
    // Whitespace alone counts as an endpoint here. modelsClick trims the text, so that case is
    // told there instead of sending a request.
    const bool hasEndpoint = !row.endpoint->currentText().isEmpty();
    // The CA file controls are left alone: only sameAsOcrClick switches them.
    row.models->setEnabled(hasEndpoint);
    row.modelList->setEnabled(hasEndpoint);
    row.apiKey->setEnabled(hasEndpoint);
}

void TfrmSettingsDialog::ckbTranslateClick() {
    sameAsOcrClick(Role::Translate);
}

void TfrmSettingsDialog::ckbBlockClick() {
    sameAsOcrClick(Role::Block);
}

void TfrmSettingsDialog::sameAsOcrClick(Role role) {
    const RoleControls row = controls(role);
    // Checked means the row follows recognition and its own controls are all disabled, the
    // endpoint included. Cleared enables them all.
    const bool own = !row.sameAsOcr->isChecked();
    // Done before the disabling, so a running listing does not leave a disabled button reading
    // Cancel.
    if (!own)
        cancelListing(role); // its Cancel button is about to be disabled
    // The CA file follows recognition as the endpoint does.
    for (QWidget *control :
         {static_cast<QWidget *>(row.endpoint), static_cast<QWidget *>(row.models),
          static_cast<QWidget *>(row.modelList), static_cast<QWidget *>(row.apiKey),
          static_cast<QWidget *>(row.caFileLabel), static_cast<QWidget *>(row.caFile),
          static_cast<QWidget *>(row.caFileBrowse)})
        control->setEnabled(own);
}

void TfrmSettingsDialog::UpdateApiKeyButtons() {
    const QString set = onUseCaption(QStringLiteral("SettingsDialog.Button.ApiKeySet"));
    const QString notSet = onUseCaption(QStringLiteral("SettingsDialog.Button.ApiKeyNotSet"));
    const QString hint = onUseCaption(QStringLiteral("SettingsDialog.Button.ApiKey.Hint"));
    for (Role role : {Role::Ocr, Role::Translate, Role::Block}) {
        QPushButton *button = controls(role).apiKey;
        try {
            // An empty stored key shows as not set.
            button->setText(storedApiKey(role).isEmpty() ? notSet : set);
            button->setToolTip(hint);
        } catch (const EAppError &e) {
            // Stored, only unreadable now: not "not set", or it might be replaced as lost.
            button->setText(onUseCaption(QStringLiteral("SettingsDialog.Button.ApiKeyUnreadable")));
            button->setToolTip(e.message());
        }
    }
}

bool TfrmSettingsDialog::eventFilter(QObject *watched, QEvent *event) {
    // Any other event goes straight on to the base class.
    if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut)
        return QDialog::eventFilter(watched, event);
    // Only focus moving between the dialog's own controls counts: not the combo box's own
    // list opening, nor another window taking or giving back the activation.
    const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
    if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
        return QDialog::eventFilter(watched, event);
    // The filter never consumes focus events, so the box still gets them after this.
    const bool entering = event->type() == QEvent::FocusIn;
    if (watched == ui->cmbOcrEndpoint) {
        if (entering)
            cmbOcrEndpointEnter();
        else
            cmbOcrEndpointExit();
    } else if (watched == ui->cmbTranslateEndpoint) {
        if (entering)
            cmbTranslateEndpointEnter();
        else
            cmbTranslateEndpointExit();
    } else if (watched == ui->cmbBlockEndpoint) {
        if (entering)
            cmbBlockEndpointEnter();
        else
            cmbBlockEndpointExit();
    }
    // Boxes other than the three endpoints are passed on unchanged.
    return QDialog::eventFilter(watched, event);
}

void TfrmSettingsDialog::cmbOcrEndpointEnter() {
    endpointEnter(Role::Ocr);
}
void TfrmSettingsDialog::cmbOcrEndpointChange() {
    // Also runs on programmatic changes that are not blocked.
    cancelListing(Role::Ocr); // its answer would be for another endpoint
    UpdateOcrControls();
}
void TfrmSettingsDialog::cmbOcrEndpointExit() {
    endpointExit(Role::Ocr);
}
void TfrmSettingsDialog::cmbTranslateEndpointEnter() {
    endpointEnter(Role::Translate);
}
void TfrmSettingsDialog::cmbTranslateEndpointChange() {
    cancelListing(Role::Translate); // its answer would be for another endpoint
    UpdateTranslateControls();
}
void TfrmSettingsDialog::cmbTranslateEndpointExit() {
    endpointExit(Role::Translate);
}
void TfrmSettingsDialog::cmbBlockEndpointEnter() {
    endpointEnter(Role::Block);
}
void TfrmSettingsDialog::cmbBlockEndpointChange() {
    cancelListing(Role::Block); // its answer would be for another endpoint
    UpdateBlockControls();
}
void TfrmSettingsDialog::cmbBlockEndpointExit() {
    endpointExit(Role::Block);
}

void TfrmSettingsDialog::endpointEnter(Role role) {
    // The text on entry, which endpointExit compares against on leaving.
    const RoleControls row = controls(role);
    *row.endpointValue = row.endpoint->currentText();
}

void TfrmSettingsDialog::endpointExit(Role role) {
    // Asked once the focus has settled: a box opened inside the focus change would swallow
    // the click that moved the focus and leave that button pressed.
    QTimer::singleShot(0, this, [this, role] {
        const RoleControls row = controls(role);
        try {
            // No question when no key is stored or no text was recorded on entry.
            if (storedApiKey(role).isEmpty() || row.endpointValue->isEmpty())
                return;
            if (row.endpoint->currentText() == *row.endpointValue)
                return;
            const QString question =
                onUseCaption(QStringLiteral("SettingsDialog.Message.EndpointChanged"));
            if (ShowConfirmationMessage(forDisplay(question), this) != QMessageBox::Yes)
                return;
            // After Yes the stored key is cleared and its button shows not set.
            storeApiKey(role, QString());
            UpdateApiKeyButtons();
        } catch (const EAppError &e) {
            // Covers a key that cannot be read or cleared.
            ShowErrorMessage(e.message(), this);
        }
    });
}

void TfrmSettingsDialog::btnOcrModelsClick() {
    modelsClick(Role::Ocr);
}
void TfrmSettingsDialog::btnTranslateModelsClick() {
    modelsClick(Role::Translate);
}
void TfrmSettingsDialog::btnBlockModelsClick() {
    modelsClick(Role::Block);
}

void TfrmSettingsDialog::modelsClick(Role role) {
    // While a listing runs, the same button reads Cancel and stops it.
    if (listing(role).watcher) {
        cancelListing(role);
        return;
    }
    // A row left empty while its box was set aside: there is nothing to ask yet.
    if (controls(role).endpoint->currentText().trimmed().isEmpty()) {
        // The message is shown, and the focus then goes back to the empty endpoint box.
        ShowInformationMessage(
            forDisplay(onUseCaption(QStringLiteral("SettingsDialog.Message.NoEndpoint"))), this,
            true);
        controls(role).endpoint->setFocus();
        return;
    }
    QString apiKey;
    try {
        // Read here on the interface thread. An empty key is allowed; an unreadable one stops the
        // request after the error is shown.
        apiKey = storedApiKey(role);
    } catch (const EAppError &e) {
        ShowErrorMessage(e.message(), this);
        return;
    }
    startListing(role, apiKey);
}

// Rows map to FListings as recognition 0, translation 1, block 2.
TfrmSettingsDialog::ModelListing &TfrmSettingsDialog::listing(Role role) {
    switch (role) {
    case Role::Translate:
        return FListings[1];
    case Role::Block:
        return FListings[2];
    case Role::Ocr:
        break;
    }
    return FListings[0];
}

void TfrmSettingsDialog::startListing(Role role, const QString &apiKey) {
    const RoleControls row = controls(role);
    ModelListing &state = listing(role);
    // A fresh flag for each listing, shared with its worker. A cancelled worker keeps its own flag
    // after endListing drops the dialog's reference.
    state.stop = std::make_shared<std::atomic_bool>(false);
    // Parented to the dialog; listingFinished deletes it once its worker ends.
    state.watcher = new ModelsWatcher(this);
    ModelsWatcher *watcher = state.watcher;
    // The watcher is captured so that listingFinished can tell whether it is still this row's
    // current one.
    connect(watcher, &ModelsWatcher::finished, this,
            [this, role, watcher] { listingFinished(role, watcher); });
    // Kept so that endListing can give the button its caption back.
    state.idleCaption = row.models->text();
    row.models->setText(onUseCaption(kCancelModelsKey));
    updateListingCursor();

    // The worker gets copies only: nothing of the dialog is touched off its thread.
    const QString endpoint = row.endpoint->currentText();
    const QString caFile = row.caFile->text(); // as shown: what OK would store
    watcher->setFuture(
        QtConcurrent::run(&FListingPool, [endpoint, apiKey, caFile, stop = state.stop] {
            ModelsAnswer answer;
            try {
                TAIAPI api;
                api.setBaseUrl(endpoint);
                api.setApiKey(apiKey);
                api.setCaFile(caFile);
                // No list without a throw leaves the answer as Stopped.
                if (std::optional<QStringList> names = api.GetModels(*stop)) {
                    answer.end = ModelsAnswer::End::Listed;
                    answer.names = std::move(*names);
                }
            } catch (const EAppError &e) {
                answer.end = ModelsAnswer::End::Failed;
                answer.error = e.message();
                answer.errorCaptionKey = e.captionKey();
                answer.errorCaptionArgument = e.captionArgument();
            }
            return answer;
        }));
}

void TfrmSettingsDialog::listingFinished(Role role, ModelsWatcher *watcher) {
    // Every watcher is deleted this way, current or stale.
    watcher->deleteLater();
    if (listing(role).watcher != watcher)
        return; // cancelled: the dialog has moved on since
    // Taken before endListing clears the row's state.
    const ModelsAnswer answer = watcher->result();
    endListing(role);
    switch (answer.end) {
    case ModelsAnswer::End::Listed:
        FillModels(answer.names, controls(role).modelList);
        break;
    case ModelsAnswer::End::Failed:
        // A caption key gives the message in the user's language, with its argument filled in;
        // without one, the client's text is shown as it is.
        ShowErrorMessage(answer.errorCaptionKey.isEmpty()
                             ? answer.error
                             : fillPlaceholder(onUseCaption(answer.errorCaptionKey),
                                               answer.errorCaptionArgument),
                         this);
        break;
    case ModelsAnswer::End::Stopped:
        break;
    }
}

void TfrmSettingsDialog::cancelListing(Role role) {
    ModelListing &state = listing(role);
    // Nothing runs for this row: no change.
    if (!state.watcher)
        return;
    // The worker may still run for a while; its late finished signal only deletes its watcher.
    state.stop->store(true);
    endListing(role);
}

void TfrmSettingsDialog::endListing(Role role) {
    ModelListing &state = listing(role);
    // With the watcher gone, listing(role).watcher no longer matches it, and listingFinished
    // ignores the answer.
    state.watcher = nullptr; // a finished signal still on its way now finds a stranger
    state.stop.reset();
    controls(role).models->setText(state.idleCaption);
    updateListingCursor();
}

void TfrmSettingsDialog::updateListingCursor() {
    // Busy while any of the three rows is listing.
    const bool busy = std::any_of(FListings.cbegin(), FListings.cend(),
                                  [](const ModelListing &state) { return state.watcher; });
    // Working, yet usable: the arrow with the busy sign rather than the wait cursor.
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void TfrmSettingsDialog::FillModels(QStringList names, QComboBox *comboBox) {
    // A stable sort: names that differ only in case keep the server's order.
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    // Replacing the items must not replace what the user typed.
    const QString typed = comboBox->currentText();
    comboBox->clear();
    comboBox->addItems(names);
    // Dropping the current index and then writing the text back keeps what was typed, even when it
    // is no listed name.
    comboBox->setCurrentIndex(-1);
    comboBox->setEditText(typed);
    // An empty list leaves the focus where it is.
    if (names.isEmpty())
        return;
    comboBox->setFocus(Qt::OtherFocusReason);
    // Nothing typed: the first model is chosen.
    if (typed.isEmpty())
        comboBox->setCurrentIndex(0);
}

void TfrmSettingsDialog::btnOcrApiKeyClick() {
    apiKeyClick(Role::Ocr);
}
void TfrmSettingsDialog::btnTranslateApiKeyClick() {
    apiKeyClick(Role::Translate);
}
void TfrmSettingsDialog::btnBlockApiKeyClick() {
    apiKeyClick(Role::Block);
}

void TfrmSettingsDialog::apiKeyClick(Role role) {
    // The stored key is never shown, and what is typed stays masked.
    QInputDialog box(this);
    box.setInputMode(QInputDialog::TextInput);
    box.setTextEchoMode(QLineEdit::Password);
    box.setWindowTitle(onUseCaption(QStringLiteral("SettingsDialog.InputQuery.ApiKey.Title")));
    box.setLabelText(forDisplay(onUseCaption(controls(role).promptKey)));
    // Starts empty: the stored key is never put into the box.
    box.setTextValue(QString());
    if (box.exec() != QDialog::Accepted)
        return;
    const QString key = box.textValue();
    // The box's copy of the key is cleared once it has been taken.
    box.setTextValue(QString());
    try {
        // An empty entry stores an empty key, which the button then shows as not set.
        storeApiKey(role, key);
    } catch (const EAppError &e) {
        ShowErrorMessage(e.message(), this);
        return;
    }
    cancelListing(role); // it asked with the key just replaced
    UpdateApiKeyButtons();
}

void TfrmSettingsDialog::btnOcrCaFileClick() {
    caFileClick(Role::Ocr);
}
void TfrmSettingsDialog::btnTranslateCaFileClick() {
    caFileClick(Role::Translate);
}
void TfrmSettingsDialog::btnBlockCaFileClick() {
    caFileClick(Role::Block);
}

void TfrmSettingsDialog::caFileClick(Role role) {
    QLineEdit *edit = controls(role).caFile;
    QFileDialog box(this, onUseCaption(QStringLiteral("SettingsDialog.OpenDialog.CaFile.Title")));
    box.setAcceptMode(QFileDialog::AcceptOpen);
    box.setFileMode(QFileDialog::ExistingFile);
    box.setNameFilters(
        {QStringLiteral("%1 (*.pem *.crt *.cer)")
             .arg(onUseCaption(QStringLiteral("SettingsDialog.OpenDialog.CaFile.Filter"))),
         QStringLiteral("%1 (*)").arg(
             onUseCaption(QStringLiteral("SettingsDialog.OpenDialog.AllFiles")))});
    const QString current = edit->text();
    if (current.isEmpty()) {
        // A new choice starts in the home folder; otherwise it starts in the current file's folder
        // with that file selected.
        box.setDirectory(QDir::homePath());
    } else {
        const QFileInfo file(current);
        box.setDirectory(file.absolutePath());
        box.selectFile(file.fileName());
    }
    // Cancelling leaves the path as it was.
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty())
        return;
    // Stored with the platform's own separators, as a typed path would be.
    edit->setText(QDir::toNativeSeparators(box.selectedFiles().constFirst()));
}

void TfrmSettingsDialog::SetLocalServerPorts(const QList<quint16> &ports) {
    // Used from the next search on; an empty list turns the search off.
    FLocalServerPorts = ports;
}

bool TfrmSettingsDialog::IsFoundServer(const QComboBox *endpoint, int index) {
    // The mark set by markFoundServers. An index with no item gives an empty value, which reads as
    // false.
    return endpoint->itemData(index, kFoundRole).toBool();
}

void TfrmSettingsDialog::StartLocalServerSearch() {
    // Any search still running is let go first, so only one result is ever taken.
    StopLocalServerSearch();
    if (FLocalServerPorts.isEmpty())
        return;
    FServersStop = std::make_shared<std::atomic_bool>(false);
    FServersWatcher = new ServersWatcher(this);
    ServersWatcher *watcher = FServersWatcher;
    connect(watcher, &ServersWatcher::finished, this,
            [this, watcher] { localServerSearchFinished(watcher); });
    watcher->setFuture(
        QtConcurrent::run(&FServersPool, [ports = FLocalServerPorts, stop = FServersStop] {
            return TLocalServerFinder::Find(ports, *stop);
        }));
}

void TfrmSettingsDialog::StopLocalServerSearch() {
    // No search is running: no change.
    if (!FServersWatcher)
        return;
    FServersStop->store(true);
    // The watcher is not deleted here; localServerSearchFinished does that when its worker ends.
    FServersWatcher = nullptr; // its finished signal, still on its way, now finds a stranger
    FServersStop.reset();
}

void TfrmSettingsDialog::localServerSearchFinished(ServersWatcher *watcher) {
    watcher->deleteLater();
    // Cancelled or replaced by a later search: its result is dropped.
    if (watcher != FServersWatcher)
        return; // of an earlier showing
    FServersWatcher = nullptr;
    FServersStop.reset();
    const std::optional<QStringList> found = watcher->result();
    // No value from the finder: nothing is shown or emitted.
    if (!found)
        return;
    // The boxes are marked first, then the list is handed on to receivers of localServersListed.
    ShowLocalServers(*found);
    emit localServersListed(*found);
}

void TfrmSettingsDialog::ShowLocalServers(const QStringList &found) {
    // One hint, used as the tool tip of every found item in all three boxes.
    const QString hint = onUseCaption(QStringLiteral("SettingsDialog.Endpoint.Found.Hint"));
    for (QComboBox *endpoint : {ui->cmbOcrEndpoint, ui->cmbTranslateEndpoint, ui->cmbBlockEndpoint})
        markFoundServers(endpoint, found, hint);
}
