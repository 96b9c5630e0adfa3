/*
 * Keeps our own window stacked just above another application's window frame, moving and cutting
 * it with the frame, and reports the frame's moves, the target's end and whether the frame can be
 * seen. The public methods only post work to the follower thread, where Private holds all state:
 * follow() runs startFollowing, restack() runs place(true), stop() runs endFollowing.
 * startFollowing selects events on the target, finds its top-level ancestor as the frame, reads
 * the frame and the desktop hints, then places our window. handle() keeps frame, frameRect, mapped
 * and the hints current from root and target events, and reportShown() emits visibilityChanged
 * only when the combined answer changes.
 */
#include "platform/x11/x11_window_follower.h"

#include "platform/x11/x11_context.h"
#include "platform/x11/x11_event_thread.h"
#include "platform/x11/x11_reply.h"

#include <xcb/xcb.h>

#include <optional>

namespace {

// The EWMH _NET_WM_DESKTOP value for a window shown on every desktop.
constexpr quint32 kAllDesktops = 0xFFFFFFFF;

} // namespace

// Everything but the thread itself is owned by the thread: commands and events run there.
struct X11WindowFollower::Private : X11TargetThread {
    X11WindowFollower *q = nullptr;

    // The target's top-level ancestor, whose events come through the root selection; 0 while the
    // target has no frame, which makes place() do nothing.
    quint32 frame = 0;
    // The window we move; 0 until follow() gives one.
    quint32 own = 0;
    // Our window's wanted rectangle relative to the frame's top-left corner.
    QRect placement;
    // The frame in its parent's coordinates, with the border counted on both sides, as place() and
    // frameChanged use it.
    QRect frameRect;
    bool mapped = false;
    bool hidden = false;       // _NET_WM_STATE_HIDDEN
    bool otherDesktop = false; // _NET_WM_DESKTOP is neither the current one nor all
    // The last value sent with visibilityChanged; empty after a new target or an end, so the next
    // reportShown() always emits.
    std::optional<bool> reportedShown;

    void handle(const xcb_generic_event_t &event) override;
    void setUp() override;
    void end() override { endFollowing(); }
    void closed() override;
    void startFollowing(quint32 newTarget, quint32 newOwn, const QRect &newPlacement);
    void endFollowing();
    bool readFrame();
    void readHints();
    void place(bool stackOnly);
    void reportShown();
};

X11WindowFollower::X11WindowFollower(QObject *parent)
    : WindowFollower(parent), d(std::make_unique<Private>()) {
    d->q = this;
    d->startThread("Cannot follow windows: no connection of its own to the display");
}

X11WindowFollower::~X11WindowFollower() {
    d->finishThread();
}

void X11WindowFollower::follow(WId target, WId own, QRect placement) {
    // Without a running thread nothing would ever answer, so the caller hears at once that
    // following failed.
    if (!d->thread->isRunning()) {
        emit targetClosed();
        return;
    }
    d->thread->post([this, target, own, placement] {
        d->startFollowing(quint32(target), quint32(own), placement);
    });
}

void X11WindowFollower::restack() {
    d->thread->post([this] { d->place(true); });
}

void X11WindowFollower::stop() {
    d->thread->post([this] { d->endFollowing(); });
}

void X11WindowFollower::Private::setUp() {
    // Frames are children of the root: their moves, maps and restacks are reported there, and
    // so is the change of the current desktop.
    const quint32 mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(x().connection(), x().root(), XCB_CW_EVENT_MASK, &mask);
}

void X11WindowFollower::Private::startFollowing(quint32 newTarget, quint32 newOwn,
                                                const QRect &newPlacement) {
    if (thread->isBroken()) {
        emit q->targetClosed();
        return;
    }
    xcb_connection_t *c = x().connection();
    // Following the same target again keeps its event selection and only takes the new own window
    // and placement; a different target is let go first, which sets target to 0 so the block below
    // selects on the new one.
    if (newTarget != target)
        endFollowing();
    own = newOwn;
    placement = newPlacement;
    if (target == 0) {
        // Its end, its new frame and its state; the frame itself is watched through the root.
        const quint32 mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        // The checked request waits for the server's answer, so a target that is already gone
        // shows up here as an error.
        XcbPtr<xcb_generic_error_t> error(xcb_request_check(
            c, xcb_change_window_attributes_checked(c, newTarget, XCB_CW_EVENT_MASK, &mask)));
        // Set before the error check so that closed() clears it together with the rest.
        target = newTarget;
        reportedShown.reset();
        if (error) {
            closed();
            return;
        }
    }
    // Read again even for the same target, so a repeated follow() also places our window against
    // the frame as it is now.
    frame = x().topLevelAncestor(target);
    if (frame == 0 || !readFrame()) {
        closed();
        return;
    }
    readHints();
    // Our window is moved before frameChanged is emitted, and the visibility report comes last,
    // after the frame and hints it depends on are read.
    place(false);
    emit q->frameChanged(frameRect);
    reportShown();
}

