#pragma once

#include <QByteArray>
#include <QList>

#include <array>
#include <memory>
#include <optional>

struct xcb_connection_t;

// The X11 connection the backend works on, with its screen's root, the atoms it needs and a
// few property helpers. Shared by the window system, capture and hotkeys.
class X11Context {
public:
    enum Atom {
        WM_STATE,
        WM_CLASS,
        WM_NAME,
        WM_TRANSIENT_FOR,
        UTF8_STRING,
        COMPOUND_TEXT,
        NET_CLIENT_LIST,
        NET_CLIENT_LIST_STACKING,
        NET_CURRENT_DESKTOP,
        NET_WM_DESKTOP,
        NET_WM_NAME,
        NET_WM_STATE,
        NET_WM_STATE_HIDDEN,
        NET_ACTIVE_WINDOW,
        AtomCount
    };

    struct Property {
        quint32 type = 0;
        int format = 0;
        QByteArray data;
    };

    // Qt's own connection, so that grabs deliver their events into Qt's event stream;
    // nullptr unless the application runs on Qt's xcb platform.
    static std::shared_ptr<X11Context> fromQt();
    // A connection of our own to $DISPLAY; nullptr when the display cannot be reached.
    static std::shared_ptr<X11Context> connectToDisplay();

    X11Context(xcb_connection_t *connection, int screenNumber, bool ownsConnection);
    ~X11Context();
    X11Context(const X11Context &) = delete;
    X11Context &operator=(const X11Context &) = delete;

    // Qt's connection dies with the QGuiApplication; nothing may be sent after that.
    bool isUsable() const;

    xcb_connection_t *connection() const { return m_connection; }
    quint32 root() const { return m_root; }
    quint32 atom(Atom atom) const { return m_atoms[atom]; }

    // Pipelined property reads: request several, then take them in any order. At most
    // maxBytes of the value are read.
    unsigned int requestProperty(quint32 window, quint32 property, quint32 maxBytes) const;
    std::optional<Property> takeProperty(unsigned int request) const;
    std::optional<Property> property(quint32 window, quint32 property, quint32 maxBytes) const;

    // The window's ancestor whose parent is the root (the window manager's frame, or the
    // window itself when it is not reparented); 0 when the window is gone.
    quint32 topLevelAncestor(quint32 window) const;

    static QList<quint32> windowList(const Property &property);
    static std::optional<quint32> cardinal(const std::optional<Property> &property);

private:
    xcb_connection_t *m_connection = nullptr;
    bool m_ownsConnection = false;
    quint32 m_root = 0;
    std::array<quint32, AtomCount> m_atoms{};
};
