#include "platform/x11/x11_window_follower.h"

#include "platform/platform_log.h"
#include "platform/x11/x11_context.h"
#include "platform/x11/x11_reply.h"

#include <xcb/xcb.h>

#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

constexpr quint32 kAllDesktops = 0xFFFFFFFF;

struct Command {
    enum Kind { Follow, Restack, Stop, Quit } kind = Stop;
    quint32 target = 0;
    quint32 own = 0;
    QRect placement;
};

} // namespace

struct X11WindowFollower::Private {
    X11WindowFollower *q = nullptr;
    std::shared_ptr<X11Context> x;
    int wake = -1; // eventfd: commands are waiting
    std::thread thread;

    std::mutex mutex;
    std::deque<Command> commands; // guarded by mutex

    // Owned by the thread.
    quint32 target = 0;
    quint32 frame = 0;
    quint32 own = 0;
    QRect placement;
    QRect frameRect;
    bool mapped = false;
    bool hidden = false;       // _NET_WM_STATE_HIDDEN
    bool otherDesktop = false; // _NET_WM_DESKTOP is neither the current one nor all
    std::optional<bool> reportedShown;
    bool broken = false; // the connection failed

    void post(Command command) {
        {
            const std::lock_guard lock(mutex);
            commands.push_back(std::move(command));
        }
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
    }

    void run();
    bool runCommands(); // false: quit
    void handle(const xcb_generic_event_t *event);
    void startFollowing(const Command &command);
    void endFollowing();
    void closed();
    bool readFrame();
    void readHints();
    void place(bool stackOnly);
    void reportShown();
};

X11WindowFollower::X11WindowFollower(QObject *parent)
    : WindowFollower(parent), d(std::make_unique<Private>()) {
    d->q = this;
    d->x = X11Context::connectToDisplay();
    d->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!d->x || d->wake < 0) {
        qCWarning(lcPlatform) << "Cannot follow windows: no connection of its own to the display";
        return;
    }
    // Frames are children of the root: their moves, maps and restacks are reported there, and
    // so is the change of the current desktop.
    const quint32 mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(d->x->connection(), d->x->root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(d->x->connection());
    d->thread = std::thread([this] { d->run(); });
}

X11WindowFollower::~X11WindowFollower() {
    if (d->thread.joinable()) {
        d->post({Command::Quit, 0, 0, {}});
        d->thread.join();
    }
    if (d->wake >= 0)
        ::close(d->wake);
}

void X11WindowFollower::follow(WId target, WId own, QRect placement) {
    if (!d->thread.joinable()) {
        emit targetClosed();
        return;
    }
    d->post({Command::Follow, quint32(target), quint32(own), placement});
}

void X11WindowFollower::restack() {
    if (d->thread.joinable())
        d->post({Command::Restack, 0, 0, {}});
}

void X11WindowFollower::stop() {
    if (d->thread.joinable())
        d->post({Command::Stop, 0, 0, {}});
}

void X11WindowFollower::Private::run() {
    xcb_connection_t *c = x->connection();
    pollfd fds[2] = {{wake, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
    for (;;) {
        quint64 count = 0;
        [[maybe_unused]] const ssize_t drained = ::read(wake, &count, sizeof count);
        if (!runCommands())
            break;
        if (!broken) {
            // Round trips made while handling may queue further events; they are taken here.
            while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
                handle(event);
                std::free(event);
            }
            xcb_flush(c);
            if (xcb_connection_has_error(c) != 0) {
                // Nothing can be followed any more; the owner hears it at every follow().
                broken = true;
                if (target != 0)
                    closed();
            }
        }
        poll(fds, broken ? 1 : 2, -1);
    }
    endFollowing();
    if (!broken)
        xcb_flush(c);
}

bool X11WindowFollower::Private::runCommands() {
    std::deque<Command> taken;
    {
        const std::lock_guard lock(mutex);
        taken.swap(commands);
    }
    for (const Command &command : taken) {
        switch (command.kind) {
        case Command::Follow:
            if (broken)
                emit q->targetClosed();
            else
                startFollowing(command);
            break;
        case Command::Restack:
            if (!broken)
                place(true);
            break;
        case Command::Stop:
            endFollowing();
            break;
        case Command::Quit:
            return false;
        }
    }
    return true;
}

void X11WindowFollower::Private::startFollowing(const Command &command) {
    xcb_connection_t *c = x->connection();
    if (command.target != target)
        endFollowing();
    own = command.own;
    placement = command.placement;
    if (target == 0) {
        // Its end, its new frame and its state; the frame itself is watched through the root.
        const quint32 mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        XcbPtr<xcb_generic_error_t> error(xcb_request_check(
            c, xcb_change_window_attributes_checked(c, command.target, XCB_CW_EVENT_MASK, &mask)));
        target = command.target;
        reportedShown.reset();
        if (error) {
            closed();
            return;
        }
    }
    frame = x->topLevelAncestor(target);
    if (frame == 0 || !readFrame()) {
        closed();
        return;
    }
    readHints();
    place(false);
    emit q->frameChanged(frameRect);
    reportShown();
}

void X11WindowFollower::Private::endFollowing() {
    if (target != 0 && !broken) {
        const quint32 none = XCB_EVENT_MASK_NO_EVENT;
        // The window may be gone already; then there is nothing to undo.
        xcb_discard_reply(x->connection(), xcb_change_window_attributes_checked(
                                               x->connection(), target, XCB_CW_EVENT_MASK, &none)
                                               .sequence);
    }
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
    xcb_connection_t *c = x->connection();
    const auto geometryCookie = xcb_get_geometry(c, frame);
    const auto attributesCookie = xcb_get_window_attributes(c, frame);
    XcbPtr<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, nullptr));
    XcbPtr<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, attributesCookie, nullptr));
    if (!geometry || !attributes)
        return false;
    const int border = geometry->border_width;
    frameRect = QRect(geometry->x, geometry->y, geometry->width + 2 * border,
                      geometry->height + 2 * border);
    mapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    return true;
}

