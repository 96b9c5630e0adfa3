/*
 * Turns a test's draw() calls into the watcher's signals for windows of a NullWindowSystem,
 * reading them through windowCopy so a capture thread may share the desktop. watch() reports the
 * client area on a later event-loop pass, sized like the frame at origin 0,0; a watch replaced or
 * stopped before then reports nothing.
 */
#include "platform/null/null_window_watcher.h"

#include "platform/null/null_window_system.h"

#include <QTimer>

NullWindowWatcher::NullWindowWatcher(NullWindowSystem &windows, QObject *parent)
    : WindowWatcher(parent), m_windows(windows) {}

void NullWindowWatcher::watch(WId target) {
    m_target = target;
    // Reported later, as a real desktop would, never from inside the call.
    QTimer::singleShot(0, this, [this, target] {
        if (m_target != target)
            return;
        const std::optional<NullWindow> window = m_windows.windowCopy(target);
        if (!window) {
            m_target = 0;
            emit targetClosed();
            return;
        }
        emit clientAreaChanged(QRect(QPoint(0, 0), window->frame.size()));
    });
}

void NullWindowWatcher::stop() {
    m_target = 0;
}

void NullWindowWatcher::draw(const QRect &area) {
    if (m_target == 0)
        return;
    if (!m_windows.windowCopy(m_target)) {
        m_target = 0;
        emit targetClosed();
        return;
    }
    emit changed(area);
}
