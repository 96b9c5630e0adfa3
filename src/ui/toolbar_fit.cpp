/*
 * Gives each plain action of a toolbar a button of its own, so that entries can be hidden one by
 * one, and chooses which entries show at the bar's width. The constructor records every bar entry
 * in m_slots in bar order and adds a hidden "more" button at the end. SetRank sets priorities. Fit
 * runs through the event filter on each resize or show of the bar: it measures with widthOf,
 * decides per rank group and then sets the visibility of the bar's actions, merging separators.
 * fillMenu rebuilds the overflow menu each time it opens, from the commands whose places are
 * hidden.
 */
#include "ui/toolbar_fit.h"

#include "ui/symbol_icons.h"

#include <QEvent>
#include <QLayout>
#include <QMenu>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include <algorithm>
#include <numeric>

namespace {

// The icon size follows the bar later through iconSizeChanged; the button style is copied only
// once, here.
QToolButton *newButton(QToolBar *bar) {
    // As the bar makes its own buttons.
    auto *button = new QToolButton(bar);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(bar->iconSize());
    button->setToolButtonStyle(bar->toolButtonStyle());
    QObject::connect(bar, &QToolBar::iconSizeChanged, button, &QToolButton::setIconSize);
    return button;
}

} // namespace

TToolbarFit::TToolbarFit(QToolBar *bar, QWidget *window, TMenuText menuText)
    : QObject(bar), m_bar(bar), m_menuText(std::move(menuText)) {
    const QList<QAction *> actions = bar->actions();
    // actions() lists entries left to right, so m_slots indices follow bar order, which widthOf
    // and the separator pass in Fit rely on.
    for (QAction *action : actions) {
        TSlot slot;
        if (action->isSeparator()) {
            slot.place = action;
            slot.separator = true;
        } else if (auto *widgetAction = qobject_cast<QWidgetAction *>(action)) {
            slot.place = widgetAction;
            slot.widget = bar->widgetForAction(widgetAction);
        } else {
            // The bar shows a button in the action's place; the action itself stays the
            // window's, visible and with its shortcut, whether its button is shown or not.
            QToolButton *button = newButton(bar);
            button->setObjectName(action->objectName() + QStringLiteral("Button"));
            button->setDefaultAction(action);
            slot.command = action;
            slot.widget = button;
            // The widget is inserted before the action and only then is the action removed, so the
            // button takes the action's exact position.
            slot.place = bar->insertWidget(action, button);
            bar->removeAction(action);
            // Without this the action would belong to no widget once removed from the bar, and its
            // shortcut would stop working.
            window->addAction(action);
        }
        m_slots.append(slot);
    }
    // Parented to the bar and filled only in fillMenu, just before it opens.
    m_menu = new QMenu(bar);
    m_menu->setObjectName(bar->objectName() + QStringLiteral("More"));
    connect(m_menu, &QMenu::aboutToShow, this, &TToolbarFit::fillMenu);
    m_more = newButton(bar);
    m_more->setObjectName(bar->objectName() + QStringLiteral("MoreButton"));
    m_more->setIcon(SymbolIcon(QStringLiteral("more")));
    m_more->setPopupMode(QToolButton::InstantPopup);
    m_more->setMenu(m_menu);
    // Added after all slots, so it always sits right of them; Fit shows it only when not
    // everything fits.
    m_morePlace = bar->addWidget(m_more);
    m_morePlace->setVisible(false);
    bar->installEventFilter(this);
}

// Matches only commands; an action not on the bar is ignored. A new rank takes effect at the next
// Fit.
void TToolbarFit::SetRank(QAction *action, int rank) {
    for (TSlot &slot : m_slots) {
        if (slot.command == action)
            slot.rank = rank;
    }
}

// Skips command slots, so passing a command's own button changes nothing; the action overload
// ranks those.
void TToolbarFit::SetRank(QWidget *widget, int rank) {
    for (TSlot &slot : m_slots) {
        if (!slot.command && slot.widget == widget)
            slot.rank = rank;
    }
}

// nullptr for actions that are not commands of this bar.
QToolButton *TToolbarFit::Button(QAction *action) const {
    for (const TSlot &slot : m_slots) {
        if (slot.command == action)
            return qobject_cast<QToolButton *>(slot.widget);
    }
    return nullptr;
}

// Reads the bar action's visibility as Fit last set it, not whether the bar itself is on screen.
bool TToolbarFit::IsShown(QAction *action) const {
    for (const TSlot &slot : m_slots) {
        if (slot.command == action)
            return slot.place->isVisible();
    }
    return false;
}

// Unlike SetRank(QWidget *), this also matches command buttons.
bool TToolbarFit::IsShown(QWidget *widget) const {
    for (const TSlot &slot : m_slots) {
        if (slot.widget == widget)
            return slot.place->isVisible();
    }
    return false;
}

