/*
 * follow() only stores the target and schedules refresh on the event loop; refresh reads a copy of
 * the window and reports its frame and visibility, or targetClosed when the window is gone.
 */
#include "platform/null/null_window_follower.h"

#include "platform/null/null_window_system.h"

#include <QTimer>

NullWindowFollower::NullWindowFollower(NullWindowSystem &windows, QObject *parent)
    : WindowFollower(parent), m_windows(windows) {}

void NullWindowFollower::follow(WId target, WId /*own*/, QRect /*placement*/) {
    m_target = target;
    // Reported later, as a real desktop would, never from inside the call.
    QTimer::singleShot(0, this, &NullWindowFollower::refresh);
}

void NullWindowFollower::stop() {
    m_target = 0;
}

void NullWindowFollower::refresh() {
    if (m_target == 0)
        return;
    const std::optional<NullWindow> window = m_windows.windowCopy(m_target);
    if (!window) {
        // Cleared before emitting, so later refreshes report nothing until follow() is called
        // again.
        m_target = 0;
        emit targetClosed();
        return;
    }
    emit frameChanged(window->frame);
    emit visibilityChanged(!window->minimized && window->listed);
}
