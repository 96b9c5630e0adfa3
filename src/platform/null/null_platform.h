#pragma once

#include "platform/platform.h"

class NullWindowCapture;
class NullWindowSystem;

// The backend without a windowing system. With a reason it stands for "unavailable" (the
// fallback); without one it is the test double of an available desktop.
class NullPlatform : public Platform {
public:
    explicit NullPlatform(QString unavailableReason = {});
    ~NullPlatform() override;

    QString name() const override;
    bool isAvailable() const override;
    QString unavailableReason() const override;
    WindowSystem &windowSystem() override;
    WindowCapture &windowCapture() override;
    std::unique_ptr<GlobalHotkeys> createGlobalHotkeys(QObject *parent = nullptr) override;
    std::unique_ptr<WindowFollower> createWindowFollower(QObject *parent = nullptr) override;
    std::unique_ptr<WindowWatcher> createWindowWatcher(QObject *parent = nullptr) override;

    NullWindowSystem &nullWindowSystem() { return *m_windowSystem; }

private:
    QString m_unavailableReason;
    std::unique_ptr<NullWindowSystem> m_windowSystem;
    std::unique_ptr<NullWindowCapture> m_windowCapture;
};
