#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QProcess;
struct xcb_connection_t;

// Another X11 client beside the code under test: it starts test windows (separate processes
// running x11_test_window), reads what the window manager did with them, grabs keys and types
// through XTest. All waits are bounded.
class X11TestClient {
public:
    X11TestClient();
    ~X11TestClient();
    X11TestClient(const X11TestClient &) = delete;
    X11TestClient &operator=(const X11TestClient &) = delete;

    bool isConnected() const;
    bool windowManagerReady() const;
    // What every X11 test case needs first: the display answers and its window manager manages
    // the screen (waited for, bounded, with events running). Says which is missing when not.
    bool waitUntilReady() const;

    // Starts a test window and waits until the window manager manages it; 0 on failure.
    quint32 openWindow(const QStringList &arguments);
    // Kills the window's process and waits until the window is gone.
    bool closeWindow(quint32 window);
    void closeAll();

    QList<quint32> clientList() const; // _NET_CLIENT_LIST
    quint32 activeWindow() const;      // _NET_ACTIVE_WINDOW
    std::optional<quint32> wmState(quint32 window) const;
    std::optional<quint32> desktopOf(quint32 window) const; // the root: the current desktop
    bool isViewable(quint32 window) const;
    bool exists(quint32 window) const;
    QString wmClassName(quint32 window) const;
    quint32 frameOf(quint32 window) const;
    QRect geometryOnRoot(quint32 window) const; // outer rectangle in root coordinates
    QPoint offsetIn(quint32 window, quint32 ancestor) const;
    void activate(quint32 window);
    // Asks for a new place and size of the client, as the application itself would.
    void configure(quint32 window, const QRect &rect);
    // Minimises the window as its title bar's button does (ICCCM WM_CHANGE_STATE).
    void iconify(quint32 window);
    // Switches the desktop the screen shows, as a pager does.
    void setCurrentDesktop(quint32 desktop);
    // The root's children from the bottom of the stacking order to the top.
    QList<quint32> stackingOrder() const;
    // Lines the window's program printed since the last call (see --record-input).
    QStringList takeOutput(quint32 window);
    // A line for the window's program: what it shows changes (see x11_test_window).
    void send(quint32 window, const QString &line);

    // A passive grab on the root of this connection; false on BadAccess.
    bool grabKey(quint32 keysym, quint16 modifiers);
    void ungrabKey(quint32 keysym, quint16 modifiers);
    // Presses the modifier keys (by keysym), taps the key, releases in reverse order.
    void typeCombination(const QList<quint32> &modifierKeysyms, quint32 keysym);
    void tapKey(quint32 keysym);
    // One key down or up, for combinations held while their effect is checked.
    void pressKey(quint32 keysym);
    void releaseKey(quint32 keysym);
    quint16 modifierState() const; // of the core pointer query
    void sync() const;

    // The pointer through XTest, in root (device pixel) coordinates.
    void movePointer(QPoint rootPoint);
    void pressButton(int button);
    void releaseButton(int button);

    // What the screen shows inside rect (root coordinates), 24-bit depth assumed; null on
    // failure.
    QImage grabScreen(const QRect &rect) const;

    // The server's time now, from a property change on a window of this client; 0 on failure.
    quint32 serverTime();
    // The window's _NET_WM_USER_TIME, read where EWMH says: on its _NET_WM_USER_TIME_WINDOW
    // when it names one. Nothing when the window has none.
    std::optional<quint32> userTime(quint32 window) const;

private:
    quint32 atom(const char *name) const;
    void askWindowManager(quint32 window, const char *type, quint32 value);
    quint8 keycode(quint32 keysym) const;
    void fakeKey(quint8 keycode, bool press);

    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    quint32 m_timeWindow = 0; // created by serverTime()
    struct Child {
        quint32 window = 0;
        QProcess *process = nullptr;
    };
    QList<Child> m_children;
};
