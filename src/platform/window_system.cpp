/*
 * Gives every window system activation by class and title, built on findWindow().
 */
#include "platform/window_system.h"

WindowSystem::~WindowSystem() = default;

bool WindowSystem::activateWindow(const QString &className, const QString &title) {
    const WId window = findWindow(className, title);
    // A result of 0 means no window was found, and nothing is activated.
    return window != 0 && activateWindow(window);
}
