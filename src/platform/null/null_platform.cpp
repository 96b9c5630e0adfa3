/*
 * Owns one in-memory window system and a capture that reads it; the followers and watchers it
 * creates share that window system, so a test's changes to the desktop reach all of them.
 */
#include "platform/null/null_platform.h"

#include "platform/null/null_global_hotkeys.h"
#include "platform/null/null_window_capture.h"
#include "platform/null/null_window_follower.h"
#include "platform/null/null_window_watcher.h"
#include "platform/null/null_window_system.h"

// Members are initialized in declaration order, so m_windowSystem exists before the capture binds
// to it.
NullPlatform::NullPlatform(QString unavailableReason)
    : m_unavailableReason(std::move(unavailableReason)),
      m_windowSystem(std::make_unique<NullWindowSystem>()),
      m_windowCapture(std::make_unique<NullWindowCapture>(*m_windowSystem)) {}

// Defined here, where NullWindowSystem and NullWindowCapture are complete types, so the unique_ptr
// members can destroy them.
NullPlatform::~NullPlatform() = default;

QString NullPlatform::name() const {
    return QStringLiteral("null");
}

bool NullPlatform::isAvailable() const {
    return m_unavailableReason.isEmpty();
}

QString NullPlatform::unavailableReason() const {
    return m_unavailableReason;
}

WindowSystem &NullPlatform::windowSystem() {
    return *m_windowSystem;
}

WindowCapture &NullPlatform::windowCapture() {
    return *m_windowCapture;
}

std::unique_ptr<GlobalHotkeys> NullPlatform::createGlobalHotkeys(QObject *parent) {
    // Registration fails whenever a reason was given.
    return std::make_unique<NullGlobalHotkeys>(isAvailable(), parent);
}

std::unique_ptr<WindowFollower> NullPlatform::createWindowFollower(QObject *parent) {
    return std::make_unique<NullWindowFollower>(*m_windowSystem, parent);
}

std::unique_ptr<WindowWatcher> NullPlatform::createWindowWatcher(QObject *parent) {
    return std::make_unique<NullWindowWatcher>(*m_windowSystem, parent);
}
