#include "ui/history_form.h"

#include "base/app_error.h"
#include "history/history_store.h"
#include "i18n/language.h"
#include "i18n/window_captions.h"
#include "ui/message_dialogs.h"
#include "ui/plain_tool_tip.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

constexpr int kIdRole = Qt::UserRole;
constexpr int kPngRole = Qt::UserRole + 1; // a thumbnail not decoded yet
constexpr QSize kThumbnailSize(96, 72);
// Icons kept decoded: a few pages' worth, about 10 MB.
constexpr int kThumbnailCacheSize = 400;
// Thumbnails decoded between two events: a screenshot's takes about a millisecond, so a batch
// holds the interface thread for less than a frame.
constexpr int kThumbnailBatch = 8;

// The thumbnail fitted into the icon's box, centred, so that every line's text starts at the
// same place whatever the shape of its window; an empty box where there is no picture. Made
// at the screen's device pixel ratio: a box of device pixels scaled up on a scaled screen
// would blur the picture the user is to recognise.
QIcon thumbnailIcon(const QByteArray &png, qreal ratio) {
    const QSize device = (QSizeF(kThumbnailSize) * ratio).toSize();
    QPixmap box(device);
    box.fill(Qt::transparent);
    const QImage image = png.isEmpty() ? QImage() : QImage::fromData(png, "PNG");
    if (!image.isNull()) {
        const QImage scaled = image.scaled(device, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&box);
        painter.drawImage((device.width() - scaled.width()) / 2,
                          (device.height() - scaled.height()) / 2, scaled);
    }
    box.setDevicePixelRatio(ratio);
    return QIcon(box);
}

// Draws a line found by a search with the searched words in bold; other lines as usual.
class TFoundRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        const QStringList words = index.data(TfrmHistory::kSearchWordsRole).toStringList();
        if (words.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QWidget *widget = item.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        // Where the style puts the text, found while the item still has it.
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
        const QStringList lines = item.text.split(u'\n');
        item.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

        const QPalette::ColorGroup group =
            !(item.state & QStyle::State_Enabled) ? QPalette::Disabled
            : (item.state & QStyle::State_Active) ? QPalette::Normal
                                                  : QPalette::Inactive;
        const QColor colour = item.palette.color(group, (item.state & QStyle::State_Selected)
                                                            ? QPalette::HighlightedText
                                                            : QPalette::Text);
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect area = textRect.adjusted(margin, 0, -margin, 0);
        QFont bold = item.font;
        bold.setBold(true);
        // Measured as if all of it were bold, so that the bold words never run out of the row.
        const QFontMetrics boldMetrics(bold);
        const int lineHeight = QFontMetrics(item.font).lineSpacing();
        qreal y = area.top() + (area.height() - lineHeight * lines.size()) / 2.0;

        painter->save();
        painter->setPen(colour);
        painter->setClipRect(area);
        for (const QString &line : lines) {
            const QString shown = boldMetrics.elidedText(line, Qt::ElideRight, area.width());
            QTextLayout layout(shown, item.font, painter->device());
            QList<QTextLayout::FormatRange> formats;
            for (const THistoryMatch &match : HistoryMatches(shown, words)) {
                QTextLayout::FormatRange range;
                range.start = int(match.start);
                range.length = int(match.length);
                range.format.setFontWeight(QFont::Bold);
                formats.append(range);
            }
            layout.setFormats(formats);
            layout.beginLayout();
            QTextLine textLine = layout.createLine();
            if (textLine.isValid())
                textLine.setLineWidth(std::numeric_limits<int>::max() / 4);
            layout.endLayout();
            layout.draw(painter, QPointF(area.left(), y));
            y += lineHeight;
        }
        painter->restore();
    }
};

QString localTime(qint64 whenMs) {
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(whenMs).toLocalTime(),
                              QLocale::ShortFormat);
}

