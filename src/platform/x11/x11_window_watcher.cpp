#include "platform/x11/x11_window_watcher.h"

#include "platform/platform_log.h"
#include "platform/x11/x11_context.h"
#include "platform/x11/x11_event_thread.h"
#include "platform/x11/x11_reply.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <cstdlib>

// Everything but the thread itself is owned by the thread: commands and events run there.
struct X11WindowWatcher::Private : X11TargetThread {
    X11WindowWatcher *q = nullptr;

    bool damageAvailable = false;
    quint8 damageEvent = 0; // the extension's first event
    quint32 damage = 0;
    QRect client; // the target's place in its frame

    void handle(const xcb_generic_event_t &event) override;
    void setUp() override;
    void end() override { endWatching(); }
    void closed() override;
    void startWatching(quint32 newTarget);
    void endWatching();
    bool readClientArea();
    bool isOurDamage(const xcb_generic_event_t &event) const;
};

X11WindowWatcher::X11WindowWatcher(QObject *parent)
    : WindowWatcher(parent), d(std::make_unique<Private>()) {
    d->q = this;
    d->startThread("Cannot watch windows: no connection of its own to the display");
}

X11WindowWatcher::~X11WindowWatcher() {
    d->finishThread();
}

void X11WindowWatcher::watch(WId target) {
    if (!d->thread->isRunning()) {
        emit targetClosed();
        return;
    }
    d->thread->post([this, target] { d->startWatching(quint32(target)); });
}

void X11WindowWatcher::stop() {
    d->thread->post([this] { d->endWatching(); });
}

void X11WindowWatcher::Private::setUp() {
    xcb_connection_t *c = x().connection();
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_damage_id);
    if (extension == nullptr || !extension->present) {
        qCWarning(lcPlatform) << "No DAMAGE extension: changes of a window cannot be watched";
        return;
    }
    // The server speaks the version the client asked for; DamageSubtract came with 1.0.
    XcbPtr<xcb_damage_query_version_reply_t> version(
        xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    damageAvailable = version != nullptr;
    damageEvent = extension->first_event;
}

void X11WindowWatcher::Private::startWatching(quint32 newTarget) {
    endWatching();
    if (thread->isBroken() || !damageAvailable) {
        emit q->targetClosed();
        return;
    }
    xcb_connection_t *c = x().connection();
    target = newTarget;
    // Its end and a new frame around it.
    const quint32 mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    XcbPtr<xcb_generic_error_t> error(xcb_request_check(
        c, xcb_change_window_attributes_checked(c, target, XCB_CW_EVENT_MASK, &mask)));
    if (error || !readClientArea()) {
        closed();
        return;
    }
    // One report each time the damaged area grows; it is emptied after every report, so a
    // still window sends nothing at all.
    damage = xcb_generate_id(c);
    error.reset(xcb_request_check(
        c, xcb_damage_create_checked(c, damage, target, XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX)));
    if (error) {
        damage = 0;
        closed();
        return;
    }
    // The server reports the whole window as drawn at once; nothing has changed yet. After a
    // round trip that report is queued, and it is dropped with the damage it stands for.
    xcb_damage_subtract(c, damage, XCB_NONE, XCB_NONE);
    XcbPtr<xcb_get_input_focus_reply_t> sync(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    while (xcb_generic_event_t *event = xcb_poll_for_queued_event(c)) {
        if (!isOurDamage(*event))
            handle(*event);
        std::free(event);
    }
    emit q->clientAreaChanged(client);
}

void X11WindowWatcher::Private::endWatching() {
    if (target == 0 || thread->isBroken()) {
        target = 0;
        damage = 0;
        return;
    }
    xcb_connection_t *c = x().connection();
    // Either may be gone with the window already; then there is nothing to undo.
    if (damage != 0)
        xcb_discard_reply(c, xcb_damage_destroy_checked(c, damage).sequence);
    const quint32 none = XCB_EVENT_MASK_NO_EVENT;
    xcb_discard_reply(
        c, xcb_change_window_attributes_checked(c, target, XCB_CW_EVENT_MASK, &none).sequence);
    xcb_flush(c);
    target = 0;
    damage = 0;
}

void X11WindowWatcher::Private::closed() {
    endWatching();
    emit q->targetClosed();
}

bool X11WindowWatcher::Private::readClientArea() {
    xcb_connection_t *c = x().connection();
    const quint32 frame = x().topLevelAncestor(target);
    if (frame == 0)
        return false;
    const auto geometryCookie = xcb_get_geometry(c, target);
    const auto placeCookie = xcb_translate_coordinates(c, target, frame, 0, 0);
    XcbPtr<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, nullptr));
    XcbPtr<xcb_translate_coordinates_reply_t> place(
        xcb_translate_coordinates_reply(c, placeCookie, nullptr));
    if (!geometry || !place)
        return false;
    // The frame's outer corner is the capture's origin; frames of window managers have no
    // border of their own, but a bare top-level window may.
    XcbPtr<xcb_get_geometry_reply_t> frameGeometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, frame), nullptr));
    const int border = frameGeometry ? frameGeometry->border_width : 0;
    client = QRect(place->dst_x + border, place->dst_y + border, geometry->width, geometry->height);
    return true;
}

bool X11WindowWatcher::Private::isOurDamage(const xcb_generic_event_t &event) const {
    return damageAvailable && damage != 0 &&
           (event.response_type & 0x7f) == damageEvent + XCB_DAMAGE_NOTIFY &&
           reinterpret_cast<const xcb_damage_notify_event_t &>(event).damage == damage;
}

void X11WindowWatcher::Private::handle(const xcb_generic_event_t &event) {
    if (target == 0)
        return;
    const int type = event.response_type & 0x7f;
    if (damageAvailable && type == damageEvent + XCB_DAMAGE_NOTIFY) {
        const auto &e = reinterpret_cast<const xcb_damage_notify_event_t &>(event);
        if (!isOurDamage(event))
            return;
        xcb_connection_t *c = x().connection();
        // Emptied, so that the next drawing is reported again.
        xcb_damage_subtract(c, damage, XCB_NONE, XCB_NONE);
        xcb_flush(c);
        const QRect drawn(e.area.x, e.area.y, e.area.width, e.area.height);
        emit q->changed(drawn.translated(client.topLeft()));
        return;
    }
    switch (type) {
    case XCB_DESTROY_NOTIFY:
        if (reinterpret_cast<const xcb_destroy_notify_event_t &>(event).window == target)
            closed();
        return;
    case XCB_REPARENT_NOTIFY:
    case XCB_CONFIGURE_NOTIFY: {
        // A new frame, or the client moved or grew inside its frame.
        const QRect before = client;
        if (!readClientArea()) {
            closed();
            return;
        }
        if (client != before)
            emit q->clientAreaChanged(client);
        return;
    }
    default:
        return;
    }
}
