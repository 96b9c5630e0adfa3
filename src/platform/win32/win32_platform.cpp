/*
 * Wires the Win32 backend together. The window system and window capture are made once with the
 * platform and handed out by reference for its lifetime. Hotkeys, followers and watchers are
 * created new on each call and belong to the caller.
 */
#include "platform/win32/win32_platform.h"

#include "platform/win32/win32_global_hotkeys.h"
#include "platform/win32/win32_window_capture.h"
#include "platform/win32/win32_window_follower.h"
#include "platform/win32/win32_window_system.h"
#include "platform/win32/win32_window_watcher.h"

Win32Platform::Win32Platform()
    : m_windowSystem(std::make_unique<Win32WindowSystem>()),
      m_windowCapture(std::make_unique<Win32WindowCapture>()) {}

// Defined here, where the Win32 types are complete, so the unique_ptr members can destroy them.
Win32Platform::~Win32Platform() = default;

QString Win32Platform::name() const {
    return QStringLiteral("win32");
}

bool Win32Platform::isAvailable() const {
    // No runtime check is made, so unavailableReason() returns an empty string.
    return true;
}

QString Win32Platform::unavailableReason() const {
    return {};
}

WindowSystem &Win32Platform::windowSystem() {
    return *m_windowSystem;
}

WindowCapture &Win32Platform::windowCapture() {
    return *m_windowCapture;
}

std::unique_ptr<GlobalHotkeys> Win32Platform::createGlobalHotkeys(QObject *parent) {
    return std::make_unique<Win32GlobalHotkeys>(parent);
}

std::unique_ptr<WindowFollower> Win32Platform::createWindowFollower(QObject *parent) {
    return std::make_unique<Win32WindowFollower>(parent);
}

std::unique_ptr<WindowWatcher> Win32Platform::createWindowWatcher(QObject *parent) {
    return std::make_unique<Win32WindowWatcher>(parent);
}
