#include "jobs/request_budget.h"

#include <algorithm>

TRequestBudget::TRequestBudget(int perMinute, qint64 windowMs)
    : m_limit(std::max(1, perMinute)), m_windowMs(windowMs) {}

void TRequestBudget::forgetBefore(qint64 now) {
    while (!m_taken.empty() && m_taken.front() <= now - m_windowMs)
        m_taken.pop_front();
}

bool TRequestBudget::TryTake(qint64 now) {
    forgetBefore(now);
    if (qsizetype(m_taken.size()) >= m_limit)
        return false;
    m_taken.push_back(now);
    return true;
}

qint64 TRequestBudget::NextFreeAt(qint64 now) const {
    // Requests older than the window have no say; the one that frees the room is the oldest
    // of the last `limit` taken.
    qsizetype recent = 0;
    for (const qint64 taken : m_taken)
        recent += taken > now - m_windowMs ? 1 : 0;
    if (recent < m_limit)
        return now;
    return m_taken.at(m_taken.size() - std::size_t(m_limit)) + m_windowMs;
}

void TRequestBudget::SetLimit(int perMinute) {
    m_limit = std::max(1, perMinute);
}