qint64 itemId(const QListWidgetItem *item) {
    return item->data(kIdRole).toLongLong();
}

} // namespace

TfrmHistory::TfrmHistory(QWidget *parent)
    : QWidget(parent, Qt::Window), m_thumbnails(kThumbnailCacheSize) {
    setObjectName(QStringLiteral("frmHistory"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    createControls();
    // The built-in texts until SetCaptions brings the user's language.
    SetCaptions(TLanguage());
    reload(0, false);
}

TfrmHistory::~TfrmHistory() = default;

void TfrmHistory::createControls() {
    setWindowTitle(QStringLiteral("履歴"));
    resize(960, 640);

    m_searchLabel = new QLabel(QStringLiteral("検索"), this);
    m_searchLabel->setObjectName(QStringLiteral("lblSearch"));
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("edtSearch"));
    m_search->setClearButtonEnabled(true);
    m_searchLabel->setBuddy(m_search);

    m_entries = new QListWidget(this);
    m_entries->setObjectName(QStringLiteral("lsbEntries"));
    m_entries->setItemDelegate(new TFoundRowDelegate(m_entries));
    m_entries->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_entries->setIconSize(kThumbnailSize);
    m_entries->setUniformItemSizes(true);
    m_entries->setWordWrap(false);
    m_entries->setTextElideMode(Qt::ElideRight);
    m_entries->setSpacing(2);

    // The note lies inside the list, not above it: a search that finds nothing must not move
    // the list the user is looking at.
    m_note = new QLabel(m_entries->viewport());
    m_note->setObjectName(QStringLiteral("lblNote"));
    m_note->setWordWrap(true);
    m_note->setTextFormat(Qt::PlainText); // a store's message may hold anything
    m_note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setAutoFillBackground(true);
    m_note->setBackgroundRole(QPalette::Base);
    m_note->setContentsMargins(8, 8, 8, 8);
    m_note->hide();
    m_entries->viewport()->installEventFilter(this);

    m_recognizedLabel = new QLabel(QStringLiteral("認識したテキスト"), this);
    m_recognizedLabel->setObjectName(QStringLiteral("lblRecognized"));
    m_recognized = new QPlainTextEdit(this);
    m_recognized->setObjectName(QStringLiteral("memRecognized"));
    m_recognized->setReadOnly(true);
    m_recognizedLabel->setBuddy(m_recognized);
    m_translationLabel = new QLabel(QStringLiteral("翻訳"), this);
    m_translationLabel->setObjectName(QStringLiteral("lblTranslation"));
    m_translation = new QPlainTextEdit(this);
    m_translation->setObjectName(QStringLiteral("memTranslation"));
    m_translation->setReadOnly(true);
    m_translationLabel->setBuddy(m_translation);

    m_copy = new QPushButton(QStringLiteral("コピー"), this);
    m_copy->setObjectName(QStringLiteral("btnCopy"));
    m_retranslate = new QPushButton(QStringLiteral("再翻訳"), this);
    m_retranslate->setObjectName(QStringLiteral("btnRetranslate"));
    m_delete = new QPushButton(QStringLiteral("削除"), this);
    m_delete->setObjectName(QStringLiteral("btnDelete"));
    m_clear = new QPushButton(QStringLiteral("すべて削除"), this);
    m_clear->setObjectName(QStringLiteral("btnClear"));
    // Enter in the list or the search box does nothing: no button is a default.
    for (QPushButton *button : {m_copy, m_retranslate, m_delete, m_clear})
        button->setAutoDefault(false);

    auto *searchRow = new QHBoxLayout;
    searchRow->addWidget(m_searchLabel);
    searchRow->addWidget(m_search, 1);

    auto *texts = new QWidget(this);
    auto *textsLayout = new QVBoxLayout(texts);
    textsLayout->setContentsMargins(0, 0, 0, 0);
    textsLayout->addWidget(m_recognizedLabel);
    textsLayout->addWidget(m_recognized, 1);
    textsLayout->addWidget(m_translationLabel);
    textsLayout->addWidget(m_translation, 1);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("splHistory"));
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(m_entries);
    splitter->addWidget(texts);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_copy);
    buttonRow->addWidget(m_retranslate);
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_delete);
    buttonRow->addWidget(m_clear);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(searchRow);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttonRow);

    m_thumbnailTimer = new QTimer(this);
    m_thumbnailTimer->setInterval(0);
    connect(m_thumbnailTimer, &QTimer::timeout, this, &TfrmHistory::decodeThumbnails);

    m_searchTimer = new QTimer(this);
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(kSearchDelayMs);
    connect(m_search, &QLineEdit::textChanged, this, &TfrmHistory::searchEdited);
    connect(m_searchTimer, &QTimer::timeout, this, [this] { reload(0, false); });

    connect(m_entries, &QListWidget::itemSelectionChanged, this, &TfrmHistory::choiceChanged);
    connect(m_entries, &QListWidget::currentItemChanged, this, &TfrmHistory::choiceChanged);
    connect(m_entries->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &TfrmHistory::scrolled);
    connect(m_entries->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this] { scrolled(m_entries->verticalScrollBar()->value()); });

    connect(m_copy, &QPushButton::clicked, this, &TfrmHistory::copyClick);
    connect(m_retranslate, &QPushButton::clicked, this, &TfrmHistory::retranslateClick);
    connect(m_delete, &QPushButton::clicked, this, &TfrmHistory::deleteClick);
    connect(m_clear, &QPushButton::clicked, this, &TfrmHistory::clearClick);

    // Delete belongs to the list alone: in the search box it deletes a character.
    new QShortcut(QKeySequence::Delete, m_entries, this, &TfrmHistory::deleteClick,
                  Qt::WidgetShortcut);
    new QShortcut(QKeySequence::Find, this, this, [this] {
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->selectAll();
    });
    new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);
}

