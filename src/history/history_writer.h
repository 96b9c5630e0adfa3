#pragma once

#include "history/history_entry.h"
#include "history/history_store.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <variant>

// Writes the history on a thread of its own, with a connection of its own: the caller never
// waits for the disk. Tasks run one at a time in the order given, each in one transaction.
//
// A task that fails (read-only file, full disk, a lock held beyond the busy time-out, ...)
// stays first in line with everything after it, and is tried again with the next task and
// every retryMs, so nothing runs out of order and a passing failure loses nothing. Entries
// are reported by failed() once per kind until a write succeeds again; a deletion the user
// asked for (Delete, Clear, a lowered limit), failing itself or waiting behind what failed, by
// deletionFailed() at each failure of another kind than it told last, and it is never given
// up: it is kept in PendingPath() until it
// is done, so a deletion the writer could not do before the program ended is done at the next
// start. After any failure but a lock the file is opened anew for the next try, so a file put
// right (space freed, made writable again) is used again without a restart.
//
// Memory stays bounded whatever the file does: Add makes the thumbnail on the caller's
// thread (a few milliseconds), so the queue holds no capture, and at most kMaxWaiting entries
// wait, the oldest given up first and counted by Lost().
//
// Signals are emitted on the writer's own thread (the one that created it).
class THistoryWriter : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxWaiting = 100;
    static constexpr int kRetryMs = 2000;
    // How long the destructor lets the worker finish before it gives up what is left.
    static constexpr int kExitDeadlineMs = 2000;

    // Deletions the user asked for that are not done yet.
    struct TPending {
        QList<qint64> ids;
        bool clear = false; // every entry written before it goes
        bool operator==(const TPending &) const = default;
    };

    // The file is opened by the worker, at the first task. The limit starts at
    // THistoryStore::kDefaultLimit. Deletions left pending by an earlier run come first.
    explicit THistoryWriter(const QString &path, QObject *parent = nullptr,
                            int busyTimeoutMs = 5000, int retryMs = kRetryMs);
    // Runs what is queued for at most kExitDeadlineMs, then gives up: entries not written are
    // lost, deletions not done stay in PendingPath() for the next start.
    ~THistoryWriter() override;

    void Add(THistoryNewEntry entry);
    void Delete(const QList<qint64> &ids);
    void Clear();
    // At least 1 (else EArgumentOutOfRange, here); the oldest beyond it go at once. The first
    // call applies the setting; a later one that lowers the limit is a deletion asked for.
    void SetLimit(int limit);

    // Blocks until every task given so far has run, or the first left has failed and waits
    // for its next try: for tests.
    void WaitForIdle();
    // Entries not written yet: queued, or waiting behind a failure.
    int Waiting() const;
    // Entries given up: beyond kMaxWaiting while a failure lasted, or left at the end.
    qint64 Lost() const { return m_lost.load(); }
    TPending PendingDeletions() const;

    // Where deletions not done yet are kept, beside the history.
    static QString PendingPath(const QString &historyPath);

signals:
    void entryAdded(qint64 id);
    // Entries deleted, or dropped beyond the limit.
    void entriesRemoved(int count);
    void cleared();
    void failed(THistoryFailure kind, const QString &message);
    // A deletion the user asked for failed this time; it stays pending and is tried again.
    void deletionFailed(THistoryFailure kind, const QString &message);
    // A deletion the user asked for is done: no text of what it took is left in the file.
    void deletionDone();

private:
    struct TDelete {
        QList<qint64> ids;
        int asked = 1; // deletions given one after another, done as one
    };
    struct TClear {};
    struct TLimit {
        int limit;
        bool lowered; // by the user, below the limit given before: a deletion asked for
    };
    using TTask = std::variant<THistoryEntry, TDelete, TClear, TLimit>;
    struct TItem {
        TTask task;
        std::optional<THistoryFailure> told; // the kind of failure last reported for it
    };

    struct TFailure {
        THistoryFailure kind;
        QString message;
    };

    void enqueue(TTask task);
    void run();
    std::optional<TFailure> attempt(const TItem &item);
    bool tellFailureLocked(const TFailure &failure);
    QByteArray pendingLinesLocked() const; // caller holds m_mutex
    void writePending(const QByteArray &lines);
    void loadPending();
    int waitingLocked() const;
    static bool isDeletion(const TTask &task);

    const QString m_path;
    const int m_busyTimeoutMs;
    const std::chrono::milliseconds m_retry;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<TItem> m_tasks;       // guarded: not done yet, in order
    std::optional<TTask> m_current;  // guarded: the one running, a copy of its task
    bool m_stalled = false;          // guarded: the first task failed; none since
    bool m_stop = false;             // guarded
    bool m_finished = false;         // guarded: the worker has ended
    std::optional<int> m_limitGiven; // guarded: by the last SetLimit
    std::atomic<bool> m_giveUp{false};

    // The worker's own.
    THistoryStore m_store;
    int m_limit = THistoryStore::kDefaultLimit;
    std::set<THistoryFailure> m_reported;
    bool m_pendingKept = false; // PendingPath() holds deletions

    std::atomic<qint64> m_lost{0};
    std::thread m_thread;
};
