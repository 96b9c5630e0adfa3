/*
 * Lists and inspects other applications' top-level windows and acts on them for the WindowSystem
 * interface. clientsFromTop() returns client windows topmost first, from _NET_CLIENT_LIST_STACKING
 * or, without it, by searching each root child for its WM_STATE window. facts() sends every
 * attribute and property request for a list of windows before reading any reply and turns the
 * replies into one Facts per window, which topLevelWindows, findWindow, isMinimized and
 * activateWindow filter or act on. frameRect, setWindowClass and setWindowShape issue their own
 * requests. Every public method first checks that the context is usable and otherwise returns an
 * empty, zero or false result.
 */
#include "platform/x11/x11_window_system.h"

#include "platform/x11/x11_context.h"
#include "platform/x11/x11_reply.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr quint32 kIconicState = 3; // ICCCM WM_STATE
constexpr quint32 kAllDesktops = 0xFFFFFFFF;
constexpr quint32 kActivationFromPager = 2; // asked for by the user, not by an application
// Enough bytes for the longest title we keep, whatever its encoding.
constexpr quint32 kTitleBytes = 4 * (WindowSystem::kMaxTitleLength + 1);
constexpr quint32 kClassBytes = 4 * (WindowSystem::kMaxClassNameLength + 1);
// Room for 65536 window ids of four bytes each.
constexpr quint32 kListBytes = 4 * 65536;

QString cut(QString text, int maxLength) {
    // Cuts in UTF-16 units and drops a trailing high surrogate so no half pair is left: "ab😀c" cut
    // to 3 leaves a, b and the high half, which is then chopped to "ab".
    if (text.size() <= maxLength)
        return text;
    text.truncate(maxLength);
    if (text.back().isHighSurrogate())
        text.chop(1);
    return text;
}

QString decodeText(const X11Context &context, const X11Context::Property &property) {
    QByteArray bytes = property.data;
    // Text after the first NUL is dropped.
    if (const qsizetype end = bytes.indexOf('\0'); end >= 0)
        bytes.truncate(end);
    if (property.type == context.atom(X11Context::UTF8_STRING))
        return QString::fromUtf8(bytes);
    // The ICCCM STRING type is Latin-1.
    if (property.type == XCB_ATOM_STRING)
        return QString::fromLatin1(bytes);
    // COMPOUND_TEXT and others: plain ASCII reads correctly this way, which covers most.
    return QString::fromLocal8Bit(bytes);
}

// The class half of "instance\0class\0".
QString classOf(const std::optional<X11Context::Property> &property) {
    // Anything but 8-bit data, or data with no NUL, gives an empty class: "xterm\0XTerm\0" splits
    // into "xterm", "XTerm" and "", giving "XTerm".
    if (!property || property->format != 8)
        return {};
    const QList<QByteArray> parts = property->data.split('\0');
    return parts.size() >= 2 ? QString::fromLatin1(parts.at(1)) : QString();
}

} // namespace

struct X11WindowSystem::Facts {
    quint32 window = 0;
    // True when the attributes reply came back, that is when the window still exists.
    bool exists = false;
    // IsViewable needs the window and all its ancestors mapped.
    bool viewable = false;
    // WM_STATE holds IconicState; a missing WM_STATE gives false.
    bool iconic = false;
    bool hidden = false;
    // WM_TRANSIENT_FOR names a window other than None.
    bool owned = false;
    // Empty when _NET_WM_DESKTOP is missing.
    std::optional<quint32> desktop;
    QString title;
    QString className;
};

X11WindowSystem::X11WindowSystem(std::shared_ptr<X11Context> context)
    : m_context(std::move(context)) {}

QList<quint32> X11WindowSystem::clientsFromTop() const {
    const X11Context &x = *m_context;
    QList<quint32> clients;
    if (const auto stacking =
            x.property(x.root(), x.atom(X11Context::NET_CLIENT_LIST_STACKING), kListBytes)) {
        clients = X11Context::windowList(*stacking);
        // EWMH lists the stacking order from the bottom, so reversing puts the topmost first.
        std::reverse(clients.begin(), clients.end());
        return clients;
    }

    // No EWMH window manager: the root's children, each with the client inside its frame.
    xcb_connection_t *c = x.connection();
    XcbPtr<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, x.root()), nullptr));
    if (!tree)
        return clients;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // QueryTree returns children from the bottom of the stack, so walking backwards keeps topmost
    // first.
    for (int i = count - 1; i >= 0; --i) {
        // When no WM_STATE is found within the levels searched, the root child itself is listed.
        quint32 client = children[i];
        QList<quint32> level{children[i]};
        // ICCCM: the client is the first window below the frame that carries WM_STATE.
        for (int depth = 0; depth < 3 && !level.isEmpty(); ++depth) {
            const auto found = std::find_if(level.cbegin(), level.cend(), [&](quint32 w) {
                return x.property(w, x.atom(X11Context::WM_STATE), 8).has_value();
            });
            if (found != level.cend()) {
                client = *found;
                break;
            }
            QList<quint32> next;
            for (const quint32 w : level) {
                XcbPtr<xcb_query_tree_reply_t> sub(
                    xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
                // A window that vanished between requests is skipped.
                if (!sub)
                    continue;
                const xcb_window_t *kids = xcb_query_tree_children(sub.get());
                next.append(QList<quint32>(kids, kids + xcb_query_tree_children_length(sub.get())));
            }
            level = next;
        }
        clients.append(client);
    }
    return clients;
}