void TfrmHistory::SetStore(THistoryStore *store) {
    m_store = store;
    // Ids are only unique within one file.
    m_thumbnails.clear();
    m_shown.reset();
    m_searchTimer->stop();
    reload(0, false);
}

void TfrmHistory::SetCaptions(const TLanguage &language) {
    ApplyWindowCaptions(this, u"History", language);
    m_confirmClear = language.GetCaption(QStringLiteral("History.Message.ConfirmClear"));
    m_noteUnavailable = language.GetCaption(QStringLiteral("History.Message.Unavailable"));
    m_noteEmpty = language.GetCaption(QStringLiteral("History.Message.Empty"));
    m_noteNoMatch = language.GetCaption(QStringLiteral("History.Message.NoMatch"));
    m_noteReadFailed = language.GetCaption(QStringLiteral("History.Message.ReadFailed"));
    m_pendingMark = language.GetCaption(QStringLiteral("History.Message.Pending"));
    showNote();
}

void TfrmHistory::Refresh() {
    m_searchTimer->stop();
    reload(m_entries->count(), true);
}

void TfrmHistory::searchEdited() {
    m_searchTimer->start();
}

bool TfrmHistory::storeUsable() const {
    return m_store && m_store->IsOpen();
}

void TfrmHistory::reload(int atLeast, bool keepScroll) {
    QSet<qint64> selected;
    for (const QListWidgetItem *item : m_entries->selectedItems())
        selected.insert(itemId(item));
    const qint64 current = m_entries->currentItem() ? itemId(m_entries->currentItem()) : 0;
    const int scroll = m_entries->verticalScrollBar()->value();

    m_loading = true;
    {
        const QSignalBlocker blocker(m_entries);
        m_entries->clear();
        m_thumbnailRow = 0;
        m_listedText = m_search->text();
        m_error.clear();
        m_exhausted = true;
        if (storeUsable())
            readPage(THistoryStore::kNoId, std::max(atLeast, kPageSize));
        for (int row = 0; row < m_entries->count(); ++row) {
            QListWidgetItem *item = m_entries->item(row);
            const qint64 id = itemId(item);
            if (id == current)
                m_entries->setCurrentItem(item, QItemSelectionModel::NoUpdate);
            if (selected.contains(id))
                item->setSelected(true);
        }
    }
    m_entries->verticalScrollBar()->setValue(keepScroll ? scroll : 0);
    m_loading = false;
    choiceChanged();
    showNote();
}

