/*
 * Registers global hotkeys as passive key grabs on the root window through the shared context's
 * connection, and recognises their presses in a native event filter. A hotkey's Qt modifiers and
 * key become an X modifier mask and the keycodes that produce the key's keysym. Each keycode is
 * grabbed once per lock-modifier variant, so the hotkey fires whatever the CapsLock and NumLock
 * state. The NumLock bit is found once in the constructor, and the keysym table is refreshed on
 * MappingNotify.
 */
#include "platform/x11/x11_global_hotkeys.h"

#include "platform/platform_log.h"
#include "platform/x11/x11_context.h"
#include "platform/x11/x11_reply.h"

#include <QCoreApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>

namespace {

constexpr xcb_keysym_t kNumLockKeysym = 0xff7f;
constexpr xcb_keysym_t kF1Keysym = 0xffbe;
constexpr quint16 kModifierMask =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

struct KeySymbolsFree {
    void operator()(xcb_key_symbols_t *symbols) const { xcb_key_symbols_free(symbols); }
};

// The keysym of a key on the unshifted level: lower case for letters.
xcb_keysym_t keysymFor(Qt::Key key) {
    // F keys run in the same order in Qt and X: Qt::Key_F3 gives kF1Keysym + 2.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return kF1Keysym + (key - Qt::Key_F1);
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return xcb_keysym_t(key - Qt::Key_A + 'a');
    // Within this range, except 0xd7, the key gains 0x20, following the lower-case rule; other
    // codes up to 0xff pass unchanged, and anything else gives 0, which registerHotkey() refuses.
    if (key >= 0xc0 && key <= 0xde && key != 0xd7)
        return xcb_keysym_t(key + 0x20);
    if (key >= 0x20 && key <= 0xff)
        return xcb_keysym_t(key);
    return 0;
}

std::optional<quint16> maskFor(Qt::KeyboardModifiers modifiers) {
    constexpr Qt::KeyboardModifiers supported =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    // Keypad and other modifiers have no grab mask here, so a combination using them is refused
    // rather than grabbed without them.
    if ((modifiers & ~supported) != Qt::NoModifier)
        return std::nullopt;
    quint16 mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

} // namespace

struct X11GlobalHotkeys::Grab {
    int id = 0;
    // Every keycode that yields the hotkey's keysym, each listed once.
    QList<quint8> keycodes;
    quint16 mask = 0;
};

struct X11GlobalHotkeys::Private {
    std::shared_ptr<X11Context> context;
    std::unique_ptr<xcb_key_symbols_t, KeySymbolsFree> symbols;
    quint16 numLockMask = 0;
    QList<Grab> grabs;
};

X11GlobalHotkeys::X11GlobalHotkeys(std::shared_ptr<X11Context> context, QObject *parent)
    : GlobalHotkeys(parent), d(std::make_unique<Private>()) {
    d->context = std::move(context);
    xcb_connection_t *c = d->context->connection();
    d->symbols.reset(xcb_key_symbols_alloc(c));

    // NumLock sits on whichever modifier the keyboard map puts it (mod2 on most).
    QList<xcb_keycode_t> numLock;
    XcbPtr<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(d->symbols.get(), kNumLockKeysym));
    for (const xcb_keycode_t *code = codes.get(); code && *code != XCB_NO_SYMBOL; ++code)
        numLock.append(*code);
    XcbPtr<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    if (mapping) {
        const xcb_keycode_t *modifierCodes = xcb_get_modifier_mapping_keycodes(mapping.get());
        const int perModifier = mapping->keycodes_per_modifier;
        // The map holds the eight modifiers in order, each with keycodes_per_modifier slots, and
        // empty slots hold 0; the row holding NumLock gives its bit, e.g. row 4 gives 1 << 4,
        // XCB_MOD_MASK_2.
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int k = 0; k < perModifier; ++k) {
                const xcb_keycode_t code = modifierCodes[modifier * perModifier + k];
                if (code != 0 && numLock.contains(code))
                    d->numLockMask = quint16(1u << modifier);
            }
        }
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11GlobalHotkeys::~X11GlobalHotkeys() {
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeNativeEventFilter(this);
    // Grabs are released only while Qt's connection still exists; otherwise the server has already
    // dropped them with it.
    if (d->context->isUsable()) {
        for (const Grab &grab : std::as_const(d->grabs))
            ungrab(grab);
        xcb_flush(d->context->connection());
    }
}

QList<quint16> X11GlobalHotkeys::lockVariants() const {
    // CapsLock and NumLock change the modifier state, so each needs its own grab.
    QList<quint16> variants{0, XCB_MOD_MASK_LOCK};
    if (d->numLockMask != 0)
        variants << d->numLockMask << quint16(d->numLockMask | XCB_MOD_MASK_LOCK);
    return variants;
}

