#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

struct xcb_connection_t;

// What a user sees of the desktop, read from the X server: the managed windows with their
// titles and places, and the pointer driven through XTest.
class DesktopProbe {
public:
    DesktopProbe();
    ~DesktopProbe();
    DesktopProbe(const DesktopProbe &) = delete;
    DesktopProbe &operator=(const DesktopProbe &) = delete;

    struct Window {
        quint32 id = 0;
        QString title;
        QRect frame; // outer rectangle on the screen
    };
    QList<Window> windows() const; // _NET_CLIENT_LIST, oldest first
    // The newest managed window whose title is exactly this one; id 0 when none.
    Window window(const QString &title) const;

    void click(QPoint screenPoint, int button = 1);
    // Asks the window manager to close the window, as its title bar's close button does.
    void close(quint32 window);
    // Asks for a new client size, as dragging the window's border does.
    void resize(quint32 window, QSize size);
    // The window's pixels as the screen shows them (24-bit depth assumed).
    QImage grab(quint32 window) const;
    // What the screen shows inside rect (root coordinates).
    QImage grabScreen(const QRect &rect) const;
    // Shown windows the window manager does not manage (override-redirect children of the
    // root) whose WM_CLASS names this instance or class, with their places.
    QList<QRect> unmanagedWindows(const QString &className) const;

private:
    quint32 atom(const char *name) const;
    QString title(quint32 window) const;
    QRect frame(quint32 window) const;

    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
};
