#include "history/history_writer.h"

#include "base/private_files.h"
#include "base/thread_priority.h"

#include <QFile>

namespace {

template<class... Ts>
struct overloaded : Ts... {
    using Ts::operator()...;
};
// Clang before 17 deduces no aggregate's arguments by itself.
template<class... Ts>
overloaded(Ts...) -> overloaded<Ts...>;

} // namespace

THistoryWriter::THistoryWriter(const QString &path, QObject *parent, int busyTimeoutMs, int retryMs)
    : QObject(parent), m_path(path), m_busyTimeoutMs(busyTimeoutMs), m_retry(retryMs) {
    qRegisterMetaType<THistoryFailure>("THistoryFailure");
    loadPending();
    m_thread = std::thread([this] { run(); });
}

THistoryWriter::~THistoryWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    {
        // The program must not linger without a window, holding the single-instance lock,
        // while another program keeps the file locked.
        std::unique_lock lock(m_mutex);
        if (!m_idle.wait_for(lock, std::chrono::milliseconds(kExitDeadlineMs),
                             [this] { return m_finished; }))
            m_giveUp = true;
    }
    m_thread.join();
}

QString THistoryWriter::PendingPath(const QString &historyPath) {
    return historyPath + QStringLiteral(".pending");
}

void THistoryWriter::Add(THistoryNewEntry entry) {
    // The capture is let go of here: what waits is the thumbnail and the texts.
    THistoryEntry made = MakeHistoryEntry(entry);
    entry.image = QImage();
    {
        std::lock_guard lock(m_mutex);
        if (waitingLocked() >= kMaxWaiting) {
            const auto oldest = std::find_if(m_tasks.begin(), m_tasks.end(), [](const TItem &item) {
                return std::holds_alternative<THistoryEntry>(item.task);
            });
            m_tasks.erase(oldest);
            ++m_lost;
        }
        m_tasks.push_back(TItem{std::move(made), std::nullopt});
        m_stalled = false;
    }
    m_wake.notify_all();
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
    bool lowered = false;
    {
        std::lock_guard lock(m_mutex);
        lowered = m_limitGiven && limit < *m_limitGiven;
        m_limitGiven = limit;
    }
    enqueue(TLimit{limit, lowered});
}

bool THistoryWriter::isDeletion(const TTask &task) {
    if (const auto *limit = std::get_if<TLimit>(&task))
        return limit->lowered;
    return !std::holds_alternative<THistoryEntry>(task);
}

void THistoryWriter::WaitForIdle() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock,
                [this] { return m_finished || (!m_current && (m_tasks.empty() || m_stalled)); });
}

int THistoryWriter::Waiting() const {
    std::lock_guard lock(m_mutex);
    return waitingLocked() +
           (m_current && std::holds_alternative<THistoryEntry>(*m_current) ? 1 : 0);
}

int THistoryWriter::waitingLocked() const {
    return int(std::count_if(m_tasks.begin(), m_tasks.end(), [](const TItem &item) {
        return std::holds_alternative<THistoryEntry>(item.task);
    }));
}

THistoryWriter::TPending THistoryWriter::PendingDeletions() const {
    std::lock_guard lock(m_mutex);
    TPending pending;
    const auto add = [&pending](const TTask &task) {
        if (const auto *drop = std::get_if<TDelete>(&task))
            pending.ids += drop->ids;
        else if (std::holds_alternative<TClear>(task))
            pending.clear = true;
    };
    if (m_current)
        add(*m_current);
    for (const TItem &item : m_tasks)
        add(item.task);
    return pending;
}

