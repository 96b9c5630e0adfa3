#pragma once

#include "base/app_error.h"
#include "history/history_entry.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <atomic>
#include <limits>
#include <memory>
#include <optional>

struct THistoryConnection;

// Why the history could not be read or written, for a message in the user's language.
enum class THistoryFailure {
    Open,     // the file or its folder cannot be opened or created
    ReadOnly, // the file or its folder is read-only
    DiskFull, // the disk (or the file's size limit) is full
    Busy,     // another program holds a lock on the file beyond the busy time-out
    Damaged,  // not a history file, damaged, or written by a newer version
    Other,
};

// A failure of the history, its message in English with SQLite's own words and the file.
class EHistoryError : public EDatabaseError {
public:
    EHistoryError(THistoryFailure kind, const QString &message)
        : EDatabaseError(message), m_kind(kind) {}
    THistoryFailure kind() const { return m_kind; }

private:
    THistoryFailure m_kind;
};

// history.db: every finished job, newest last by id, with a full-text index over the window
// title, the recognised text and the translation. One connection, for one thread at a time;
// the interface thread reads through a store of its own while THistoryWriter writes through
// another (the file is in WAL mode, so neither waits for the other). Every method raises
// EHistoryError on failure.
//
// Ids only grow: a deleted or cleared id is never given again, so an id kept for back and
// forward never comes to mean another entry.
class THistoryStore {
public:
    static constexpr int kDefaultLimit = 10000;
    static constexpr int kSchemaVersion = 1;
    static constexpr qint64 kNoId = std::numeric_limits<qint64>::max();

    THistoryStore();
    ~THistoryStore();
    THistoryStore(const THistoryStore &) = delete;
    THistoryStore &operator=(const THistoryStore &) = delete;

    // directory/history.db: the history lives beside settings.db, in a file of its own.
    static QString PathIn(const QString &directory);

    // Opens (creating the folder, the file and the schema when missing) the file. A file of a
    // newer schema is left as it is and refused. The folder is made 0700 and the files 0600
    // (looser ones are tightened). A lock held by another connection is waited for up to
    // busyTimeoutMs; once giveUp (when given) is raised, waiting and long statements stop and
    // fail, for a writer that must end.
    void Open(const QString &path, int busyTimeoutMs = 5000,
              const std::atomic<bool> *giveUp = nullptr);
    void Close();
    bool IsOpen() const;
    QString Path() const { return m_path; }

    // Stores the entry (its id is ignored) in one transaction and returns the new id. Once the
    // entries pass the limit by more than a hundredth of it, the oldest go down to the limit in
    // the same transaction (below 100 the limit holds exactly). removed, when given, is set to
    // how many old entries were dropped.
    qint64 Add(const THistoryEntry &entry, int *removed = nullptr);
    // Stores the entries in one transaction, in order, and returns the last id: for bringing
    // in many at once. The limit is applied once, at the end.
    qint64 AddAll(const QList<THistoryEntry> &entries);
    std::optional<THistoryEntry> Entry(qint64 id);

    // Newest first, those with an id below beforeId (kNoId: from the newest).
    QList<THistorySummary> List(int limit, qint64 beforeId = kNoId);
    // Entries whose window title, recognised text or translation hold every word of text
    // (words are split at white space; case is ignored), newest first, below beforeId.
    // Any character is taken literally. Empty text lists everything. Each is summed up with
    // the lines that hold the words (MatchingLine), not the first ones.
    QList<THistorySummary> Search(const QString &text, int limit, qint64 beforeId = kNoId);

    // The next older / newer entry than id (which need not exist any more).
    std::optional<qint64> Previous(qint64 id);
    std::optional<qint64> Next(qint64 id);

    // Deletes those of ids that exist, in one transaction; returns how many went. No text of
    // them stays readable in the file or its log afterwards: the indexes are merged (which
    // rewrites them: it takes time in proportion to the history) and the log emptied. An
    // EHistoryError after the entries went (the log kept by a reader) leaves them deleted;
    // calling again finishes the work.
    int Delete(const QList<qint64> &ids);
    // Deletes every entry and rewrites the file, so that no text stays in its free pages or
    // in the write-ahead log.
    void Clear();
    // How many entries are kept (at least 1, else EArgumentOutOfRange); the oldest beyond it
    // go now, when the store is open, and at each Add. Returns how many went now. Those that go
    // now go as by Delete; those Add drops leave their words in the indexes until the indexes
    // merge their segments by themselves (their rows and thumbnails are zeroed at once).
    int SetLimit(int limit);
    int Limit() const { return m_limit; }
    int Count();

private:
    std::unique_ptr<THistoryConnection> m_db;
    QString m_path;
    int m_limit = kDefaultLimit;

    void createSchema();
    qint64 insert(const THistoryEntry &entry);
    // Drops the oldest down to the limit once they pass it by more than slack.
    int trim(int slack = 0);
    void mergeIndexes();
    // Copies the log into the file and truncates it; Busy while another connection reads.
    void emptyLog();
    // words: those of a search, whose lines are shown; none: the first lines.
    QList<THistorySummary> summaries(const QString &sql, const QList<QVariant> &values,
                                     const QStringList &words = {});
};
