/*
 * Declares the Win32 platform. It owns one window system and one window capture for its whole life
 * and creates the other services on request.
 */
#pragma once

#include "platform/platform.h"

// Only forward-declared here, so the destructor must be defined out of line, where these types are
// complete.
class Win32WindowCapture;
class Win32WindowSystem;

// The desktop of Windows: its top-level windows, PrintWindow, RegisterHotKey.
class Win32Platform : public Platform {
public:
    Win32Platform();
    ~Win32Platform() override;

    QString name() const override;
    bool isAvailable() const override;
    QString unavailableReason() const override;
    WindowSystem &windowSystem() override;
    WindowCapture &windowCapture() override;
    std::unique_ptr<GlobalHotkeys> createGlobalHotkeys(QObject *parent = nullptr) override;
    std::unique_ptr<WindowFollower> createWindowFollower(QObject *parent = nullptr) override;
    std::unique_ptr<WindowWatcher> createWindowWatcher(QObject *parent = nullptr) override;

private:
    std::unique_ptr<Win32WindowSystem> m_windowSystem;
    std::unique_ptr<Win32WindowCapture> m_windowCapture;
};
