#pragma once

#include "platform/platform.h"

class X11Context;
class X11WindowCapture;
class X11WindowSystem;

class X11Platform : public Platform {
public:
    // Works on Qt's xcb connection; nullptr when Qt does not run on xcb.
    static std::unique_ptr<X11Platform> create();

    explicit X11Platform(std::shared_ptr<X11Context> context);
    ~X11Platform() override;

    QString name() const override;
    bool isAvailable() const override;
    QString unavailableReason() const override;
    WindowSystem &windowSystem() override;
    WindowCapture &windowCapture() override;
    std::unique_ptr<GlobalHotkeys> createGlobalHotkeys(QObject *parent = nullptr) override;
    std::unique_ptr<WindowFollower> createWindowFollower(QObject *parent = nullptr) override;
    std::unique_ptr<WindowWatcher> createWindowWatcher(QObject *parent = nullptr) override;

    // Before the QGuiApplication exists: empty when $DISPLAY can be reached, else why not.
    static QString displayProblem();

private:
    std::shared_ptr<X11Context> m_context;
    std::unique_ptr<X11WindowSystem> m_windowSystem;
    std::unique_ptr<X11WindowCapture> m_windowCapture;
};