void TfrmHistory::loadMore() {
    if (m_loading || m_exhausted || !storeUsable() || m_entries->count() == 0)
        return;
    m_loading = true;
    readPage(itemId(m_entries->item(m_entries->count() - 1)), kPageSize);
    m_loading = false;
    showNote();
}

void TfrmHistory::readPage(qint64 beforeId, int limit) {
    QList<THistorySummary> page;
    try {
        page = m_listedText.trimmed().isEmpty() ? m_store->List(limit, beforeId)
                                                : m_store->Search(m_listedText, limit, beforeId);
    } catch (const EAppError &error) {
        m_error = error.message();
        m_exhausted = true;
        return;
    }
    m_exhausted = page.size() < limit;
    for (const THistorySummary &summary : std::as_const(page))
        addItem(summary);
}

bool TfrmHistory::DeletionPending(qint64 id) const {
    return id <= m_clearedUpTo || m_deleted.contains(id);
}

// Greyed, not to be chosen again, and marked: the user sees that it is not gone yet. Ids are
// never given again, so an id listed while it is pending is still in the file.
void TfrmHistory::markPending(QListWidgetItem *item) const {
    if (item->flags() == Qt::NoItemFlags)
        return;
    item->setSelected(false);
    item->setFlags(Qt::NoItemFlags);
    QStringList lines = item->text().split(u'\n');
    if (lines.size() == 3)
        lines[2] = QStringLiteral("(%1)   ").arg(m_pendingMark) + lines[2];
    item->setText(lines.join(u'\n'));
}

void TfrmHistory::MarkDeletionsPending(const QList<qint64> &ids, bool clear) {
    m_deleted.unite(QSet<qint64>(ids.cbegin(), ids.cend()));
    if (clear)
        clearedUpToNewest();
    reload(m_entries->count(), true);
}

void TfrmHistory::clearedUpToNewest() {
    // Everything there is now goes: the newest id at this moment bounds what is pending until
    // the writer has cleared the file.
    if (!storeUsable())
        return;
    try {
        const QList<THistorySummary> newest = m_store->List(1);
        if (!newest.isEmpty())
            m_clearedUpTo = std::max(m_clearedUpTo, newest.first().id);
    } catch (const EAppError &) {
        // Not knowing the newest id only means the list shows the old entries as they are
        // until the writer reports the history cleared.
    }
}

void TfrmHistory::addItem(const THistorySummary &summary) {
    // Decoding a page of thumbnails takes longer than reading the page: the list is shown at
    // once with empty boxes, filled a few at a time while the user can already work.
    static const QIcon blank = thumbnailIcon(QByteArray(), 1.0);
    thumbnailRatio();
    const QIcon *cached = m_thumbnails.object(summary.id);

    const QString when = localTime(summary.whenMs);
    // Every line is three lines high (the list lays them out alike): a title that breaks
    // lines would push its own out of sight.
    QString title = summary.windowTitle;
    title.replace(u'\r', u' ').replace(u'\n', u' ');
    const QString third = title.isEmpty() ? when : when + QStringLiteral("   ") + title;
    auto *item = new QListWidgetItem(cached ? *cached : blank, summary.recognizedFirstLine + u'\n' +
                                                                   summary.translationFirstLine +
                                                                   u'\n' + third);
    item->setData(kIdRole, summary.id);
    const QStringList words = HistorySearchWords(m_listedText);
    if (!words.isEmpty())
        item->setData(kSearchWordsRole, words);
    if (!cached && !summary.thumbnailPng.isEmpty()) {
        item->setData(kPngRole, summary.thumbnailPng);
        if (!m_thumbnailTimer->isActive())
            m_thumbnailTimer->start();
    }
    item->setToolTip(PlainToolTip(summary.windowTitle));
    m_entries->addItem(item);
    if (DeletionPending(summary.id))
        markPending(item);
}

