#include "ui/window_info.h"

#include "platform/window_system.h"

TWindowInfo::TWindowInfo(WindowSystem *windows) : m_windows(windows) {}

void TWindowInfo::Refresh() {
    FItems.clear();
    if (!m_windows)
        return;
    // The window system applies the filters and cuts titles and class names to their limits.
    const QList<TopLevelWindow> windows = m_windows->topLevelWindows();
    FItems.reserve(windows.size());
    for (const TopLevelWindow &window : windows) {
        if (window.title.isEmpty())
            continue;
        FItems.append({window.className, window.handle, window.title});
    }
}