bool X11GlobalHotkeys::registerHotkey(int id, Qt::KeyboardModifiers modifiers, Qt::Key key) {
    if (!d->context->isUsable() || registeredIds().contains(id))
        return false;
    const std::optional<quint16> mask = maskFor(modifiers);
    const xcb_keysym_t keysym = keysymFor(key);
    if (!mask || keysym == 0)
        return false;

    Grab grab{id, {}, *mask};
    XcbPtr<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(d->symbols.get(), keysym));
    for (const xcb_keycode_t *code = codes.get(); code && *code != XCB_NO_SYMBOL; ++code) {
        if (!grab.keycodes.contains(*code))
            grab.keycodes.append(*code);
    }
    // A key that no keycode of the current map produces cannot be grabbed.
    if (grab.keycodes.isEmpty())
        return false;
    // A second grab of ours on the same combination would silently replace the first.
    for (const Grab &other : std::as_const(d->grabs)) {
        // Two hotkeys collide when their masks are equal and they share at least one keycode.
        if (other.mask == grab.mask &&
            std::any_of(grab.keycodes.cbegin(), grab.keycodes.cend(),
                        [&](quint8 code) { return other.keycodes.contains(code); }))
            return false;
    }

    xcb_connection_t *c = d->context->connection();
    QList<xcb_void_cookie_t> cookies;
    for (const quint8 code : std::as_const(grab.keycodes)) {
        for (const quint16 variant : lockVariants()) {
            cookies.append(xcb_grab_key_checked(c, 0, d->context->root(), grab.mask | variant, code,
                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    bool refused = false;
    // Every cookie is checked, not just those up to the first failure, so each error is collected
    // and freed.
    for (const xcb_void_cookie_t cookie : std::as_const(cookies)) {
        // BadAccess: another client holds the combination.
        XcbPtr<xcb_generic_error_t> error(xcb_request_check(c, cookie));
        refused = refused || error != nullptr;
    }
    if (refused) {
        // Ungrabbing touches only our own grabs, so the other client's stay as they are.
        ungrab(grab);
        xcb_flush(c);
        return false;
    }
    // Only a hotkey whose grabs all succeeded is kept.
    d->grabs.append(grab);
    rememberId(id);
    return true;
}

void X11GlobalHotkeys::unregisterHotkey(int id) {
    const auto it = std::find_if(d->grabs.begin(), d->grabs.end(),
                                 [id](const Grab &grab) { return grab.id == id; });
    if (it == d->grabs.end())
        return;
    if (d->context->isUsable()) {
        ungrab(*it);
        xcb_flush(d->context->connection());
    }
    // The hotkey is forgotten even when the connection is gone and nothing could be ungrabbed.
    d->grabs.erase(it);
    forgetId(id);
}

void X11GlobalHotkeys::ungrab(const Grab &grab) {
    xcb_connection_t *c = d->context->connection();
    for (const quint8 code : grab.keycodes) {
        // numLockMask is fixed after the constructor, so these are the same variants that
        // registerHotkey() grabbed.
        for (const quint16 variant : lockVariants())
            xcb_ungrab_key(c, code, d->context->root(), grab.mask | variant);
    }
}

bool X11GlobalHotkeys::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) {
    if (eventType != "xcb_generic_event_t")
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    // The top bit marks an event sent by another client; clearing it lets such events match too.
    const quint8 type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        // Keeps the keysym table current for later registrations; the event itself is left to Qt.
        xcb_refresh_keyboard_mapping(d->symbols.get(),
                                     reinterpret_cast<xcb_mapping_notify_event_t *>(event));
        return false;
    }
    if (type != XCB_KEY_PRESS)
        return false;
    auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
    // Only presses reported for the root window come from these grabs.
    if (press->event != d->context->root())
        return false;
    // Lock and pointer-button bits drop out, so Ctrl+Alt+T pressed with NumLock on still reads as
    // Control|Mod1 and equals the stored mask.
    const quint16 mask = press->state & kModifierMask;
    for (const Grab &grab : std::as_const(d->grabs)) {
        if (grab.mask == mask && grab.keycodes.contains(press->detail)) {
            emit activated(grab.id);
            // Qt goes on with the press, for its time: the user's latest action, which Qt puts
            // on the windows the command shows or activates (_NET_WM_USER_TIME and the
            // _NET_ACTIVE_WINDOW request). Swallowed here, Qt would offer an older time, and a
            // window manager that prevents focus stealing would refuse the activation. The
            // press came to the root window, where Qt has no window to deliver it to.
            return false;
        }
    }
    return false;
}