QList<X11WindowSystem::Facts> X11WindowSystem::facts(const QList<quint32> &windows) const {
    const X11Context &x = *m_context;
    xcb_connection_t *c = x.connection();

    // Every request first, then every reply: one round trip for the whole list.
    struct Requests {
        xcb_get_window_attributes_cookie_t attributes;
        unsigned int wmState, netState, desktop, transient, netName, name, wmClass;
    };
    QList<Requests> requests;
    requests.reserve(windows.size());
    for (const quint32 w : windows) {
        requests.append({xcb_get_window_attributes(c, w),
                         x.requestProperty(w, x.atom(X11Context::WM_STATE), 8),
                         x.requestProperty(w, x.atom(X11Context::NET_WM_STATE), 4 * 64),
                         x.requestProperty(w, x.atom(X11Context::NET_WM_DESKTOP), 4),
                         x.requestProperty(w, x.atom(X11Context::WM_TRANSIENT_FOR), 4),
                         x.requestProperty(w, x.atom(X11Context::NET_WM_NAME), kTitleBytes),
                         x.requestProperty(w, x.atom(X11Context::WM_NAME), kTitleBytes),
                         x.requestProperty(w, x.atom(X11Context::WM_CLASS), kClassBytes)});
    }

    QList<Facts> result;
    result.reserve(windows.size());
    // Replies come back in request order, so each Facts matches the window at the same index.
    for (qsizetype i = 0; i < windows.size(); ++i) {
        const Requests &r = requests.at(i);
        Facts f;
        f.window = windows.at(i);
        xcb_generic_error_t *error = nullptr;
        XcbPtr<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, r.attributes, &error));
        // Owning the error frees it; a failed reply just leaves the window marked as not existing.
        XcbPtr<xcb_generic_error_t> errorOwner(error);
        f.exists = attributes != nullptr;
        f.viewable = f.exists && attributes->map_state == XCB_MAP_STATE_VIEWABLE;

        const auto wmState = X11Context::cardinal(x.takeProperty(r.wmState));
        f.iconic = wmState == kIconicState;
        if (const auto netState = x.takeProperty(r.netState)) {
            // An absent _NET_WM_STATE leaves hidden false.
            const QList<quint32> atoms = X11Context::windowList(*netState);
            f.hidden = atoms.contains(x.atom(X11Context::NET_WM_STATE_HIDDEN));
        }
        f.desktop = X11Context::cardinal(x.takeProperty(r.desktop));
        const auto transient = X11Context::cardinal(x.takeProperty(r.transient));
        f.owned = transient.has_value() && *transient != XCB_WINDOW_NONE;

        const auto netName = x.takeProperty(r.netName);
        const auto name = x.takeProperty(r.name);
        // _NET_WM_NAME is preferred only when it is typed UTF8_STRING; otherwise WM_NAME is
        // decoded by its own type.
        if (netName && netName->type == x.atom(X11Context::UTF8_STRING))
            f.title = decodeText(x, *netName);
        else if (name)
            f.title = decodeText(x, *name);
        // Titles are cut to the same length everywhere, so findWindow() compares against the cut
        // title.
        f.title = cut(f.title, kMaxTitleLength);
        f.className = cut(classOf(x.takeProperty(r.wmClass)), kMaxClassNameLength);
        result.append(f);
    }
    return result;
}

QList<TopLevelWindow> X11WindowSystem::topLevelWindows() {
    QList<TopLevelWindow> windows;
    if (!m_context->isUsable())
        return windows;
    const X11Context &x = *m_context;
    // Read once for the whole list.
    const auto currentDesktop =
        X11Context::cardinal(x.property(x.root(), x.atom(X11Context::NET_CURRENT_DESKTOP), 4));

    for (const Facts &f : facts(clientsFromTop())) {
        // Left out: windows that are gone, not viewable, minimised, hidden, transient for another,
        // or without a title.
        if (!f.exists || !f.viewable || f.iconic || f.hidden || f.owned || f.title.isEmpty())
            continue;
        // A window on another virtual desktop is out of sight, like a cloaked one.
        if (f.desktop && currentDesktop && *f.desktop != kAllDesktops &&
            *f.desktop != *currentDesktop)
            continue;
        windows.append({WId(f.window), f.className, f.title});
    }
    return windows;
}

