/*
 * Acts as a second X client for tests. It connects to the display, finds the default screen's
 * root, starts helper window processes and waits until the window manager has taken them. It reads
 * EWMH and ICCCM properties, geometry and screen pixels straight from the server. Input is faked
 * through the XTEST extension, and requests to the window manager go as client messages to the
 * root. Most writes end with sync(), whose round trip makes the server handle earlier requests
 * before the test checks the result; m_children owns the helper processes.
 */
#include "x11_test_client.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// One timeout serves every wait here: starting a helper, waiting for management, closing a window
// and waiting for the server time.
constexpr int kWaitMs = 10000;

// Owns a reply that xcb allocated and frees it with std::free at scope exit. Copying is forbidden
// so it is freed once, and a null pointer, as after an error, tests false.
template<typename T>
struct Reply {
    T *p = nullptr;
    explicit Reply(T *reply) : p(reply) {}
    ~Reply() { std::free(p); }
    Reply(const Reply &) = delete;
    Reply &operator=(const Reply &) = delete;
    T *operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

} // namespace

X11TestClient::X11TestClient() {
    int screen = 0;
    // A null display name takes DISPLAY from the environment, and screen receives the default
    // screen number.
    m_connection = xcb_connect(nullptr, &screen);
    // On failure the root is never looked up; isConnected() reports the error, and the destructor
    // still disconnects, as xcb requires even for a failed connection.
    if (xcb_connection_has_error(m_connection) != 0)
        return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // Steps the roots iterator to the default screen: screen 1 advances it once.
    for (int i = 0; i < screen; ++i)
        xcb_screen_next(&it);
    m_root = it.data->root;
}

X11TestClient::~X11TestClient() {
    closeAll();
    // The time window exists only if serverTime() was called.
    if (m_timeWindow != 0)
        xcb_destroy_window(m_connection, m_timeWindow);
    xcb_disconnect(m_connection);
}

bool X11TestClient::isConnected() const {
    return xcb_connection_has_error(m_connection) == 0;
}

quint32 X11TestClient::openWindow(const QStringList &arguments) {
    // The process is owned by hand: deleted here if no window appears, otherwise kept in
    // m_children until closeWindow deletes it.
    auto *process = new QProcess;
    // Error output is forwarded so helper messages reach the test log, and only standard output is
    // read for the window id.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(X11_TEST_WINDOW_PROGRAM), arguments);
    const QDeadlineTimer deadline(kWaitMs);
    // Polls in 100 ms steps until a whole line arrives, the deadline passes or the helper exits.
    while (!process->canReadLine() && !deadline.hasExpired() &&
           process->state() != QProcess::NotRunning)
        process->waitForReadyRead(100);
    bool ok = false;
    // The id is parsed as hexadecimal; a parse failure or a zero id counts as no window.
    const quint32 window = process->readLine().trimmed().toUInt(&ok, 16);
    if (!ok || window == 0) {
        qWarning("x11_test_window did not show a window: %s (state %d, exit code %d)",
                 qPrintable(process->errorString()), int(process->state()), process->exitCode());
        process->kill();
        process->waitForFinished(kWaitMs);
        delete process;
        return 0;
    }
    // Recorded before the management wait, so closeAll() still reaps the helper if that wait times
    // out.
    m_children.append({window, process});
    // Managed: the window manager has listed it and set its WM_STATE; openbox sets no
    // WM_STATE on a window it keeps on another desktop.
    while (!deadline.hasExpired()) {
        // A broken connection makes every later query fail, so waiting longer would not help.
        if (!isConnected())
            break;
        // A listed window whose desktop differs from the current one is accepted without WM_STATE.
        // A window with no desktop property gives nullopt, which also differs from a set current
        // desktop.
        if (clientList().contains(window) &&
            (wmState(window).has_value() || desktopOf(window) != desktopOf(m_root)))
            return window;
        // Sleeps without running the event loop; only X properties are polled.
        QThread::msleep(10);
    }
    qWarning("window 0x%x was not managed (window manager ready: %d)", window,
             int(windowManagerReady()));
    // On this timeout the helper stays running and listed in m_children even though 0 is returned.
    return 0;
}

bool X11TestClient::closeWindow(quint32 window) {
    // Only the first entry with this id is handled; takeAt removes it before the kill, so a
    // repeated call returns false.
    for (qsizetype i = 0; i < m_children.size(); ++i) {
        if (m_children.at(i).window != window)
            continue;
        QProcess *process = m_children.takeAt(i).process;
        process->kill();
        process->waitForFinished(kWaitMs);
        delete process;
        const QDeadlineTimer deadline(kWaitMs);
        // Killing the helper ends its connection, and the server destroys its windows; this waits
        // until the id no longer resolves.
        while (exists(window) && !deadline.hasExpired())
            QThread::msleep(10);
        return !exists(window);
    }
    return false;
}

