/*
 * Tracks registered ids for unregisterAll; backends update them through rememberId and forgetId.
 */
#include "platform/global_hotkeys.h"

GlobalHotkeys::~GlobalHotkeys() = default;

void GlobalHotkeys::unregisterAll() {
    // Copied, because unregisterHotkey may call forgetId during the loop.
    const QList<int> ids = m_ids;
    for (const int id : ids)
        unregisterHotkey(id);
}

void GlobalHotkeys::rememberId(int id) {
    if (!m_ids.contains(id))
        m_ids.append(id);
}

void GlobalHotkeys::forgetId(int id) {
    m_ids.removeAll(id);
}
