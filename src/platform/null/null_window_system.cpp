/*
 * Keeps the in-memory desktop as a list of handle and window pairs, topmost first, behind one
 * mutex that every public method except setWindowShape holds for its whole call. addWindow hands
 * out rising handles from 1, so 0 can mean no window, both for findWindow and for the active
 * window. Lookups go through findLocked, a linear search by handle that expects the mutex to be
 * held already; find gives the writable form to the methods that change a window.
 */
#include "platform/null/null_window_system.h"

#include <algorithm>

WId NullWindowSystem::addWindow(const NullWindow &window) {
    const std::lock_guard lock(m_mutex);
    // Post-increment: the first window gets 1, the next 2, and a removed handle is never handed
    // out again.
    const WId handle = m_nextHandle++;
    // Prepending puts the newest window on top, so findWindow answers the topmost of several
    // windows sharing a class and title.
    m_windows.prepend({handle, window});
    return handle;
}

void NullWindowSystem::removeWindow(WId window) {
    const std::lock_guard lock(m_mutex);
    m_windows.removeIf([window](const auto &entry) { return entry.first == window; });
    // An unknown handle removes nothing; clearing the active handle keeps activeWindow from naming
    // a window that is gone.
    if (m_active == window)
        m_active = 0;
}

const NullWindow *NullWindowSystem::window(WId window) const {
    const std::lock_guard lock(m_mutex);
    return findLocked(window);
}

std::optional<NullWindow> NullWindowSystem::windowCopy(WId window) const {
    const std::lock_guard lock(m_mutex);
    if (const NullWindow *w = findLocked(window))
        return *w;
    return std::nullopt;
}

// Takes no lock: std::mutex is not recursive, so the callers that already hold it would deadlock.
const NullWindow *NullWindowSystem::findLocked(WId window) const {
    const auto it = std::find_if(m_windows.cbegin(), m_windows.cend(),
                                 [window](const auto &entry) { return entry.first == window; });
    return it == m_windows.cend() ? nullptr : &it->second;
}

WId NullWindowSystem::activeWindow() const {
    const std::lock_guard lock(m_mutex);
    return m_active;
}

NullWindow *NullWindowSystem::find(WId window) {
    return const_cast<NullWindow *>(findLocked(window));
}

QList<TopLevelWindow> NullWindowSystem::topLevelWindows() {
    const std::lock_guard lock(m_mutex);
    QList<TopLevelWindow> windows;
    for (const auto &[handle, window] : std::as_const(m_windows)) {
        // Only listed, unminimised windows with a title count: one titled "Editor" but minimised
        // stays out until activateWindow restores it.
        if (window.listed && !window.minimized && !window.title.isEmpty())
            windows.append({handle, window.className, window.title});
    }
    return windows;
}

WId NullWindowSystem::findWindow(const QString &className, const QString &title) {
    const std::lock_guard lock(m_mutex);
    for (const auto &[handle, window] : std::as_const(m_windows)) {
        if (window.className == className && window.title == title)
            return handle;
    }
    return 0;
}

std::optional<QRect> NullWindowSystem::frameRect(WId window) {
    const std::lock_guard lock(m_mutex);
    if (const NullWindow *w = find(window))
        return w->frame;
    return std::nullopt;
}

bool NullWindowSystem::isMinimized(WId window) {
    const std::lock_guard lock(m_mutex);
    const NullWindow *w = find(window);
    return w != nullptr && w->minimized;
}

bool NullWindowSystem::activateWindow(WId window) {
    const std::lock_guard lock(m_mutex);
    NullWindow *w = find(window);
    if (w == nullptr)
        return false;
    w->minimized = false;
    m_active = window;
    return true;
}

bool NullWindowSystem::setWindowClass(WId window, const QString &className) {
    const std::lock_guard lock(m_mutex);
    NullWindow *w = find(window);
    if (w == nullptr || className.isEmpty())
        return false;
    w->className = className;
    return true;
}

bool NullWindowSystem::setWindowShape(WId /*window*/, const QRegion & /*region*/) {
    // Our own windows are not on the in-memory desktop; shaping them always works.
    return true;
}