void X11TestClient::closeAll() {
    // closeWindow always removes the first entry, so the loop ends even when a window fails to
    // disappear.
    while (!m_children.isEmpty())
        closeWindow(m_children.constFirst().window);
}

quint32 X11TestClient::atom(const char *name) const {
    // only_if_exists is 0, so a missing atom is created; 0 comes back only on an error.
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, std::strlen(name), name), nullptr));
    return reply ? reply->atom : 0;
}

QList<quint32> X11TestClient::clientList() const {
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, 0, m_root, atom("_NET_CLIENT_LIST"),
                                                XCB_ATOM_WINDOW, 0, 4096),
                               nullptr));
    QList<quint32> windows;
    // An error gives an empty list, the same as a window manager that lists nothing.
    if (!reply)
        return windows;
    const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply.p));
    // The value length is in bytes, so dividing by 4 gives the number of 32-bit window ids, at
    // most the 4096 requested.
    windows = QList<quint32>(data, data + xcb_get_property_value_length(reply.p) / 4);
    return windows;
}

bool X11TestClient::windowManagerReady() const {
    // openbox announces itself before it manages anything; the client list comes after.
    for (const char *name : {"_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST"}) {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, m_root, atom(name), XCB_ATOM_WINDOW, 0, 1), nullptr));
        // An absent property comes back with type NONE rather than as an error, so both cases
        // count as not ready.
        if (!reply || reply->type == XCB_ATOM_NONE)
            return false;
    }
    return true;
}

bool X11TestClient::waitUntilReady() const {
    if (!isConnected()) {
        qWarning("no X display: the X11 tests run under scripts/with-x11.sh");
        return false;
    }
    // qWaitFor runs the event loop between checks until both root properties are present.
    if (!QTest::qWaitFor([this] { return windowManagerReady(); }, kWaitMs)) {
        qWarning("no window manager manages the screen");
        return false;
    }
    return true;
}

std::optional<quint32> X11TestClient::desktopOf(quint32 window) const {
    // The root reports the current desktop and any other window reports the desktop it sits on, so
    // comparing the two tells whether a window is on the visible desktop.
    const char *name = window == m_root ? "_NET_CURRENT_DESKTOP" : "_NET_WM_DESKTOP";
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, 0, window, atom(name), XCB_ATOM_CARDINAL, 0, 1), nullptr));
    // Fewer than 4 bytes means the property is absent or empty.
    if (!reply || xcb_get_property_value_length(reply.p) < 4)
        return std::nullopt;
    return *static_cast<const quint32 *>(xcb_get_property_value(reply.p));
}

quint32 X11TestClient::activeWindow() const {
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, 0, m_root, atom("_NET_ACTIVE_WINDOW"),
                                                XCB_ATOM_WINDOW, 0, 1),
                               nullptr));
    // 0 stands for no active window or a missing property.
    if (!reply || xcb_get_property_value_length(reply.p) < 4)
        return 0;
    return *static_cast<const quint32 *>(xcb_get_property_value(reply.p));
}

std::optional<quint32> X11TestClient::wmState(quint32 window) const {
    const quint32 wmStateAtom = atom("WM_STATE");
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, wmStateAtom, wmStateAtom, 0, 2),
        nullptr));
    if (!reply || xcb_get_property_value_length(reply.p) < 4)
        return std::nullopt;
    return *static_cast<const quint32 *>(xcb_get_property_value(reply.p));
}

bool X11TestClient::isViewable(quint32 window) const {
    Reply<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
    // Viewable means mapped with every ancestor mapped, so a client whose frame is unmapped is not
    // viewable.
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool X11TestClient::exists(quint32 window) const {
    Reply<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
    // Any attributes reply means the id still names a window; an error means it is gone.
    return bool(reply);
}

QString X11TestClient::wmClassName(quint32 window) const {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
        nullptr));
    if (!reply)
        return {};
    const QByteArray value(static_cast<const char *>(xcb_get_property_value(reply.p)),
                           xcb_get_property_value_length(reply.p));
    // WM_CLASS holds instance and class as NUL-terminated strings, and index 1 is the class:
    // "term\0Term\0" gives "Term". value() gives an empty string when there is no second part.
    return QString::fromLatin1(value.split('\0').value(1));
}

quint32 X11TestClient::frameOf(quint32 window) const {
    // Climbs parents until the one whose parent is the root, which under a reparenting window
    // manager is the frame. An unreparented top-level returns itself, and any query error gives 0.
    for (;;) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
        if (!tree)
            return 0;
        if (tree->parent == m_root)
            return window;
        window = tree->parent;
    }
}

