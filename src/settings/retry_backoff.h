#pragma once

#include <QtGlobal>

// When a service that did not answer in time is asked again: not before a delay that starts
// at the first and doubles with each further time-out, up to the longest, so a dead service
// stalls one use now and then instead of every use. Any answer, even a refusal, forgets the
// delay. Times are milliseconds of a monotonic clock.
class TRetryBackoff {
public:
    TRetryBackoff(qint64 firstMs, qint64 longestMs);

    bool MayTry(qint64 now) const { return now >= m_nextTry; }
    // The attempt that ended at now timed out.
    void TimedOut(qint64 now);
    void Answered();
    // When the next attempt may be made; in the past when at once.
    qint64 NextTryAt() const { return m_nextTry; }

private:
    qint64 m_firstMs;
    qint64 m_longestMs;
    qint64 m_delayMs = 0; // the delay of the last time-out; 0 after an answer
    qint64 m_nextTry;
};
