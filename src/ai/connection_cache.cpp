/*
 * Keeps a process-wide pool of libcurl multi handles, so that connections left open by a finished
 * transfer serve the next one, and one share that every easy handle joins for name lookups and TLS
 * sessions. A transfer borrows a handle through a Lease, which hands it back when destroyed. The
 * idle list sits behind one mutex; the share's data has one mutex per lock kind. The pool must be
 * built after curl_global_init.
 */
#include "ai/connection_cache.h"

#include <array>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Multi handles kept when idle; each holds the few connections it last used.
constexpr size_t kIdleHandles = 4;
// Caps the connections each multi handle keeps open once its transfers end.
constexpr long kConnectionsPerHandle = 8;

class Pool {
public:
    // After curl_global_init, which the chat client does.
    Pool() {
        m_share = curl_share_init();
        if (!m_share)
            throw std::bad_alloc();
        curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &Pool::lock);
        curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &Pool::unlock);
        curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }

    CURLSH *share() const { return m_share; }

    CURLM *take(const QByteArray &origin) {
        {
            std::lock_guard guard(m_mutex);
            if (!m_idle.empty()) {
                // The scan runs newest first, so the latest handle for the origin wins;
                // std::prev(it.base()) gives the forward iterator at that element.
                auto chosen = m_idle.end() - 1; // the most recent, unless one knows the origin
                for (auto it = m_idle.rbegin(); it != m_idle.rend(); ++it) {
                    if (it->origin == origin) {
                        chosen = std::prev(it.base());
                        break;
                    }
                }
                CURLM *multi = chosen->multi;
                m_idle.erase(chosen);
                return multi;
            }
        }
        // With no idle handle, a new one is made outside the mutex.
        CURLM *multi = curl_multi_init();
        if (!multi)
            throw std::bad_alloc();
        curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kConnectionsPerHandle);
        return multi;
    }

    void giveBack(CURLM *multi, const QByteArray &origin) {
        CURLM *surplus = nullptr;
        {
            std::lock_guard guard(m_mutex);
            m_idle.push_back({multi, origin});
            // With a fifth idle handle the oldest is dropped, and it is cleaned up only after the
            // mutex is released, so closing its connections does not block other threads.
            if (m_idle.size() > kIdleHandles) {
                surplus = m_idle.front().multi;
                m_idle.erase(m_idle.begin());
            }
        }
        if (surplus)
            curl_multi_cleanup(surplus); // closes its connections
    }

private:
    struct Idle {
        CURLM *multi;
        QByteArray origin;
    };

    static void lock(CURL *, curl_lock_data data, curl_lock_access, void *self) {
        // at() throws std::out_of_range for a kind at or past CURL_LOCK_DATA_LAST.
        static_cast<Pool *>(self)->m_locks.at(size_t(data)).lock();
    }
    static void unlock(CURL *, curl_lock_data data, void *self) {
        static_cast<Pool *>(self)->m_locks.at(size_t(data)).unlock();
    }

    CURLSH *m_share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> m_locks;
    std::mutex m_mutex;
    std::vector<Idle> m_idle;
};

// Never destroyed: a worker may still end a transfer while the process exits, and the
// operating system closes what is left open.
Pool &pool() {
    static Pool *instance = new Pool;
    return *instance;
}

} // namespace

TConnectionCache::Lease::~Lease() {
    pool().giveBack(m_multi, m_origin);
}

TConnectionCache::Lease TConnectionCache::borrow(const QByteArray &origin) {
    return Lease(pool().take(origin), origin);
}

CURLSH *TConnectionCache::share() {
    return pool().share();
}
