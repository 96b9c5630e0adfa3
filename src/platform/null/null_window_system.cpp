#include "platform/null/null_window_system.h"

#include <algorithm>

WId NullWindowSystem::addWindow(const NullWindow &window) {
    const WId handle = m_nextHandle++;
    m_windows.prepend({handle, window});
    return handle;
}

void NullWindowSystem::removeWindow(WId window) {
    m_windows.removeIf([window](const auto &entry) { return entry.first == window; });
    if (m_active == window)
        m_active = 0;
}

const NullWindow *NullWindowSystem::window(WId window) const {
    const auto it = std::find_if(m_windows.cbegin(), m_windows.cend(),
                                 [window](const auto &entry) { return entry.first == window; });
    return it == m_windows.cend() ? nullptr : &it->second;
}

NullWindow *NullWindowSystem::find(WId window) {
    return const_cast<NullWindow *>(std::as_const(*this).window(window));
}

QList<TopLevelWindow> NullWindowSystem::topLevelWindows() {
    QList<TopLevelWindow> windows;
    for (const auto &[handle, window] : std::as_const(m_windows)) {
        if (window.listed && !window.minimized && !window.title.isEmpty())
            windows.append({handle, window.className, window.title});
    }
    return windows;
}

WId NullWindowSystem::findWindow(const QString &className, const QString &title) {
    for (const auto &[handle, window] : std::as_const(m_windows)) {
        if (window.className == className && window.title == title)
            return handle;
    }
    return 0;
}

std::optional<QRect> NullWindowSystem::frameRect(WId window) {
    if (const NullWindow *w = find(window))
        return w->frame;
    return std::nullopt;
}

bool NullWindowSystem::isMinimized(WId window) {
    const NullWindow *w = find(window);
    return w != nullptr && w->minimized;
}

bool NullWindowSystem::activateWindow(WId window) {
    NullWindow *w = find(window);
    if (w == nullptr)
        return false;
    w->minimized = false;
    m_active = window;
    return true;
}

bool NullWindowSystem::setWindowClass(WId window, const QString &className) {
    NullWindow *w = find(window);
    if (w == nullptr || className.isEmpty())
        return false;
    w->className = className;
    return true;
}