void THistoryWriter::enqueue(TTask task) {
    {
        std::lock_guard lock(m_mutex);
        if (std::holds_alternative<TClear>(task)) {
            // The user asked for nothing to be kept: entries not written yet go unwritten, and
            // earlier deletions are part of this one.
            std::erase_if(m_tasks, [](const TItem &item) {
                return !std::holds_alternative<TLimit>(item.task);
            });
        }
        // Each deletion merges the indexes and rewrites the file, which takes seconds in a
        // large history: deletions given while that runs are done together.
        auto *drop = std::get_if<TDelete>(&task);
        auto *last = m_tasks.empty() ? nullptr : std::get_if<TDelete>(&m_tasks.back().task);
        if (drop && last && !m_tasks.back().told) {
            last->ids += drop->ids;
            ++last->asked;
        } else {
            m_tasks.push_back(TItem{std::move(task), std::nullopt});
        }
        m_stalled = false;
    }
    m_wake.notify_all();
}

void THistoryWriter::run() {
    LowerCurrentThreadPriority();
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_giveUp)
            break;
        if (m_tasks.empty()) {
            if (m_stop)
                break;
            m_wake.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
            continue;
        }
        if (m_stalled) {
            // Failed at the end: the rest is given up below.
            if (m_stop)
                break;
            // A new task tries again at once; else the next try comes after a pause.
            m_wake.wait_for(lock, m_retry, [this] { return m_stop || !m_stalled; });
            if (m_stop && m_stalled)
                break;
            m_stalled = false;
            continue;
        }
        TItem item = std::move(m_tasks.front());
        m_tasks.pop_front();
        m_current = item.task;
        const bool deletion = isDeletion(item.task);
        lock.unlock();
        const std::optional<TFailure> failure = attempt(item);
        lock.lock();
        m_current.reset();
        bool keep = deletion && !failure && m_pendingKept;
        if (failure) {
            m_tasks.push_front(std::move(item));
            m_stalled = true;
            // A deletion is kept on disk from its first failure on, until it is done.
            keep = tellFailureLocked(*failure);
        }
        if (keep) {
            const QByteArray pending = pendingLinesLocked();
            lock.unlock();
            writePending(pending);
            lock.lock();
        }
        if (m_tasks.empty() || m_stalled)
            m_idle.notify_all();
    }
    // Given up: entries are lost, deletions wait in the file for the next start.
    m_lost += waitingLocked();
    const QByteArray pending = pendingLinesLocked();
    lock.unlock();
    if (!pending.isEmpty() || m_pendingKept)
        writePending(pending);
    m_store.Close();
    lock.lock();
    m_finished = true;
    m_idle.notify_all();
}

std::optional<THistoryWriter::TFailure> THistoryWriter::attempt(const TItem &item) {
    try {
        if (!m_store.IsOpen()) {
            m_store.Open(m_path, m_busyTimeoutMs, &m_giveUp);
            m_store.SetLimit(m_limit);
        }
        std::visit(overloaded{
                       [this](const THistoryEntry &entry) {
                           int removed = 0;
                           const qint64 id = m_store.Add(entry, &removed);
                           QMetaObject::invokeMethod(
                               this, [this, id] { emit entryAdded(id); }, Qt::QueuedConnection);
                           if (removed > 0)
                               QMetaObject::invokeMethod(
                                   this, [this, removed] { emit entriesRemoved(removed); },
                                   Qt::QueuedConnection);
                       },
                       [this](const TDelete &drop) {
                           if (const int removed = m_store.Delete(drop.ids); removed > 0)
                               QMetaObject::invokeMethod(
                                   this, [this, removed] { emit entriesRemoved(removed); },
                                   Qt::QueuedConnection);
                       },
                       [this](const TClear &) {
                           m_store.Clear();
                           QMetaObject::invokeMethod(
                               this, [this] { emit cleared(); }, Qt::QueuedConnection);
                       },
                       [this](const TLimit &limit) {
                           m_limit = limit.limit;
                           if (const int removed = m_store.SetLimit(m_limit); removed > 0)
                               QMetaObject::invokeMethod(
                                   this, [this, removed] { emit entriesRemoved(removed); },
                                   Qt::QueuedConnection);
                       },
                   },
                   item.task);
        if (isDeletion(item.task)) {
            const auto *drop = std::get_if<TDelete>(&item.task);
            for (int i = drop ? drop->asked : 1; i > 0; --i)
                QMetaObject::invokeMethod(
                    this, [this] { emit deletionDone(); }, Qt::QueuedConnection);
        }
        m_reported.clear();
        return std::nullopt;
    } catch (const EHistoryError &e) {
        // A lock passes by itself; anything else may need the file opened anew once it is
        // put right (a file opened read-only stays so).
        if (e.kind() != THistoryFailure::Busy)
            m_store.Close();
        return TFailure{e.kind(), e.message()};
    } catch (const EAppError &e) {
        return TFailure{THistoryFailure::Other, e.message()};
    } catch (const std::exception &e) {
        return TFailure{THistoryFailure::Other, QString::fromLocal8Bit(e.what())};
    }
}

