#include "history/history_writer.h"

#include "base/thread_priority.h"

THistoryWriter::THistoryWriter(const QString &path, QObject *parent, int busyTimeoutMs)
    : QObject(parent), m_path(path), m_busyTimeoutMs(busyTimeoutMs) {
    qRegisterMetaType<THistoryFailure>("THistoryFailure");
    m_thread = std::thread([this] { run(); });
}

THistoryWriter::~THistoryWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void THistoryWriter::Add(THistoryNewEntry entry) {
    enqueue(std::move(entry));
}

void THistoryWriter::Delete(const QList<qint64> &ids) {
    enqueue(TDelete{ids});
}

void THistoryWriter::Clear() {
    enqueue(TClear{});
}

void THistoryWriter::SetLimit(int limit) {
    if (limit < 1)
        throw EArgumentOutOfRange(
            QStringLiteral("The history keeps at least one entry, not %1.").arg(limit));
    enqueue(TLimit{limit});
}

void THistoryWriter::WaitForIdle() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

void THistoryWriter::enqueue(TTask task) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void THistoryWriter::run() {
    LowerCurrentThreadPriority();
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_queue.empty())
            break; // stopping, and nothing is left
        TTask task = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        lock.unlock();
        process(task);
        lock.lock();
        m_busy = false;
        if (m_queue.empty())
            m_idle.notify_all();
    }
    m_store.Close();
}

void THistoryWriter::process(TTask &task) {
    if (auto *entry = std::get_if<THistoryNewEntry>(&task)) {
        m_unwritten.push_back(MakeHistoryEntry(*entry));
        if (m_unwritten.size() > std::size_t(kMaxWaiting)) {
            m_unwritten.pop_front();
            ++m_lost;
        }
    } else if (std::holds_alternative<TClear>(task)) {
        m_unwritten.clear(); // the user asked for nothing to be kept
    }
    m_waiting = int(m_unwritten.size());
    try {
        if (!ensureOpen())
            return;
        flush();
        if (const auto *drop = std::get_if<TDelete>(&task)) {
            if (const int removed = m_store.Delete(drop->ids); removed > 0)
                QMetaObject::invokeMethod(
                    this, [this, removed] { emit entriesRemoved(removed); }, Qt::QueuedConnection);
        } else if (std::holds_alternative<TClear>(task)) {
            m_store.Clear();
            QMetaObject::invokeMethod(
                this, [this] { emit cleared(); }, Qt::QueuedConnection);
        } else if (const auto *limit = std::get_if<TLimit>(&task)) {
            m_limit = limit->limit;
            if (const int removed = m_store.SetLimit(m_limit); removed > 0)
                QMetaObject::invokeMethod(
                    this, [this, removed] { emit entriesRemoved(removed); }, Qt::QueuedConnection);
        }
        succeeded();
    } catch (const EHistoryError &e) {
        report(e.kind(), e.message());
        // A lock passes by itself; anything else may need the file opened anew once it is
        // put right (a file opened read-only stays so).
        if (e.kind() != THistoryFailure::Busy)
            m_store.Close();
    } catch (const EAppError &e) {
        report(THistoryFailure::Other, e.message());
    } catch (const std::exception &e) {
        report(THistoryFailure::Other, QString::fromLocal8Bit(e.what()));
    }
    m_waiting = int(m_unwritten.size());
}

bool THistoryWriter::ensureOpen() {
    if (m_store.IsOpen())
        return true;
    try {
        m_store.Open(m_path, m_busyTimeoutMs);
        m_store.SetLimit(m_limit);
        return true;
    } catch (const EHistoryError &e) {
        m_store.Close();
        report(e.kind(), e.message());
    }
    return false;
}

// Writes the entries waiting, oldest first; stops at the first that fails, keeping it.
void THistoryWriter::flush() {
    while (!m_unwritten.empty()) {
        int removed = 0;
        const qint64 id = m_store.Add(m_unwritten.front(), &removed);
        m_unwritten.pop_front();
        m_waiting = int(m_unwritten.size());
        QMetaObject::invokeMethod(
            this, [this, id] { emit entryAdded(id); }, Qt::QueuedConnection);
        if (removed > 0)
            QMetaObject::invokeMethod(
                this, [this, removed] { emit entriesRemoved(removed); }, Qt::QueuedConnection);
    }
}

void THistoryWriter::report(THistoryFailure kind, const QString &message) {
    if (!m_reported.insert(kind).second)
        return;
    QMetaObject::invokeMethod(
        this, [this, kind, message] { emit failed(kind, message); }, Qt::QueuedConnection);
}

void THistoryWriter::succeeded() {
    m_reported.clear();
}