qreal TfrmHistory::thumbnailRatio() {
    // Decoded at another ratio (the window went to another screen): decoded again.
    const qreal ratio = m_entries->devicePixelRatioF();
    if (ratio != m_thumbnailRatio) {
        m_thumbnails.clear();
        m_thumbnailRatio = ratio;
    }
    return ratio;
}

void TfrmHistory::decodeThumbnails() {
    const qreal ratio = thumbnailRatio();
    int decoded = 0;
    for (; m_thumbnailRow < m_entries->count() && decoded < kThumbnailBatch; ++m_thumbnailRow) {
        QListWidgetItem *item = m_entries->item(m_thumbnailRow);
        const QByteArray png = item->data(kPngRole).toByteArray();
        if (png.isEmpty())
            continue;
        const QIcon icon = thumbnailIcon(png, ratio);
        m_thumbnails.insert(itemId(item), new QIcon(icon));
        item->setIcon(icon);
        item->setData(kPngRole, QVariant());
        ++decoded;
    }
    if (m_thumbnailRow >= m_entries->count())
        m_thumbnailTimer->stop();
}

bool TfrmHistory::ThumbnailsPending() const {
    return m_thumbnailTimer->isActive();
}

void TfrmHistory::scrolled(int value) {
    const QScrollBar *bar = m_entries->verticalScrollBar();
    // Within a screenful of the end: the next page comes before the user reaches it.
    if (value >= bar->maximum() - bar->pageStep())
        loadMore();
}

QListWidgetItem *TfrmHistory::chosenItem() const {
    QListWidgetItem *current = m_entries->currentItem();
    if (current && current->isSelected())
        return current;
    const QList<QListWidgetItem *> selected = m_entries->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void TfrmHistory::choiceChanged() {
    if (m_loading)
        return;
    const QListWidgetItem *chosen = chosenItem();
    if (!chosen) {
        m_shown.reset();
    } else if (!m_shown || m_shown->id != itemId(chosen)) {
        // Entries never change once stored, so one that is shown need not be read again.
        try {
            m_shown = m_store ? m_store->Entry(itemId(chosen)) : std::nullopt;
        } catch (const EAppError &error) {
            m_shown.reset();
            m_error = error.message();
            showNote();
        }
    }
    m_recognized->setPlainText(m_shown ? m_shown->recognizedText : QString());
    m_translation->setPlainText(m_shown ? m_shown->translation : QString());
    updateButtons();
}

void TfrmHistory::updateButtons() {
    m_copy->setEnabled(m_shown.has_value());
    m_retranslate->setEnabled(m_shown && !m_shown->recognizedText.trimmed().isEmpty());
    m_delete->setEnabled(!m_entries->selectedItems().isEmpty());
    // A search that finds nothing leaves the rest of the history there to clear.
    m_clear->setEnabled(storeUsable() && (m_entries->count() > 0 || !m_listedText.isEmpty()));
}

void TfrmHistory::showNote() {
    QString note;
    if (!m_error.isEmpty())
        note = m_noteReadFailed + u'\n' + m_error;
    else if (!storeUsable())
        note = m_noteUnavailable;
    else if (m_entries->count() == 0)
        note = m_listedText.trimmed().isEmpty() ? m_noteEmpty : m_noteNoMatch;
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
    placeNote();
    updateButtons();
}

// Across the top of an empty list; at its foot when there are entries to keep in sight.
void TfrmHistory::placeNote() {
    const QRect area = m_entries->viewport()->rect();
    const int height = std::min(m_note->heightForWidth(area.width()), area.height());
    const int top = m_entries->count() == 0 ? 0 : area.height() - height;
    m_note->setGeometry(0, top, area.width(), height);
}

bool TfrmHistory::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_entries->viewport() && event->type() == QEvent::Resize)
        placeNote();
    return QWidget::eventFilter(watched, event);
}

