#pragma once

#include <QList>
#include <QString>
#include <QWindow>

class WindowSystem;

// One top-level window as the window list shows it.
struct TWindow {
    QString ClassName; // recorded, never shown
    WId Handle = 0;
    QString Title;
};

// The desktop's top-level windows a user can choose, from the top of the stacking order down.
class TWindowInfo {
public:
    // Without a window system the list stays empty.
    explicit TWindowInfo(WindowSystem *windows);

    QList<TWindow> &Items() { return FItems; }
    const QList<TWindow> &Items() const { return FItems; }

    // Empties the list and fills it afresh: visible, not minimised, on the current desktop,
    // not owned by another window, titled.
    void Refresh();

private:
    WindowSystem *m_windows;
    QList<TWindow> FItems;
};
