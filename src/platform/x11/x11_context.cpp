/*
 * Holds one XCB connection, the root window of its screen and the atoms the X11 backend uses. The
 * connection is either Qt's, which is borrowed, or a new one, which is owned and closed on
 * destruction. The atoms are interned once, in the constructor. requestProperty() only sends a
 * request and returns its sequence number, and takeProperty() waits for the reply. Callers can
 * thus send many requests before waiting for any, while property() does both at once. windowList()
 * and cardinal() decode 32-bit property data.
 */
#include "platform/x11/x11_context.h"

#include "platform/platform_log.h"
#include "platform/x11/x11_reply.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstring>

namespace {

// Read by the same index i as m_atoms in the constructor, so this order is the order of the atom
// indices.
constexpr std::array<const char *, X11Context::AtomCount> kAtomNames = {
    "WM_STATE",
    "WM_CLASS",
    "WM_NAME",
    "WM_TRANSIENT_FOR",
    "UTF8_STRING",
    "COMPOUND_TEXT",
    "_NET_CLIENT_LIST",
    "_NET_CLIENT_LIST_STACKING",
    "_NET_CURRENT_DESKTOP",
    "_NET_WM_DESKTOP",
    "_NET_WM_NAME",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_ACTIVE_WINDOW",
};

int screenNumberOfDisplay() {
    char *host = nullptr;
    int display = 0;
    int screen = 0;
    // Parses the DISPLAY variable to find which screen it names, for example ":0.1" gives screen
    // 1. The result is 0 when DISPLAY cannot be parsed.
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0)
        return 0;
    // xcb_parse_display allocates host, and the caller must free it.
    std::free(host);
    return screen;
}

} // namespace

std::shared_ptr<X11Context> X11Context::fromQt() {
    if (qGuiApp == nullptr)
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // With no X11 application, for example under Wayland, no context is made.
    if (x11 == nullptr || x11->connection() == nullptr)
        return nullptr;
    // false: the connection is Qt's, so this context never disconnects it.
    return std::make_shared<X11Context>(x11->connection(), screenNumberOfDisplay(), false);
}

std::shared_ptr<X11Context> X11Context::connectToDisplay() {
    int screen = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(connection) != 0) {
        // xcb_connect() returns a connection object even on failure, and that object still has to
        // be freed.
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::make_shared<X11Context>(connection, screen, true);
}

X11Context::X11Context(xcb_connection_t *connection, int screenNumber, bool ownsConnection)
    : m_connection(connection), m_ownsConnection(ownsConnection) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps to the requested screen, stopping at the last screen when the number is too large.
    for (int i = 0; i < screenNumber && it.rem > 1; ++i)
        xcb_screen_next(&it);
    m_root = it.data->root;

    std::array<xcb_intern_atom_cookie_t, AtomCount> cookies{};
    // All requests are sent before any reply is awaited, so the round trips overlap instead of
    // costing one each.
    for (int i = 0; i < AtomCount; ++i)
        cookies[i] = xcb_intern_atom(connection, 0, std::strlen(kAtomNames[i]), kAtomNames[i]);
    for (int i = 0; i < AtomCount; ++i) {
        XcbPtr<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection, cookies[i], nullptr));
        // A name that could not be interned is stored as XCB_ATOM_NONE.
        m_atoms[i] = reply ? reply->atom : quint32(XCB_ATOM_NONE);
    }
}

X11Context::~X11Context() {
    if (m_ownsConnection)
        xcb_disconnect(m_connection);
}

bool X11Context::isUsable() const {
    if (m_ownsConnection)
        return xcb_connection_has_error(m_connection) == 0;
    // A borrowed connection also needs a live Qt application, because the connection belongs to
    // Qt.
    return QCoreApplication::instance() != nullptr && xcb_connection_has_error(m_connection) == 0;
}

unsigned int X11Context::requestProperty(quint32 window, quint32 property, quint32 maxBytes) const {
    // The length is counted in 32-bit units, rounded up: 5 bytes ask for 2 units.
    const quint32 longs = (maxBytes + 3) / 4;
    return xcb_get_property(m_connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, longs)
        .sequence;
}

std::optional<X11Context::Property> X11Context::takeProperty(unsigned int request) const {
    // Rebuilds the cookie from the sequence number that requestProperty() returned.
    const xcb_get_property_cookie_t cookie{request};
    xcb_generic_error_t *error = nullptr;
    XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_connection, cookie, &error));
    // Owns any error, so it is freed on every return.
    XcbPtr<xcb_generic_error_t> errorOwner(error);
    // A missing property comes back with type NONE and is treated the same as a failed request.
    if (!reply || reply->type == XCB_ATOM_NONE)
        return std::nullopt;
    Property result;
    result.type = reply->type;
    result.format = reply->format;
    // The data is limited to the rounded maxBytes that was requested, and the rest is not fetched.
    result.data = QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
    return result;
}

std::optional<X11Context::Property> X11Context::property(quint32 window, quint32 property,
                                                         quint32 maxBytes) const {
    return takeProperty(requestProperty(window, property, maxBytes));
}

quint32 X11Context::topLevelAncestor(quint32 window) const {
    // Window managers nest clients a level or two deep; a bound keeps a broken tree finite.
    for (int depth = 0; depth < 64; ++depth) {
        XcbPtr<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
        if (!tree)
            return 0;
        // Only a start at the root itself gets here, and the root has no top-level ancestor.
        if (window == m_root)
            return 0;
        // The ancestor just below the root is returned, so a client that was reparented into a
        // frame yields the frame.
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            return window;
        window = tree->parent;
    }
    // Reaching 64 levels without meeting the root counts as not found.
    return 0;
}

QList<quint32> X11Context::windowList(const Property &property) {
    QList<quint32> windows;
    // Window lists hold 32-bit items, and any other format reads as an empty list.
    if (property.format != 32)
        return windows;
    // Trailing bytes short of a whole item are ignored: 10 bytes give 2 windows.
    const qsizetype count = property.data.size() / 4;
    if (count == 0)
        return windows; // an empty list has no storage to copy into
    windows.resize(count);
    std::memcpy(windows.data(), property.data.constData(), std::size_t(count) * 4);
    return windows;
}

std::optional<quint32> X11Context::cardinal(const std::optional<Property> &property) {
    // Reads only the first 32-bit item. A missing, short or differently formatted property gives
    // nothing.
    if (!property || property->format != 32 || property->data.size() < 4)
        return std::nullopt;
    quint32 value = 0;
    std::memcpy(&value, property->data.constData(), 4);
    return value;
}