// Totals the shown widgets, one separator extent where a separator falls between shown commands,
// and the more button if asked, plus spacing between items. Two 24-pixel buttons with a separator
// of extent 6 between them and spacing 2: 24 + 6 + 24 + 2 × 2 = 58. Leading and trailing
// separators are never counted, and several in a row count once.
int TToolbarFit::widthOf(const QList<bool> &shown, bool withMore) const {
    QStyle *style = m_bar->style();
    const int spacing = m_bar->layout() ? m_bar->layout()->spacing() : 0;
    const int separator = style->pixelMetric(QStyle::PM_ToolBarSeparatorExtent, nullptr, m_bar);
    int width = 0;
    int items = 0;
    bool before = false;      // a command is shown left of here
    bool lineWaiting = false; // a separator is due before the next shown command
    for (qsizetype i = 0; i < m_slots.size(); ++i) {
        const TSlot &slot = m_slots[i];
        if (slot.separator) {
            lineWaiting = before;
            continue;
        }
        if (!shown[i])
            continue;
        if (lineWaiting) {
            width += separator;
            ++items;
            lineWaiting = false;
        }
        // As the bar's layout sizes it: a list of fixed width is wider than it hints.
        width += slot.widget->sizeHint()
                     .expandedTo(slot.widget->minimumSize())
                     .boundedTo(slot.widget->maximumSize())
                     .width();
        ++items;
        before = true;
    }
    if (withMore) {
        width += m_more->sizeHint().width();
        ++items;
    }
    return width + spacing * std::max(0, items - 1);
}

void TToolbarFit::Fit() {
    // Changing visibility below can resize or show the bar, which would call Fit again through the
    // event filter.
    if (m_fitting)
        return;
    m_fitting = true;
    const int frame = m_bar->style()->pixelMetric(QStyle::PM_ToolBarFrameWidth, nullptr, m_bar) +
                      m_bar->style()->pixelMetric(QStyle::PM_ToolBarItemMargin, nullptr, m_bar);
    const QMargins margins = m_bar->contentsMargins();
    const QMargins inner = m_bar->layout() ? m_bar->layout()->contentsMargins() : QMargins();
    // Usable width: the bar width minus its contents margins and the larger of the style's frame
    // and item margin on both sides or the layout's own margins.
    const int room = m_bar->width() - margins.left() - margins.right() -
                     qMax(2 * frame, inner.left() + inner.right());

    // Highest rank first; within a rank, from the left.
    QList<qsizetype> order(m_slots.size());
    std::iota(order.begin(), order.end(), 0);
    // Unranked slots (rank < 0) sort after every ranked one; stable_sort keeps left-to-right order
    // within a rank.
    std::stable_sort(order.begin(), order.end(), [this](qsizetype a, qsizetype b) {
        const int rankA = m_slots[a].rank < 0 ? INT_MAX : m_slots[a].rank;
        const int rankB = m_slots[b].rank < 0 ? INT_MAX : m_slots[b].rank;
        return rankA < rankB;
    });
    QList<bool> shown(m_slots.size(), false);
    QList<bool> all(m_slots.size(), true);
    // Measured without the more button: if everything fits, the button stays hidden.
    const bool everything = widthOf(all, false) <= room;
    if (everything) {
        shown = all;
    } else {
        // Slots of one rank (a list and its command) come and go together.
        for (qsizetype first = 0; first < order.size();) {
            qsizetype end = first + 1;
            while (end < order.size() && m_slots[order[end]].rank == m_slots[order[first]].rank &&
                   m_slots[order[first]].rank >= 0)
                ++end;
            for (qsizetype k = first; k < end; ++k)
                shown[order[k]] = !m_slots[order[k]].separator;
            if (widthOf(shown, true) > room) {
                for (qsizetype k = first; k < end; ++k)
                    shown[order[k]] = false;
            }
            first = end;
        }
    }
    // A separator stands only between two shown groups, once.
    bool before = false;
    QAction *line = nullptr;
    for (qsizetype i = 0; i < m_slots.size(); ++i) {
        TSlot &slot = m_slots[i];
        if (slot.separator) {
            slot.place->setVisible(false);
            if (before && !line)
                line = slot.place;
            continue;
        }
        slot.place->setVisible(shown[i]);
        if (shown[i]) {
            if (line)
                line->setVisible(true);
            line = nullptr;
            before = true;
        }
    }
    // The more button shows exactly when something had to be dropped, even if every command
    // happens to be visible.
    m_morePlace->setVisible(!everything);
    m_fitting = false;
}

void TToolbarFit::fillMenu() {
    // Rebuilt on each opening, so the entries' enabled and checked states match the commands at
    // that moment.
    m_menu->clear();
    for (const TSlot &slot : m_slots) {
        // Only hidden commands appear; widgets and separators never do.
        if (!slot.command || slot.place->isVisible())
            continue;
        QAction *command = slot.command;
        QAction *entry = m_menu->addAction(command->icon(), m_menuText(command));
        entry->setEnabled(command->isEnabled());
        entry->setCheckable(command->isCheckable());
        entry->setChecked(command->isChecked());
        // The entries are copies, so a click triggers the real command. With command as the
        // context, the connection ends if the command is destroyed.
        connect(entry, &QAction::triggered, command, [command] { command->trigger(); });
    }
}

bool TToolbarFit::eventFilter(QObject *watched, QEvent *event) {
    // Fit runs on every resize and show of the bar; the event is passed on, not consumed.
    if (watched == m_bar && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        Fit();
    return QObject::eventFilter(watched, event);
}
