#pragma once

#include "platform/window_watcher.h"

#include <memory>

// DAMAGE reports on the application's window, on a connection and a thread of their own.
// Only what the application draws into its own window counts: the window manager's
// decoration changing with the focus does not.
class X11WindowWatcher : public WindowWatcher {
    Q_OBJECT

public:
    explicit X11WindowWatcher(QObject *parent = nullptr);
    ~X11WindowWatcher() override;

    void watch(WId target) override;
    void stop() override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
