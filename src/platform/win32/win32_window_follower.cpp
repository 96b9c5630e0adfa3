#include "platform/win32/win32_window_follower.h"

#include "platform/platform_log.h"
#include "platform/win32/win32_event_thread.h"

#include <optional>

namespace {

// WDA_EXCLUDEFROMCAPTURE (Windows 10 2004 and later): screen captures leave the window out.
constexpr DWORD kExcludeFromCapture = 0x00000011;

} // namespace

// Everything but the thread itself is owned by the thread: commands and events run there.
struct Win32WindowFollower::Private : Win32TargetThread {
    Win32WindowFollower *q = nullptr;

    HWND own = nullptr;
    QRect placement;
    QRect frame;
    std::optional<bool> reportedShown;

    void event(DWORD event, HWND window) override;
    void tick() override { check(); }
    void end() override { endFollowing(); }
    void startFollowing(HWND newTarget, HWND newOwn, const QRect &newPlacement);
    void endFollowing();
    void closed();
    void check();
    void place(bool stackOnly);
    void reportShown();
};

Win32WindowFollower::Win32WindowFollower(QObject *parent)
    : WindowFollower(parent), d(std::make_unique<Private>()) {
    d->q = this;
    d->startThread();
}

Win32WindowFollower::~Win32WindowFollower() {
    d->finishThread();
}

void Win32WindowFollower::follow(WId target, WId own, QRect placement) {
    // Only the process that owns the window may set this; where the system cannot, captures
    // of the target by PrintWindow leave our window out anyway.
    if (!SetWindowDisplayAffinity(Win32::toHwnd(own), kExcludeFromCapture))
        qCDebug(lcPlatform) << "The overlay cannot be left out of screen captures, error"
                            << GetLastError();
    d->thread->post([this, target, own, placement] {
        d->startFollowing(Win32::toHwnd(target), Win32::toHwnd(own), placement);
    });
}

void Win32WindowFollower::restack() {
    d->thread->post([this] { d->place(true); });
}

void Win32WindowFollower::stop() {
    d->thread->post([this] { d->endFollowing(); });
}

void Win32WindowFollower::Private::startFollowing(HWND newTarget, HWND newOwn,
                                                  const QRect &newPlacement) {
    if (newTarget != target)
        endFollowing();
    own = newOwn;
    placement = newPlacement;
    if (target == nullptr) {
        target = newTarget;
        reportedShown.reset();
        hookTarget(kCheckIntervalMs);
    }
    const std::optional<QRect> rect = Win32::windowRect(target);
    if (!rect) {
        closed();
        return;
    }
    frame = *rect;
    place(false);
    emit q->frameChanged(frame);
    reportShown();
}

void Win32WindowFollower::Private::endFollowing() {
    if (target != nullptr)
        unhookTarget();
    target = nullptr;
    own = nullptr;
    reportedShown.reset();
}

void Win32WindowFollower::Private::closed() {
    endFollowing();
    emit q->targetClosed();
}

void Win32WindowFollower::Private::event(DWORD event, HWND window) {
    if (event == EVENT_OBJECT_DESTROY && window == target) {
        closed();
        return;
    }
    check();
}

void Win32WindowFollower::Private::check() {
    if (target == nullptr)
        return;
    const std::optional<QRect> rect = Win32::windowRect(target);
    if (!rect) {
        closed();
        return;
    }
    if (*rect != frame) {
        frame = *rect;
        place(false);
        emit q->frameChanged(frame);
    } else if (GetWindow(target, GW_HWNDPREV) != own) {
        // Another window went right above the target, below us, or we were pushed down.
        place(true);
    }
    reportShown();
}

void Win32WindowFollower::Private::place(bool stackOnly) {
    if (own == nullptr || target == nullptr)
        return;
    // Directly above the target: behind whatever lies right above it now.
    HWND above = GetWindow(target, GW_HWNDPREV);
    UINT flags = SWP_NOACTIVATE | SWP_NOOWNERZORDER | SWP_ASYNCWINDOWPOS;
    if (above == own)
        flags |= SWP_NOZORDER;
    QRect at;
    if (stackOnly) {
        if (above == own)
            return;
        flags |= SWP_NOMOVE | SWP_NOSIZE;
    } else {
        // Cut at the frame's edges at once, so nothing of ours hangs beside a smaller frame.
        at = placement.translated(frame.topLeft()) & frame;
        if (at.isEmpty())
            at = QRect(placement.topLeft() + frame.topLeft(), QSize(1, 1));
    }
    SetWindowPos(own, above != nullptr ? above : HWND_TOP, at.x(), at.y(), at.width(), at.height(),
                 flags);
}

void Win32WindowFollower::Private::reportShown() {
    const bool shown = target != nullptr && Win32::isShown(target);
    if (reportedShown == shown)
        return;
    reportedShown = shown;
    emit q->visibilityChanged(shown);
}