QRect X11TestClient::geometryOnRoot(quint32 window) const {
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
    Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr));
    if (!geometry || !origin)
        return {};
    // The translated origin lies inside the border, so the rect is widened by the border on each
    // side: a 100x50 window at (10,20) with a 2-pixel border gives (8,18) 104x54.
    const int border = geometry->border_width;
    return QRect(origin->dst_x - border, origin->dst_y - border, geometry->width + 2 * border,
                 geometry->height + 2 * border);
}

QPoint X11TestClient::offsetIn(quint32 window, quint32 ancestor) const {
    // Both rectangles are in root coordinates, so their difference is the window's position within
    // the ancestor.
    return geometryOnRoot(window).topLeft() - geometryOnRoot(ancestor).topLeft();
}

void X11TestClient::activate(quint32 window) {
    askWindowManager(window, "_NET_ACTIVE_WINDOW", 2); // the source: a pager, the user
}

void X11TestClient::askWindowManager(quint32 window, const char *type, quint32 value) {
    // Client messages to the root reach the window manager, as pagers and task bars send them.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    // Format 32 makes the data five 32-bit values; only the first is set, and the rest stay zero.
    message.format = 32;
    message.window = window;
    message.type = atom(type);
    message.data.data32[0] = value;
    // With propagate 0 and the substructure masks, the event goes to the clients that selected
    // those events on the root, which is where a window manager listens.
    xcb_send_event(m_connection, 0, m_root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    // Flushed at once, since no reply follows to push the request out.
    xcb_flush(m_connection);
}

void X11TestClient::configure(quint32 window, const QRect &rect) {
    // The values must follow the order of the mask bits: x, y, width, height. With a window
    // manager redirecting the root, this arrives as a configure request, so the outcome is the
    // manager's choice.
    const quint32 values[] = {quint32(rect.x()), quint32(rect.y()), quint32(rect.width()),
                              quint32(rect.height())};
    xcb_configure_window(m_connection, window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(m_connection);
}

void X11TestClient::iconify(quint32 window) {
    askWindowManager(window, "WM_CHANGE_STATE", 3); // IconicState
}

void X11TestClient::setCurrentDesktop(quint32 desktop) {
    // The root stands in the window field, since a desktop switch names no client window.
    askWindowManager(m_root, "_NET_CURRENT_DESKTOP", desktop);
}

QList<quint32> X11TestClient::stackingOrder() const {
    QList<quint32> windows;
    // The root's children come back in stacking order from bottom to top, so the last entry is the
    // topmost.
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr),
        &std::free);
    if (!tree)
        return windows;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
        windows.append(children[i]);
    return windows;
}

QStringList X11TestClient::takeOutput(quint32 window) {
    QStringList lines;
    // Reads every whole line the helper has written so far. waitForReadyRead(0) only pulls in what
    // is already waiting, and a partial last line stays for a later call.
    for (const Child &child : std::as_const(m_children)) {
        if (child.window != window)
            continue;
        child.process->waitForReadyRead(0);
        while (child.process->canReadLine())
            lines.append(QString::fromLatin1(child.process->readLine()).trimmed());
    }
    return lines;
}

void X11TestClient::send(quint32 window, const QString &line) {
    for (const Child &child : std::as_const(m_children)) {
        if (child.window == window) {
            // Each line goes as Latin-1 with a newline and is waited on until written.
            child.process->write((line + QLatin1Char('\n')).toLatin1());
            child.process->waitForBytesWritten(kWaitMs);
        }
    }
}

quint8 X11TestClient::keycode(quint32 keysym) const {
    // Builds a fresh key-symbol table for each call. The result is 0 when no key produces the
    // keysym, and only the first of several keycodes is used.
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
    const quint8 code = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(symbols);
    return code;
}

