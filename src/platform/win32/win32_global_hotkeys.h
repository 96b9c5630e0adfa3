#pragma once

#include "platform/global_hotkeys.h"

#include <memory>

// RegisterHotKey on a message-only window of its own, created on the thread that makes the
// object; WM_HOTKEY reaches it through that thread's message loop (Qt's event loop). The
// system frees the combinations when the window is destroyed or the process ends.
class Win32GlobalHotkeys : public GlobalHotkeys {
    Q_OBJECT

public:
    explicit Win32GlobalHotkeys(QObject *parent = nullptr);
    ~Win32GlobalHotkeys() override;

    bool registerHotkey(int id, Qt::KeyboardModifiers modifiers, Qt::Key key) override;
    void unregisterHotkey(int id) override;

    // The virtual-key code for a key; 0 when the key has none on this keyboard.
    static unsigned int virtualKeyFor(Qt::Key key);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
