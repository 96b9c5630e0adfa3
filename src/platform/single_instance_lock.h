#pragma once

#include <QString>

// One running instance per user session. The holder keeps the lock until release() or
// until the process ends in any way; the operating system then frees it.
class SingleInstanceLock {
public:
    virtual ~SingleInstanceLock();

    // True when this object now holds the lock (or already held it). False when another
    // instance holds it, or when the lock could not be made at all: errorString() then
    // says why.
    virtual bool tryAcquire() = 0;
    virtual void release() = 0;
    virtual bool isHeld() const = 0;

    // Empty unless the last tryAcquire() failed for a reason other than another instance.
    virtual QString errorString() const = 0;
};
