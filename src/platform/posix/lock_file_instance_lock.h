#pragma once

#include "platform/single_instance_lock.h"

// An exclusive flock() on a file in the user's runtime folder ($XDG_RUNTIME_DIR, else the
// temporary folder with the user id in the name, since that folder is shared). The kernel
// drops the lock when the process ends, however it ends; the file itself stays, because
// removing it would let two processes lock two different files of the same name.
class LockFileInstanceLock : public SingleInstanceLock {
public:
    explicit LockFileInstanceLock(const QString &name);
    ~LockFileInstanceLock() override;
    LockFileInstanceLock(const LockFileInstanceLock &) = delete;
    LockFileInstanceLock &operator=(const LockFileInstanceLock &) = delete;

    bool tryAcquire() override;
    void release() override;
    bool isHeld() const override;
    QString errorString() const override;

    QString path() const { return m_path; }

    static QString lockFilePath(const QString &name);

private:
    QString m_path;
    int m_fd = -1;
    QString m_error;
};