void X11WindowFollower::Private::endFollowing() {
    // With a broken connection no request can be sent; the fields below are still reset.
    if (target != 0 && !thread->isBroken()) {
        const quint32 none = XCB_EVENT_MASK_NO_EVENT;
        // The window may be gone already; then there is nothing to undo.
        xcb_discard_reply(x().connection(), xcb_change_window_attributes_checked(
                                                x().connection(), target, XCB_CW_EVENT_MASK, &none)
                                                .sequence);
        // The reply is discarded, so nothing else pushes the request out; flushing sends it now.
        xcb_flush(x().connection());
    }
    // With target 0, handle() ignores every later event until the next follow().
    target = 0;
    frame = 0;
    own = 0;
    mapped = false;
    reportedShown.reset();
}

void X11WindowFollower::Private::closed() {
    endFollowing();
    emit q->targetClosed();
}

bool X11WindowFollower::Private::readFrame() {
    xcb_connection_t *c = x().connection();
    // Both requests go out before either reply is awaited, so the frame costs one round trip.
    const auto geometryCookie = xcb_get_geometry(c, frame);
    const auto attributesCookie = xcb_get_window_attributes(c, frame);
    XcbPtr<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, nullptr));
    XcbPtr<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, attributesCookie, nullptr));
    if (!geometry || !attributes)
        return false;
    const int border = geometry->border_width;
    // X reports width and height without the border; a frame 800 wide with a 2-pixel border gives
    // a rectangle 804 wide.
    frameRect = QRect(geometry->x, geometry->y, geometry->width + 2 * border,
                      geometry->height + 2 * border);
    // IsUnviewable counts as mapped too: the frame itself is mapped even if an ancestor is not.
    mapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    return true;
}

void X11WindowFollower::Private::readHints() {
    X11Context &context = x();
    // All three property requests are sent before any reply is taken, again one round trip.
    const unsigned int stateRequest =
        context.requestProperty(target, context.atom(X11Context::NET_WM_STATE), 64 * 4);
    const unsigned int desktopRequest =
        context.requestProperty(target, context.atom(X11Context::NET_WM_DESKTOP), 4);
    const unsigned int currentRequest =
        context.requestProperty(context.root(), context.atom(X11Context::NET_CURRENT_DESKTOP), 4);
    // A missing _NET_WM_STATE reads as an empty list, so the target then counts as not hidden.
    const QList<quint32> states =
        X11Context::windowList(context.takeProperty(stateRequest).value_or(X11Context::Property{}));
    hidden = states.contains(context.atom(X11Context::NET_WM_STATE_HIDDEN));
    const std::optional<quint32> desktop =
        X11Context::cardinal(context.takeProperty(desktopRequest));
    const std::optional<quint32> current =
        X11Context::cardinal(context.takeProperty(currentRequest));
    // Only a known desktop differing from a known current one hides the target: desktop 2 with
    // current 0 is another desktop, while kAllDesktops or a missing property on either side is
    // not.
    otherDesktop = desktop && current && *desktop != kAllDesktops && *desktop != *current;
}

