#pragma once

#include "platform/single_instance_lock.h"

// A lock that only this process sees: the fallback where no system lock exists, and a test
// double. Two objects of the same name exclude each other.
class NullSingleInstanceLock : public SingleInstanceLock {
public:
    explicit NullSingleInstanceLock(QString name);
    ~NullSingleInstanceLock() override;
    NullSingleInstanceLock(const NullSingleInstanceLock &) = delete;
    NullSingleInstanceLock &operator=(const NullSingleInstanceLock &) = delete;

    bool tryAcquire() override;
    void release() override;
    bool isHeld() const override;
    QString errorString() const override;

private:
    QString m_name;
    bool m_held = false;
};
