#pragma once

#include <QtGlobal>

#include <deque>

// At most a number of requests within any sixty seconds, so that watching a busy window
// cannot run up the bill of a paid endpoint. Times are milliseconds of a monotonic clock.
class TRequestBudget {
public:
    explicit TRequestBudget(int perMinute);

    // Takes one request at now when the last minute has room for it.
    bool TryTake(qint64 now);
    // When the next request may be taken: now, when there is room.
    qint64 NextFreeAt(qint64 now) const;
    int Limit() const { return m_limit; }

private:
    void forgetBefore(qint64 now);

    static constexpr qint64 kWindowMs = 60 * 1000;
    int m_limit;
    std::deque<qint64> m_taken; // oldest first
};
