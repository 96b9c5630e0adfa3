#pragma once

#include "platform/global_hotkeys.h"

#include <QHash>
#include <QKeyCombination>
#include <QSet>

// Hotkeys without a windowing system. Unavailable, every registration fails. Available (the
// test double), registration works, a test presses keys with press(), and holdElsewhere()
// plays another program that already owns a combination.
class NullGlobalHotkeys : public GlobalHotkeys {
    Q_OBJECT

public:
    explicit NullGlobalHotkeys(bool available = true, QObject *parent = nullptr);

    bool registerHotkey(int id, Qt::KeyboardModifiers modifiers, Qt::Key key) override;
    void unregisterHotkey(int id) override;

    void holdElsewhere(Qt::KeyboardModifiers modifiers, Qt::Key key);
    // Emits activated() when the combination is registered; answers whether it was.
    bool press(Qt::KeyboardModifiers modifiers, Qt::Key key);

private:
    bool m_available = true;
    QHash<int, QKeyCombination> m_registered;
    QSet<int> m_heldElsewhere; // QKeyCombination::toCombined()
};
