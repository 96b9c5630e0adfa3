/*
 * Registrations live in a hash from id to combination, and holdElsewhere fills a set of combined
 * key codes that registration must avoid. press() looks the combination up among the registrations
 * and emits activated with the matching id.
 */
#include "platform/null/null_global_hotkeys.h"

NullGlobalHotkeys::NullGlobalHotkeys(bool available, QObject *parent)
    : GlobalHotkeys(parent), m_available(available) {}

bool NullGlobalHotkeys::registerHotkey(int id, Qt::KeyboardModifiers modifiers, Qt::Key key) {
    const QKeyCombination combination(modifiers, key);
    if (!m_available || m_registered.contains(id) ||
        m_heldElsewhere.contains(combination.toCombined()))
        return false;
    // A linear scan, because the hash is keyed by id: the same combination under a second id is
    // refused, so press finds at most one match.
    for (const QKeyCombination &other : std::as_const(m_registered)) {
        if (other == combination)
            return false;
    }
    m_registered.insert(id, combination);
    rememberId(id);
    return true;
}

void NullGlobalHotkeys::unregisterHotkey(int id) {
    if (m_registered.remove(id) > 0)
        forgetId(id);
}

void NullGlobalHotkeys::holdElsewhere(Qt::KeyboardModifiers modifiers, Qt::Key key) {
    m_heldElsewhere.insert(QKeyCombination(modifiers, key).toCombined());
}

bool NullGlobalHotkeys::press(Qt::KeyboardModifiers modifiers, Qt::Key key) {
    const QKeyCombination combination(modifiers, key);
    for (auto it = m_registered.cbegin(); it != m_registered.cend(); ++it) {
        if (it.value() == combination) {
            emit activated(it.key());
            return true;
        }
    }
    return false;
}
