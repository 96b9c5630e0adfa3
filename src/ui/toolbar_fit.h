#pragma once

#include <QList>
#include <QObject>

#include <functional>

class QAction;
class QMenu;
class QToolBar;
class QToolButton;
class QWidget;

// Keeps a toolbar's commands in their places and, when the bar is too narrow for all of them,
// hides those of the lowest rank first (not simply the last ones, as the bar itself would), and
// offers what is hidden in a menu at the bar's end. The commands stay actions of the window,
// so their shortcuts keep working while hidden.
class TToolbarFit : public QObject {
    Q_OBJECT

public:
    // What the menu shows for a hidden command (its caption may be a design text).
    using TMenuText = std::function<QString(QAction *)>;

    // Every action of bar gets a button of its own; window keeps the actions for their keys.
    TToolbarFit(QToolBar *bar, QWidget *window, TMenuText menuText);

    // rank 0 stays longest; actions without a rank go first. A widget on the bar (a list)
    // shares the rank of the command it serves, and both go and come together.
    void SetRank(QAction *action, int rank);
    void SetRank(QWidget *widget, int rank);

    QToolButton *Button(QAction *action) const;
    QToolButton *MoreButton() const { return m_more; }
    // Whether the command's button (or the widget's) is on the bar now.
    bool IsShown(QAction *action) const;
    bool IsShown(QWidget *widget) const;

    // Lays the bar out again for its present width.
    void Fit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct TSlot {
        QAction *command = nullptr; // the window's action; nullptr for a widget or separator
        QAction *place = nullptr;   // the bar's action that holds the button, widget or line
        QWidget *widget = nullptr;
        int rank = -1;
        bool separator = false;
    };

    int widthOf(const QList<bool> &shown, bool withMore) const;
    void fillMenu();

    QToolBar *m_bar;
    TMenuText m_menuText;
    QList<TSlot> m_slots;
    QToolButton *m_more = nullptr;
    QAction *m_morePlace = nullptr;
    QMenu *m_menu = nullptr;
    bool m_fitting = false;
};