void X11WindowFollower::Private::readHints() {
    const unsigned int stateRequest =
        x->requestProperty(target, x->atom(X11Context::NET_WM_STATE), 64 * 4);
    const unsigned int desktopRequest =
        x->requestProperty(target, x->atom(X11Context::NET_WM_DESKTOP), 4);
    const unsigned int currentRequest =
        x->requestProperty(x->root(), x->atom(X11Context::NET_CURRENT_DESKTOP), 4);
    const QList<quint32> states =
        X11Context::windowList(x->takeProperty(stateRequest).value_or(X11Context::Property{}));
    hidden = states.contains(x->atom(X11Context::NET_WM_STATE_HIDDEN));
    const std::optional<quint32> desktop = X11Context::cardinal(x->takeProperty(desktopRequest));
    const std::optional<quint32> current = X11Context::cardinal(x->takeProperty(currentRequest));
    otherDesktop = desktop && current && *desktop != kAllDesktops && *desktop != *current;
}

void X11WindowFollower::Private::place(bool stackOnly) {
    if (own == 0 || frame == 0)
        return;
    xcb_connection_t *c = x->connection();
    xcb_void_cookie_t cookie{};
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
        const quint32 values[] = {quint32(at.x()),
                                  quint32(at.y()),
                                  quint32(std::max(1, at.width())),
                                  quint32(std::max(1, at.height())),
                                  frame,
                                  XCB_STACK_MODE_ABOVE};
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
    if (reportedShown == shown)
        return;
    reportedShown = shown;
    emit q->visibilityChanged(shown);
}

void X11WindowFollower::Private::handle(const xcb_generic_event_t *event) {
    if (target == 0)
        return;
    switch (event->response_type & 0x7f) {
    case XCB_CONFIGURE_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        if (e->window == own || e->event != x->root())
            return;
        if (e->window == frame) {
            frameRect =
                QRect(e->x, e->y, e->width + 2 * e->border_width, e->height + 2 * e->border_width);
            place(false);
            emit q->frameChanged(frameRect);
        } else if (e->above_sibling == frame) {
            // Another window went right above the target, below us: we go back on top of it.
            place(true);
        }
        return;
    }
    case XCB_MAP_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_map_notify_event_t *>(event);
        if (e->window == frame && e->event == x->root()) {
            mapped = true;
            place(true);
            reportShown();
        }
        return;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_unmap_notify_event_t *>(event);
        if (e->window == frame && e->event == x->root()) {
            mapped = false;
            reportShown();
        }
        return;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
        if (e->window == target) {
            closed();
        } else if (e->window == frame) {
            // The window manager lets go of the frame; the client may come back in a new one.
            frame = 0;
            mapped = false;
            reportShown();
        }
        return;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
        if (e->window != target)
            return;
        frame = x->topLevelAncestor(target);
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
        const auto *e = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        const bool ours =
            (e->window == target && (e->atom == x->atom(X11Context::NET_WM_STATE) ||
                                     e->atom == x->atom(X11Context::NET_WM_DESKTOP))) ||
            (e->window == x->root() && e->atom == x->atom(X11Context::NET_CURRENT_DESKTOP));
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