void X11WindowFollower::Private::place(bool stackOnly) {
    if (own == 0 || frame == 0 || thread->isBroken())
        return;
    xcb_connection_t *c = x().connection();
    xcb_void_cookie_t cookie{};
    // Restacking keeps our window's position and size and puts it directly above the frame.
    if (stackOnly) {
        const quint32 values[] = {frame, XCB_STACK_MODE_ABOVE};
        cookie = xcb_configure_window_checked(
            c, own, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    } else {
        // Cut at the frame's edges at once, so nothing of ours hangs beside a frame made
        // smaller; a window needs at least one pixel.
        QRect at = placement.translated(frameRect.topLeft()) & frameRect;
        if (at.isEmpty())
            at = QRect(placement.topLeft() + frameRect.topLeft(), QSize(1, 1));
        // Values must follow the order of the mask bits: x, y, width, height, sibling, stack mode.
        const quint32 values[] = {quint32(at.x()),      quint32(at.y()), quint32(at.width()),
                                  quint32(at.height()), frame,           XCB_STACK_MODE_ABOVE};
        cookie = xcb_configure_window_checked(
            c, own,
            XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
            values);
    }
    // Either window may vanish at any moment; the error then means nothing.
    xcb_discard_reply(c, cookie.sequence);
    xcb_flush(c);
}

void X11WindowFollower::Private::reportShown() {
    const bool shown = frame != 0 && mapped && !hidden && !otherDesktop;
    // An empty optional never equals a bool, so the first report after a reset always goes out.
    if (reportedShown == shown)
        return;
    reportedShown = shown;
    emit q->visibilityChanged(shown);
}

void X11WindowFollower::Private::handle(const xcb_generic_event_t &event) {
    if (target == 0)
        return;
    const quint32 root = x().root();
    // The high bit only marks events sent by another client and is dropped before choosing the
    // event type.
    switch (event.response_type & 0x7f) {
    case XCB_CONFIGURE_NOTIFY: {
        const auto &e = reinterpret_cast<const xcb_configure_notify_event_t &>(event);
        // Our own moves come back here and are ignored; so are ConfigureNotify events delivered
        // through the target's own selection rather than the root's.
        if (e.window == own || e.event != root)
            return;
        // The frame moved or changed size: our window follows and the new rectangle is reported. A
        // window that now lies directly above the frame would cover us, so only restacking is
        // needed there.
        if (e.window == frame) {
            frameRect =
                QRect(e.x, e.y, e.width + 2 * e.border_width, e.height + 2 * e.border_width);
            place(false);
            emit q->frameChanged(frameRect);
        } else if (e.above_sibling == frame) {
            // Another window went right above the target, below us: we go back on top of it.
            place(true);
        }
        return;
    }
    case XCB_MAP_NOTIFY: {
        const auto &e = reinterpret_cast<const xcb_map_notify_event_t &>(event);
        if (e.window == frame && e.event == root) {
            mapped = true;
            // Restacking again keeps our window above the frame once it is mapped again.
            place(true);
            reportShown();
        }
        return;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto &e = reinterpret_cast<const xcb_unmap_notify_event_t &>(event);
        if (e.window == frame && e.event == root) {
            mapped = false;
            reportShown();
        }
        return;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto &e = reinterpret_cast<const xcb_destroy_notify_event_t &>(event);
        // The target's destruction arrives through its own StructureNotify selection and ends
        // following; the frame's arrives through the root.
        if (e.window == target) {
            closed();
        } else if (e.window == frame) {
            // The window manager lets go of the frame; the client may come back in a new one.
            frame = 0;
            mapped = false;
            reportShown();
        }
        return;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto &e = reinterpret_cast<const xcb_reparent_notify_event_t &>(event);
        // The target's ReparentNotify comes through its own selection; the window manager has put
        // it into another frame or taken it out of one.
        if (e.window != target)
            return;
        frame = x().topLevelAncestor(target);
        // Without a frame that can be read, the target counts as unframed and unmapped, so
        // reportShown() sends false.
        if (frame == 0 || !readFrame()) {
            frame = 0;
            mapped = false;
        } else {
            place(false);
            emit q->frameChanged(frameRect);
        }
        reportShown();
        return;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto &e = reinterpret_cast<const xcb_property_notify_event_t &>(event);
        X11Context &context = x();
        // The root reports every one of its property changes; only the three the hints are read
        // from matter.
        const bool ours =
            (e.window == target && (e.atom == context.atom(X11Context::NET_WM_STATE) ||
                                    e.atom == context.atom(X11Context::NET_WM_DESKTOP))) ||
            (e.window == root && e.atom == context.atom(X11Context::NET_CURRENT_DESKTOP));
        if (ours) {
            readHints();
            reportShown();
        }
        return;
    }
    default:
        return;
    }
}