bool X11TestClient::grabKey(quint32 keysym, quint16 modifiers) {
    // The checked request reports an error, for example when another client already holds that
    // grab; a null error means success.
    Reply<xcb_generic_error_t> error(xcb_request_check(
        m_connection, xcb_grab_key_checked(m_connection, 0, m_root, modifiers, keycode(keysym),
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    return !error;
}

void X11TestClient::ungrabKey(quint32 keysym, quint16 modifiers) {
    // The sync makes sure the grab is gone before the test goes on.
    xcb_ungrab_key(m_connection, keycode(keysym), m_root, modifiers);
    sync();
}

void X11TestClient::fakeKey(quint8 code, bool press) {
    // Nothing is flushed here; the callers end with sync(), whose round trip sends the event.
    xcb_test_fake_input(m_connection, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code,
                        XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
}

// For {Control_L, Shift_L} and s, the keys go down Control, Shift, s, then up s, Shift, Control,
// with one sync at the end.
void X11TestClient::typeCombination(const QList<quint32> &modifierKeysyms, quint32 keysym) {
    for (const quint32 modifier : modifierKeysyms)
        fakeKey(keycode(modifier), true);
    fakeKey(keycode(keysym), true);
    fakeKey(keycode(keysym), false);
    for (auto it = modifierKeysyms.crbegin(); it != modifierKeysyms.crend(); ++it)
        fakeKey(keycode(*it), false);
    sync();
}

void X11TestClient::tapKey(quint32 keysym) {
    fakeKey(keycode(keysym), true);
    fakeKey(keycode(keysym), false);
    sync();
}

void X11TestClient::pressKey(quint32 keysym) {
    fakeKey(keycode(keysym), true);
    sync();
}

void X11TestClient::releaseKey(quint32 keysym) {
    fakeKey(keycode(keysym), false);
    sync();
}

quint16 X11TestClient::modifierState() const {
    Reply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr));
    // The pointer query's mask carries the modifier and button state, so a test can check that no
    // key is left held.
    return reply ? reply->mask : 0;
}

void X11TestClient::movePointer(QPoint p) {
    // Motion with the root named moves the pointer to absolute root coordinates, which must fit in
    // 16 bits.
    xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, qint16(p.x()),
                        qint16(p.y()), 0);
    sync();
}

void X11TestClient::pressButton(int button) {
    xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, quint8(button), XCB_CURRENT_TIME,
                        XCB_WINDOW_NONE, 0, 0, 0);
    sync();
}

void X11TestClient::releaseButton(int button) {
    xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, quint8(button), XCB_CURRENT_TIME,
                        XCB_WINDOW_NONE, 0, 0, 0);
    sync();
}

QImage X11TestClient::grabScreen(const QRect &rect) const {
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, qint16(rect.x()),
                      qint16(rect.y()), quint16(rect.width()), quint16(rect.height()), ~0u),
        nullptr));
    // Only depth 24 is read, whose Z-pixmap pixels take four bytes each as Format_RGB32 expects;
    // other depths give a null image.
    if (!reply || reply->depth != 24)
        return {};
    const QImage view(xcb_get_image_data(reply.p), rect.width(), rect.height(),
                      QImage::Format_RGB32);
    // The copy owns its pixels, because the view points into the reply that is freed on return.
    return view.copy();
}

quint32 X11TestClient::serverTime() {
    const quint32 property = atom("_QUILLMERE_TEST_TIME");
    // The first call creates a 1x1 input-only window that listens for property changes; it is kept
    // until the destructor.
    if (m_timeWindow == 0) {
        m_timeWindow = xcb_generate_id(m_connection);
        const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, 0, m_timeWindow, m_root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &mask);
    }
    // Appending nothing changes nothing, yet the server reports the change with its time.
    xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_timeWindow, property,
                        XCB_ATOM_CARDINAL, 32, 0, nullptr);
    xcb_flush(m_connection);
    const QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired() && isConnected()) {
        // Other events arriving on this connection are read and discarded while waiting.
        xcb_generic_event_t *event = xcb_poll_for_event(m_connection);
        if (event == nullptr) {
            QThread::msleep(1);
            continue;
        }
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        // The top bit marks events sent by other clients, so it is masked off before the type is
        // compared.
        const bool found = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                           notify->window == m_timeWindow && notify->atom == property;
        const quint32 time = found ? notify->time : 0;
        std::free(event);
        if (found)
            return time;
    }
    // 0 means a timeout or a lost connection.
    return 0;
}

std::optional<quint32> X11TestClient::userTime(quint32 window) const {
    // Reads the first 32-bit value of a property of the given type, or nothing when it is absent
    // or shorter than 4 bytes.
    auto cardinal = [this](quint32 w, const char *name, quint32 type) -> std::optional<quint32> {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, w, atom(name), type, 0, 1), nullptr));
        if (!reply || xcb_get_property_value_length(reply.p) < 4)
            return std::nullopt;
        return *static_cast<const quint32 *>(xcb_get_property_value(reply.p));
    };
    // A window may keep its user time on another window it names in _NET_WM_USER_TIME_WINDOW;
    // otherwise the window itself holds it.
    const quint32 holder =
        cardinal(window, "_NET_WM_USER_TIME_WINDOW", XCB_ATOM_WINDOW).value_or(window);
    return cardinal(holder, "_NET_WM_USER_TIME", XCB_ATOM_CARDINAL);
}

void X11TestClient::sync() const {
    // A request with a reply forces a round trip, so once it returns the server has handled every
    // earlier request on this connection.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}
