#pragma once

#include <QtGlobal>

#include <deque>

// At most a number of requests within any sixty seconds, so that watching a busy window
// cannot run up the bill of a paid endpoint. Times are milliseconds of a monotonic clock.
class TRequestBudget {
public:
    static constexpr qint64 kMinuteMs = 60 * 1000;

    // windowMs other than a minute only for tests that cannot wait one.
    explicit TRequestBudget(int perMinute, qint64 windowMs = kMinuteMs);

    // Takes one request at now when the last minute has room for it.
    bool TryTake(qint64 now);
    // When the next request may be taken: now, when there is room.
    qint64 NextFreeAt(qint64 now) const;
    int Limit() const { return m_limit; }
    void SetLimit(int perMinute);

private:
    void forgetBefore(qint64 now);

    int m_limit;
    qint64 m_windowMs;
    std::deque<qint64> m_taken; // oldest first
};
