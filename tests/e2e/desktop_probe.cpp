/*
 * DesktopProbe opens one connection to the X display named by the environment and reads the root
 * window of its first screen, which every query starts from. Each read pairs an xcb request with
 * its blocking reply, and the reply is freed when its holder leaves scope. windows() reads the
 * window manager's client list and fills each entry's title and outer frame; window() searches
 * that list from the newest end. click, close and resize send input or requests and flush them at
 * once, while the two grab methods copy server pixel data into QImage.
 */
#include "desktop_probe.h"

#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Owns a reply allocated by xcb and frees it with std::free; a null reply (a failed request) is
// held without calling the deleter.
template<typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template<typename T>
Reply<T> reply(T *raw) {
    return Reply<T>(raw, &std::free);
}

} // namespace

DesktopProbe::DesktopProbe() : m_connection(xcb_connect(nullptr, nullptr)) {
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
}

DesktopProbe::~DesktopProbe() {
    xcb_disconnect(m_connection);
}

// The second argument 0 (only_if_exists false) makes the server create the atom if it is new; 0 is
// returned only when the reply fails.
quint32 DesktopProbe::atom(const char *name) const {
    auto r = reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, quint16(std::strlen(name)), name), nullptr));
    return r ? r->atom : 0;
}

// Reads up to 1024 32-bit units (4096 bytes) of _NET_WM_NAME. If the property is missing or not
// UTF8_STRING, the value length is 0, so the title is empty.
QString DesktopProbe::title(quint32 window) const {
    auto r =
        reply(xcb_get_property_reply(m_connection,
                                     xcb_get_property(m_connection, 0, window, atom("_NET_WM_NAME"),
                                                      atom("UTF8_STRING"), 0, 1024),
                                     nullptr));
    if (!r || xcb_get_property_value_length(r.get()) == 0)
        return {};
    return QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(r.get())),
                             xcb_get_property_value_length(r.get()));
}

QRect DesktopProbe::frame(quint32 window) const {
    // Climb to the child of the root: the window manager's frame.
    quint32 current = window;
    // Climbs parents until the next one is the root, or the query fails or there is no parent. A
    // window the manager has not reparented is therefore measured itself.
    for (;;) {
        auto tree = reply(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, current), nullptr));
        if (!tree || tree->parent == m_root || tree->parent == 0)
            break;
        current = tree->parent;
    }
    auto geometry = reply(
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, current), nullptr));
    // The ancestor's parent is the root, so x and y are screen coordinates; the size excludes the
    // border width.
    return geometry ? QRect(geometry->x, geometry->y, geometry->width, geometry->height) : QRect();
}

QList<DesktopProbe::Window> DesktopProbe::windows() const {
    QList<Window> list;
    auto r = reply(
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, 0, m_root, atom("_NET_CLIENT_LIST"),
                                                XCB_ATOM_WINDOW, 0, 1024),
                               nullptr));
    if (!r)
        return list;
    const auto *ids = static_cast<const quint32 *>(xcb_get_property_value(r.get()));
    // The value length is in bytes and each window id is 4 bytes, so a 12-byte value yields 3 ids;
    // at most 1024 ids are read.
    const int count = xcb_get_property_value_length(r.get()) / 4;
    for (int i = 0; i < count; ++i)
        list.append({ids[i], title(ids[i]), frame(ids[i])});
    return list;
}

DesktopProbe::Window DesktopProbe::window(const QString &wanted) const {
    const QList<Window> list = windows();
    // The client list is oldest first, so scanning it backwards returns the newest window with the
    // wanted title.
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        if (it->title == wanted)
            return *it;
    }
    return {};
}

void DesktopProbe::click(QPoint p, int button) {
    xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, qint16(p.x()),
                        qint16(p.y()), 0);
    xcb_flush(m_connection);
    // Moving the pointer first and pausing lets the window under it receive the motion before the
    // press, which then lands at the new position.
    QThread::msleep(50);
    xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, quint8(button), XCB_CURRENT_TIME, XCB_NONE,
                        0, 0, 0);
    xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, quint8(button), XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
    xcb_flush(m_connection);
    // A reply-bearing request forces a round trip, so the fake press and release have been
    // processed before click returns.
    free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

void DesktopProbe::close(quint32 window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("_NET_CLOSE_WINDOW");
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = 2; // from a pager: the user's own request
    // Sent to the root with substructure redirect so the window manager, not the client, receives
    // the close request.
    xcb_send_event(m_connection, 0, m_root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(m_connection);
}

void DesktopProbe::resize(quint32 window, QSize size) {
    // Values follow the mask's bit order, width before height.
    const quint32 values[] = {quint32(size.width()), quint32(size.height())};
    xcb_configure_window(m_connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(m_connection);
}

QImage DesktopProbe::grab(quint32 window) const {
    auto geometry = reply(
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
    if (!geometry)
        return {};
    auto image =
        reply(xcb_get_image_reply(m_connection,
                                  xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0,
                                                0, geometry->width, geometry->height, ~0u),
                                  nullptr));
    // Only 24-bit depth is accepted, and its rows are read as 32-bit pixels.
    if (!image || image->depth != 24)
        return {};
    const QImage view(xcb_get_image_data(image.get()), geometry->width, geometry->height,
                      QImage::Format_RGB32);
    // The view points into the reply, which is freed on return, so copy() detaches the pixels
    // first.
    return view.copy();
}

QImage DesktopProbe::grabScreen(const QRect &rect) const {
    auto image = reply(xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, qint16(rect.x()),
                      qint16(rect.y()), quint16(rect.width()), quint16(rect.height()), ~0u),
        nullptr));
    if (!image || image->depth != 24)
        return {};
    // The rect is in root coordinates; its values are narrowed to X's 16-bit fields.
    const QImage view(xcb_get_image_data(image.get()), rect.width(), rect.height(),
                      QImage::Format_RGB32);
    return view.copy();
}

QList<QRect> DesktopProbe::unmanagedWindows(const QString &className) const {
    QList<QRect> found;
    auto tree =
        reply(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
    if (!tree)
        return found;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        auto attributes = reply(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr));
        if (!attributes || !attributes->override_redirect ||
            attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        auto wmClass = reply(
            xcb_get_property_reply(m_connection,
                                   xcb_get_property(m_connection, 0, children[i], XCB_ATOM_WM_CLASS,
                                                    XCB_ATOM_STRING, 0, 256),
                                   nullptr));
        if (!wmClass)
            continue;
        const QByteArray value(static_cast<const char *>(xcb_get_property_value(wmClass.get())),
                               xcb_get_property_value_length(wmClass.get()));
        // WM_CLASS holds the instance and class names, each ending in NUL; value() yields an empty
        // name when a part is missing, and matching ignores case.
        const QList<QByteArray> names = value.split('\0');
        const auto named = [&](int part) {
            return QString::fromLatin1(names.value(part)).compare(className, Qt::CaseInsensitive) ==
                   0;
        };
        if (!named(0) && !named(1))
            continue;
        auto geometry = reply(xcb_get_geometry_reply(
            m_connection, xcb_get_geometry(m_connection, children[i]), nullptr));
        // For children of the root, the geometry position is already in screen coordinates.
        if (geometry)
            found.append(QRect(geometry->x, geometry->y, geometry->width, geometry->height));
    }
    return found;
}