WId X11WindowSystem::findWindow(const QString &className, const QString &title) {
    if (!m_context->isUsable())
        return 0;
    // No visibility filter here, so minimised or hidden windows match too; the first match is the
    // topmost, and 0 means none.
    for (const Facts &f : facts(clientsFromTop())) {
        if (f.exists && f.className == className && f.title == title)
            return WId(f.window);
    }
    return 0;
}

std::optional<QRect> X11WindowSystem::frameRect(WId window) {
    if (!m_context->isUsable())
        return std::nullopt;
    xcb_connection_t *c = m_context->connection();
    // The geometry of the top-level ancestor, not of the client, so the window manager's
    // decorations are included.
    const quint32 frame = m_context->topLevelAncestor(quint32(window));
    if (frame == 0)
        return std::nullopt;
    XcbPtr<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, frame), nullptr));
    if (!geometry)
        return std::nullopt;
    const int border = geometry->border_width;
    // Border counted on both sides, as in the follower: 800 wide with a 2-pixel border gives 804.
    return QRect(geometry->x, geometry->y, geometry->width + 2 * border,
                 geometry->height + 2 * border);
}

bool X11WindowSystem::isMinimized(WId window) {
    if (!m_context->isUsable())
        return false;
    // facts() returns one entry for each window given, so front() is that window's; a window that
    // is gone counts as not minimised.
    const QList<Facts> all = facts({quint32(window)});
    return all.front().exists && (all.front().iconic || all.front().hidden);
}

bool X11WindowSystem::activateWindow(WId window) {
    if (!m_context->isUsable())
        return false;
    const X11Context &x = *m_context;
    xcb_connection_t *c = x.connection();
    const Facts f = facts({quint32(window)}).front();
    if (!f.exists)
        return false;

    // ICCCM: mapping an iconic window asks the window manager to restore it.
    if (f.iconic || f.hidden)
        xcb_map_window(c, f.window);

    // The EWMH _NET_ACTIVE_WINDOW request goes to the root with SubstructureRedirect and
    // SubstructureNotify so the window manager receives it; the timestamp is CurrentTime and no
    // currently active window is named.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = f.window;
    message.type = x.atom(X11Context::NET_ACTIVE_WINDOW);
    message.data.data32[0] = kActivationFromPager;
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = XCB_WINDOW_NONE;
    xcb_send_event(c, 0, x.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(c);
    // True once the request is sent; whether the window manager activates the window is not
    // checked.
    return true;
}

bool X11WindowSystem::setWindowClass(WId window, const QString &className) {
    if (!m_context->isUsable() || className.isEmpty())
        return false;
    const X11Context &x = *m_context;
    QByteArray instance;
    // The existing instance half is kept; without one the class name serves as both. Example:
    // "xterm\0XTerm\0" with className "Foo" becomes "xterm\0Foo\0".
    if (const auto current = x.property(quint32(window), x.atom(X11Context::WM_CLASS), kClassBytes))
        instance = current->data.split('\0').value(0);
    if (instance.isEmpty())
        instance = className.toLatin1();
    const QByteArray value = instance + '\0' + className.toLatin1() + '\0';
    xcb_connection_t *c = x.connection();
    // The checked request waits for the server, so the result tells whether the property was set.
    XcbPtr<xcb_generic_error_t> error(xcb_request_check(
        c,
        xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, quint32(window), XCB_ATOM_WM_CLASS,
                                    XCB_ATOM_STRING, 8, quint32(value.size()), value.constData())));
    return error == nullptr;
}

bool X11WindowSystem::setWindowShape(WId window, const QRegion &region) {
    if (!m_context->isUsable())
        return false;
    xcb_connection_t *c = m_context->connection();
    // Returns false when the server lacks the SHAPE extension.
    const xcb_query_extension_reply_t *shape = xcb_get_extension_data(c, &xcb_shape_id);
    if (shape == nullptr || !shape->present)
        return false;
    std::vector<xcb_rectangle_t> rectangles;
    rectangles.reserve(std::size_t(region.rectCount()));
    // Coordinates are relative to the window and narrowed to 16 bits; an empty region sends no
    // rectangles, which makes the bounding shape empty.
    for (const QRect &rect : region) {
        rectangles.push_back(
            {qint16(rect.x()), qint16(rect.y()), quint16(rect.width()), quint16(rect.height())});
    }
    // QRegion's rectangles come in bands, sorted from the top and then from the left.
    XcbPtr<xcb_generic_error_t> error(xcb_request_check(
        c, xcb_shape_rectangles_checked(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                                        XCB_CLIP_ORDERING_YX_BANDED, quint32(window), 0, 0,
                                        quint32(rectangles.size()), rectangles.data())));
    return error == nullptr;
}
