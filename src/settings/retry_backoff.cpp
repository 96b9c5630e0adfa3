/*
 * Grows a retry delay on each time-out and clears it on an answer, keeping the earliest next try
 * as a time.
 */
#include "settings/retry_backoff.h"

#include <algorithm>
#include <limits>

TRetryBackoff::TRetryBackoff(qint64 firstMs, qint64 longestMs)
    : m_firstMs(firstMs), m_longestMs(std::max(firstMs, longestMs)),
      m_nextTry(std::numeric_limits<qint64>::min()) {}

void TRetryBackoff::TimedOut(qint64 now) {
    // With first 500 and longest 3000 the delays run 500, 1000, 2000, 3000, 3000.
    m_delayMs = m_delayMs == 0 ? m_firstMs : std::min(m_delayMs * 2, m_longestMs);
    m_nextTry = now + m_delayMs;
}

void TRetryBackoff::Answered() {
    m_delayMs = 0;
    m_nextTry = std::numeric_limits<qint64>::min();
}