void TfrmHistory::showEvent(QShowEvent *event) {
    // Over the main window the first time, not where the window manager puts a new window
    // (often over the target); after that where the user left it.
    if (!event->spontaneous() && !m_placed && parentWidget()) {
        m_placed = true;
        PlaceCentredOver(this, parentWidget()->window());
    }
    QWidget::showEvent(event);
}

void TfrmHistory::copyClick() {
    if (!m_shown)
        return;
    QString text = m_shown->recognizedText;
    if (!m_shown->translation.isEmpty())
        text += QStringLiteral("\n\n") + m_shown->translation;
    QGuiApplication::clipboard()->setText(text);
}

void TfrmHistory::retranslateClick() {
    if (m_shown && !m_shown->recognizedText.trimmed().isEmpty())
        emit retranslateRequested(m_shown->recognizedText);
}

void TfrmHistory::deleteClick() {
    QList<qint64> ids;
    int firstRow = -1;
    for (int row = m_entries->count() - 1; row >= 0; --row) {
        QListWidgetItem *item = m_entries->item(row);
        if (!item->isSelected())
            continue;
        ids.prepend(itemId(item));
        firstRow = row;
    }
    if (ids.isEmpty())
        return;

    m_deleted.unite(QSet<qint64>(ids.cbegin(), ids.cend()));
    m_loading = true;
    {
        const QSignalBlocker blocker(m_entries);
        for (int row = firstRow; row < m_entries->count(); ++row) {
            if (DeletionPending(itemId(m_entries->item(row))))
                markPending(m_entries->item(row));
        }
        // The first line below that is not going is chosen next, as in a file list.
        m_entries->clearSelection();
        for (int row = firstRow; row < m_entries->count(); ++row) {
            if (m_entries->item(row)->flags() != Qt::NoItemFlags) {
                m_entries->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
                break;
            }
        }
    }
    m_loading = false;
    emit deleteRequested(ids);
    choiceChanged();
    showNote();
}

void TfrmHistory::clearClick() {
    if (!storeUsable())
        return;
    // Enter must not clear the whole history: No is the default.
    if (ShowConfirmationMessage(m_confirmClear, this, QMessageBox::No) != QMessageBox::Yes)
        return;
    clearedUpToNewest();
    m_loading = true;
    {
        const QSignalBlocker blocker(m_entries);
        for (int row = 0; row < m_entries->count(); ++row) {
            if (DeletionPending(itemId(m_entries->item(row))))
                markPending(m_entries->item(row));
        }
    }
    m_loading = false;
    emit clearRequested();
    choiceChanged();
    showNote();
}

QLineEdit *TfrmHistory::edtSearch() const {
    return m_search;
}

QListWidget *TfrmHistory::lsbEntries() const {
    return m_entries;
}

QPlainTextEdit *TfrmHistory::memRecognized() const {
    return m_recognized;
}

QPlainTextEdit *TfrmHistory::memTranslation() const {
    return m_translation;
}

QPushButton *TfrmHistory::btnCopy() const {
    return m_copy;
}

QPushButton *TfrmHistory::btnRetranslate() const {
    return m_retranslate;
}

QPushButton *TfrmHistory::btnDelete() const {
    return m_delete;
}

QPushButton *TfrmHistory::btnClear() const {
    return m_clear;
}

QLabel *TfrmHistory::lblNote() const {
    return m_note;
}
