/*
 * Held names live in one process-wide set behind a mutex; each lock adds its name on acquiring and
 * removes it on release or destruction.
 */
#include "platform/null/null_single_instance_lock.h"

#include <QMutex>
#include <QSet>

namespace {

QMutex heldNamesMutex;
QSet<QString> &heldNames() {
    static QSet<QString> names;
    return names;
}

} // namespace

NullSingleInstanceLock::NullSingleInstanceLock(QString name) : m_name(std::move(name)) {}

NullSingleInstanceLock::~NullSingleInstanceLock() {
    release();
}

bool NullSingleInstanceLock::tryAcquire() {
    // A lock that already holds its name succeeds again without checking the set.
    if (m_held)
        return true;
    const QMutexLocker locker(&heldNamesMutex);
    // Another object of the same name holds it, so this one is refused.
    if (heldNames().contains(m_name))
        return false;
    heldNames().insert(m_name);
    m_held = true;
    return true;
}

void NullSingleInstanceLock::release() {
    if (!m_held)
        return;
    const QMutexLocker locker(&heldNamesMutex);
    heldNames().remove(m_name);
    m_held = false;
}

bool NullSingleInstanceLock::isHeld() const {
    return m_held;
}

QString NullSingleInstanceLock::errorString() const {
    return {};
}
