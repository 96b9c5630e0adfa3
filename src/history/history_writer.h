#pragma once

#include "history/history_entry.h"
#include "history/history_store.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <variant>

// Writes the history on a thread of its own, with a connection of its own: the caller never
// waits for the disk. Tasks run one at a time in the order given, each in one transaction.
// The thumbnail and the host are made on that thread too.
//
// A failure (read-only file, full disk, a lock held beyond the busy time-out, ...) is reported
// by failed() once per kind, until a write succeeds again. An entry that could not be written
// is kept (at most kMaxWaiting of them, the oldest given up first and counted by Lost()) and
// written before the next task, so a passing failure loses nothing; Clear() drops them too.
// After any failure but a lock the file is opened anew for the next task, so a file put right
// (space freed, made writable again) is used again without a restart.
//
// Signals are emitted on the writer's own thread (the one that created it).
class THistoryWriter : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxWaiting = 100;

    // The file is opened by the worker, at the first task. The limit starts at
    // THistoryStore::kDefaultLimit.
    explicit THistoryWriter(const QString &path, QObject *parent = nullptr,
                            int busyTimeoutMs = 5000);
    // Runs what is queued, then ends the worker.
    ~THistoryWriter() override;

    void Add(THistoryNewEntry entry);
    void Delete(const QList<qint64> &ids);
    void Clear();
    // At least 1 (else EArgumentOutOfRange, here); the oldest beyond it go at once.
    void SetLimit(int limit);

    // Blocks until every task given so far has run: for the end of the program and for tests.
    void WaitForIdle();
    // Entries not written yet because of a failure; they go with the next task.
    int Waiting() const { return m_waiting.load(); }
    // Entries given up: beyond kMaxWaiting while the failure lasted.
    qint64 Lost() const { return m_lost.load(); }

signals:
    void entryAdded(qint64 id);
    // Entries deleted, or dropped beyond the limit.
    void entriesRemoved(int count);
    void cleared();
    void failed(THistoryFailure kind, const QString &message);

private:
    struct TDelete {
        QList<qint64> ids;
    };
    struct TClear {};
    struct TLimit {
        int limit;
    };
    using TTask = std::variant<THistoryNewEntry, TDelete, TClear, TLimit>;

    void enqueue(TTask task);
    void run();
    void process(TTask &task);
    bool ensureOpen();
    void flush();
    void report(THistoryFailure kind, const QString &message);
    void succeeded();

    const QString m_path;
    const int m_busyTimeoutMs;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<TTask> m_queue; // guarded by m_mutex
    bool m_busy = false;       // guarded by m_mutex: a task is running
    bool m_stop = false;       // guarded by m_mutex

    // The worker's own.
    THistoryStore m_store;
    int m_limit = THistoryStore::kDefaultLimit;
    std::deque<THistoryEntry> m_unwritten;
    std::set<THistoryFailure> m_reported;

    std::atomic<int> m_waiting{0};
    std::atomic<qint64> m_lost{0};
    std::thread m_thread;
};
