#pragma once

#include "platform/single_instance_lock.h"

// A named mutex in the logon session's namespace (no Global\ or Local\ prefix), owned from
// creation. The system releases it when the process ends, however it ends.
class Win32InstanceLock : public SingleInstanceLock {
public:
    explicit Win32InstanceLock(QString name);
    ~Win32InstanceLock() override;
    Win32InstanceLock(const Win32InstanceLock &) = delete;
    Win32InstanceLock &operator=(const Win32InstanceLock &) = delete;

    bool tryAcquire() override;
    void release() override;
    bool isHeld() const override;
    QString errorString() const override;

private:
    QString m_name;
    void *m_handle = nullptr;
    QString m_error;
};
