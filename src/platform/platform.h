#pragma once

#include <QString>

#include <memory>

class GlobalHotkeys;
class QObject;
class WindowCapture;
class WindowFollower;
class WindowWatcher;
class WindowSystem;

// One windowing backend: the desktop's windows, their images and global hotkeys.
class Platform {
public:
    virtual ~Platform();

    virtual QString name() const = 0;

    // False for the fallback that cannot reach a desktop; unavailableReason() then says
    // why in words the user can act on. The parts still work and report nothing found.
    virtual bool isAvailable() const = 0;
    virtual QString unavailableReason() const = 0;

    virtual WindowSystem &windowSystem() = 0;
    virtual WindowCapture &windowCapture() = 0;
    virtual std::unique_ptr<GlobalHotkeys> createGlobalHotkeys(QObject *parent = nullptr) = 0;
    virtual std::unique_ptr<WindowFollower> createWindowFollower(QObject *parent = nullptr) = 0;
    virtual std::unique_ptr<WindowWatcher> createWindowWatcher(QObject *parent = nullptr) = 0;
};