// Caller holds m_mutex; the failed task is first in line again. Returns whether a deletion
// heard of this failure for the first time.
bool THistoryWriter::tellFailureLocked(const TFailure &failure) {
    // A deletion the user waits for, failing itself or waiting behind what failed, tells each
    // failure of another kind than it told last.
    bool told = false, first = false;
    for (TItem &item : m_tasks) {
        if (!isDeletion(item.task) || item.told == failure.kind)
            continue;
        first = first || !item.told;
        item.told = failure.kind;
        told = true;
    }
    // Named copies: Clang before 16 cannot capture structured bindings.
    const THistoryFailure kind = failure.kind;
    const QString message = failure.message;
    if (told) {
        m_reported.insert(kind);
        QMetaObject::invokeMethod(
            this, [this, kind, message] { emit deletionFailed(kind, message); },
            Qt::QueuedConnection);
    } else if (m_reported.insert(kind).second) {
        QMetaObject::invokeMethod(
            this, [this, kind, message] { emit failed(kind, message); }, Qt::QueuedConnection);
    }
    return first;
}

// One line a deletion: "delete" and its ids, or "clear".
QByteArray THistoryWriter::pendingLinesLocked() const {
    QByteArray lines;
    const auto add = [&lines](const TTask &task) {
        if (const auto *drop = std::get_if<TDelete>(&task)) {
            lines += "delete";
            for (const qint64 id : drop->ids)
                lines += ' ' + QByteArray::number(id);
            lines += '\n';
        } else if (std::holds_alternative<TClear>(task)) {
            lines += "clear\n";
        }
    };
    if (m_current)
        add(*m_current);
    for (const TItem &item : m_tasks)
        add(item.task);
    return lines;
}

void THistoryWriter::writePending(const QByteArray &lines) {
    const QString path = PendingPath(m_path);
    if (lines.isEmpty()) {
        QFile::remove(path);
        m_pendingKept = false;
        return;
    }
    // When even this cannot be written (the disk is full), the deletion is still pending for
    // as long as the program runs.
    m_pendingKept = WritePrivateFile(path, lines) || m_pendingKept;
}

void THistoryWriter::loadPending() {
    QFile file(PendingPath(m_path));
    if (!file.open(QIODevice::ReadOnly))
        return;
    m_pendingKept = true;
    while (!file.atEnd()) {
        const QList<QByteArray> words = file.readLine().simplified().split(' ');
        if (words.first() == "clear") {
            m_tasks.push_back(TItem{TClear{}, std::nullopt});
        } else if (words.first() == "delete") {
            TDelete drop;
            for (qsizetype i = 1; i < words.size(); ++i) {
                bool ok = false;
                const qint64 id = words.at(i).toLongLong(&ok);
                if (ok)
                    drop.ids.append(id);
            }
            if (!drop.ids.isEmpty())
                m_tasks.push_back(TItem{std::move(drop), std::nullopt});
        }
    }
}
