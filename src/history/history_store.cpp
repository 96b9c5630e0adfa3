#include "history/history_store.h"

#include "base/private_files.h"
#include "capture/bounding_box.h"
#include "history/short_tokenizer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <sqlite3.h>

namespace {

THistoryFailure failureOf(int code) {
    switch (code & 0xFF) {
    case SQLITE_READONLY:
        return THistoryFailure::ReadOnly;
    case SQLITE_FULL:
        return THistoryFailure::DiskFull;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return THistoryFailure::Busy;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return THistoryFailure::Damaged;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return THistoryFailure::Open;
    default:
        return THistoryFailure::Other;
    }
}

QString describe(THistoryFailure kind) {
    switch (kind) {
    case THistoryFailure::Open:
        return QStringLiteral("the file cannot be opened or created");
    case THistoryFailure::ReadOnly:
        return QStringLiteral("the file is read-only");
    case THistoryFailure::DiskFull:
        return QStringLiteral("the disk is full");
    case THistoryFailure::Busy:
        return QStringLiteral("another program keeps the file locked");
    case THistoryFailure::Damaged:
        return QStringLiteral("the file is damaged or no history file of this version");
    case THistoryFailure::Other:
        break;
    }
    return QStringLiteral("the file cannot be used");
}

[[noreturn]] void raise(THistoryFailure kind, const QString &path, const QString &detail) {
    throw EHistoryError(kind, QStringLiteral("History \"%1\": %2 (%3).")
                                  .arg(QDir::toNativeSeparators(path), describe(kind), detail));
}

// The tables, the two indexes over the texts and the triggers that keep them in step. The
// indexes hold no text of their own (external content): the entries table is the one copy.
// Entries are never changed after they are added; the update trigger is there so that a
// change made by hand cannot leave the indexes wrong.
const char *const kSchemaSql = R"sql(
CREATE TABLE entries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_ms INTEGER NOT NULL,
    window_title TEXT NOT NULL,
    kind TEXT NOT NULL,
    recognized_text TEXT NOT NULL,
    translation TEXT NOT NULL,
    model TEXT NOT NULL,
    host TEXT NOT NULL,
    encode_ms INTEGER,
    first_text_ms INTEGER,
    last_piece_ms INTEGER,
    thinking_ms INTEGER,
    prompt_tokens INTEGER,
    completion_tokens INTEGER,
    tokens_per_second REAL
);
CREATE TABLE thumbnails (entry_id INTEGER PRIMARY KEY, png BLOB NOT NULL);
CREATE TABLE entry_count (n INTEGER NOT NULL);
INSERT INTO entry_count (n) VALUES (0);
CREATE VIRTUAL TABLE entries_text USING fts5(window_title, recognized_text, translation,
    content='entries', content_rowid='id', tokenize='trigram');
CREATE VIRTUAL TABLE entries_pairs USING fts5(window_title, recognized_text, translation,
    content='entries', content_rowid='id', tokenize='quillmere_pairs', detail='none');
CREATE TRIGGER entries_added AFTER INSERT ON entries BEGIN
    UPDATE entry_count SET n = n + 1;
    INSERT INTO entries_text(rowid, window_title, recognized_text, translation)
        VALUES (new.id, new.window_title, new.recognized_text, new.translation);
    INSERT INTO entries_pairs(rowid, window_title, recognized_text, translation)
        VALUES (new.id, new.window_title, new.recognized_text, new.translation);
END;
CREATE TRIGGER entries_deleted AFTER DELETE ON entries BEGIN
    INSERT INTO entries_text(entries_text, rowid, window_title, recognized_text, translation)
        VALUES ('delete', old.id, old.window_title, old.recognized_text, old.translation);
    INSERT INTO entries_pairs(entries_pairs, rowid, window_title, recognized_text, translation)
        VALUES ('delete', old.id, old.window_title, old.recognized_text, old.translation);
    DELETE FROM thumbnails WHERE entry_id = old.id;
    UPDATE entry_count SET n = n - 1;
END;
CREATE TRIGGER entries_changed AFTER UPDATE ON entries BEGIN
    INSERT INTO entries_text(entries_text, rowid, window_title, recognized_text, translation)
        VALUES ('delete', old.id, old.window_title, old.recognized_text, old.translation);
    INSERT INTO entries_pairs(entries_pairs, rowid, window_title, recognized_text, translation)
        VALUES ('delete', old.id, old.window_title, old.recognized_text, old.translation);
    INSERT INTO entries_text(rowid, window_title, recognized_text, translation)
        VALUES (new.id, new.window_title, new.recognized_text, new.translation);
    INSERT INTO entries_pairs(rowid, window_title, recognized_text, translation)
        VALUES (new.id, new.window_title, new.recognized_text, new.translation);
END;
)sql";

const char *const kDropSql = R"sql(
DROP TRIGGER entries_added;
DROP TRIGGER entries_deleted;
DROP TRIGGER entries_changed;
DROP TABLE entries_text;
DROP TABLE entries_pairs;
DROP TABLE thumbnails;
DROP TABLE entries;
DROP TABLE entry_count;
)sql";

// The list shows the first line; this much of each text is read to find it. A block answer
// is read whole: it shows as its blocks' lines, which only the whole answer yields.
constexpr int kSummaryChars = 1000;

const QString kSummaryColumns =
    QStringLiteral("e.id, e.created_ms, e.window_title, e.kind, t.png, "
                   "CASE WHEN e.kind LIKE 'block%' THEN e.recognized_text "
                   "ELSE substr(e.recognized_text, 1, %1) END, "
                   "CASE WHEN e.kind LIKE 'block%' THEN e.translation "
                   "ELSE substr(e.translation, 1, %1) END, e.model, e.host")
        .arg(kSummaryChars);

// What the list shows of a text: a block answer as its blocks' lines.
QString shownText(const QString &kind, const QString &text) {
    if (kind.startsWith(QLatin1String("block"))) {
        const QString lines = BlockLines(text);
        if (!lines.isNull())
            return lines;
    }
    return text;
}

// A found entry is listed with the line that holds the words, which may lie anywhere.
const QString kFoundColumns =
    QStringLiteral("e.id, e.created_ms, e.window_title, e.kind, t.png, e.recognized_text, "
                   "e.translation, e.model, e.host");

// A word as an FTS5 string: inside double quotes every character is literal, a double quote
// written twice.
QString quoted(const QString &word) {
    QString out = word;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

qsizetype codePoints(const QString &word) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (!(word.at(i).isLowSurrogate() && i > 0 && word.at(i - 1).isHighSurrogate()))
            ++n;
    }
    return n;
}

} // namespace

struct THistoryConnection {
    sqlite3 *db = nullptr;
    QString path;
    int busyTimeoutMs = 0;
    const std::atomic<bool> *giveUp = nullptr;
    QElapsedTimer busySince;

    // Waits for another connection's lock as sqlite3_busy_timeout would, in short steps, so
    // that a writer asked to give up stops waiting at once.
    static int busy(void *self, int count) {
        auto *connection = static_cast<THistoryConnection *>(self);
        if (count == 0)
            connection->busySince.start();
        if (connection->givingUp() || connection->busySince.elapsed() >= connection->busyTimeoutMs)
            return 0;
        sqlite3_sleep(5);
        return 1;
    }
    // Ends a long statement (merging the indexes) when the writer gives up.
    static int progress(void *self) { return static_cast<THistoryConnection *>(self)->givingUp(); }
    bool givingUp() const { return giveUp && giveUp->load(); }

    ~THistoryConnection() { sqlite3_close_v2(db); }

    [[noreturn]] void fail(int code) const {
        raise(failureOf(code), path, QString::fromUtf8(sqlite3_errmsg(db)));
    }
    [[noreturn]] void fail() const { fail(sqlite3_extended_errcode(db)); }

    void exec(const char *sql) {
        char *error = nullptr;
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
        if (rc != SQLITE_OK) {
            const QString message = QString::fromUtf8(error ? error : sqlite3_errstr(rc));
            sqlite3_free(error);
            raise(failureOf(sqlite3_extended_errcode(db)), path, message);
        }
    }
};

namespace {

class TStatement {
public:
    TStatement(THistoryConnection &db, const QString &sql) : m_db(db) {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(db.db, text.constData(), int(text.size()), &m_stmt, nullptr) !=
            SQLITE_OK)
            db.fail();
    }
    ~TStatement() { sqlite3_finalize(m_stmt); }
    TStatement(const TStatement &) = delete;
    TStatement &operator=(const TStatement &) = delete;

    TStatement &bind(int index, qint64 value) {
        check(sqlite3_bind_int64(m_stmt, index, value));
        return *this;
    }
    TStatement &bind(int index, const QString &value) {
        const QByteArray bytes = value.toUtf8();
        check(sqlite3_bind_text64(m_stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                                  SQLITE_TRANSIENT, SQLITE_UTF8));
        return *this;
    }
    TStatement &bind(int index, const QByteArray &value) {
        check(sqlite3_bind_blob64(m_stmt, index, value.constData(), sqlite3_uint64(value.size()),
                                  SQLITE_TRANSIENT));
        return *this;
    }
    TStatement &bind(int index, const std::optional<qint64> &value) {
        check(value ? sqlite3_bind_int64(m_stmt, index, *value) : sqlite3_bind_null(m_stmt, index));
        return *this;
    }
    TStatement &bind(int index, const std::optional<double> &value) {
        check(value ? sqlite3_bind_double(m_stmt, index, *value)
                    : sqlite3_bind_null(m_stmt, index));
        return *this;
    }
    TStatement &bind(int index, const QVariant &value) {
        if (value.typeId() == QMetaType::QString)
            return bind(index, value.toString());
        return bind(index, value.toLongLong());
    }

    void reset() { sqlite3_reset(m_stmt); }

    // True for a row, false at the end.
    bool step() {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            m_db.fail();
        return false;
    }

    qint64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    std::optional<qint64> optionalInteger(int column) const {
        if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
            return std::nullopt;
        return integer(column);
    }
    std::optional<double> optionalReal(int column) const {
        if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
            return std::nullopt;
        return sqlite3_column_double(m_stmt, column);
    }
    QString text(int column) const {
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return QString::fromUtf8(bytes, sqlite3_column_bytes(m_stmt, column));
    }
    QByteArray blob(int column) const {
        const auto *bytes = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
        return QByteArray(bytes, sqlite3_column_bytes(m_stmt, column));
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK)
            m_db.fail(rc);
    }

    THistoryConnection &m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

// Rolls back unless committed: a failed step leaves nothing half written.
class TTransaction {
public:
    explicit TTransaction(THistoryConnection &db) : m_db(db) { m_db.exec("BEGIN IMMEDIATE"); }
    ~TTransaction() {
        if (!m_done)
            sqlite3_exec(m_db.db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit() {
        m_db.exec("COMMIT");
        m_done = true;
    }

private:
    THistoryConnection &m_db;
    bool m_done = false;
};

} // namespace

THistoryStore::THistoryStore() = default;
THistoryStore::~THistoryStore() = default;

QString THistoryStore::PathIn(const QString &directory) {
    return directory + QStringLiteral("/history.db");
}

void THistoryStore::Open(const QString &path, int busyTimeoutMs, const std::atomic<bool> *giveUp) {
    Close();
    const QString directory = QFileInfo(path).absolutePath();
    if (!MakePrivateFolder(directory))
        raise(THistoryFailure::Open, path, QStringLiteral("cannot create the folder"));
    // The texts, titles and thumbnails are the user's alone. SQLite gives the log and its index
    // the database's mode when it makes them; those left by an earlier run are tightened here.
    // A file that cannot be made here is reported by SQLite below, in its own words.
    MakePrivateDatabase(path);
    auto db = std::make_unique<THistoryConnection>();
    db->path = path;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db->db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        if (!db->db)
            raise(THistoryFailure::Other, path, QStringLiteral("out of memory"));
        db->fail(rc);
    }
    sqlite3_extended_result_codes(db->db, 1);
    db->busyTimeoutMs = busyTimeoutMs;
    db->giveUp = giveUp;
    sqlite3_busy_handler(db->db, &THistoryConnection::busy, db.get());
    if (giveUp)
        sqlite3_progress_handler(db->db, 10000, &THistoryConnection::progress, db.get());
    if (!RegisterShortTokenizer(db->db))
        raise(THistoryFailure::Other, path,
              QStringLiteral("this SQLite has no full-text search (FTS5); the history needs it"));
    // Deleted rows are overwritten with zeros rather than left in free pages.
    db->exec("PRAGMA secure_delete = ON");
    m_db = std::move(db);
    m_path = path;
    try {
        createSchema();
    } catch (...) {
        Close();
        throw;
    }
}

void THistoryStore::createSchema() {
    const auto version = [this] {
        TStatement stmt(*m_db, QStringLiteral("PRAGMA user_version"));
        return stmt.step() ? stmt.integer(0) : 0;
    };
    const auto tables = [this] {
        TStatement stmt(*m_db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
        return stmt.step() ? stmt.integer(0) : 0;
    };
    qint64 current = version();
    // A file of another program is left exactly as it is.
    if (current == 0 && tables() > 0)
        raise(THistoryFailure::Damaged, m_path,
              QStringLiteral("it holds tables of another program"));
    if (current == 0) {
        // WAL: the interface thread reads while the writer writes. It is kept by the file, so
        // it is set once, outside a transaction; NORMAL syncing is safe with it (a power cut
        // may lose the last entries, never the file).
        m_db->exec("PRAGMA journal_mode = WAL");
        TTransaction transaction(*m_db);
        // Another connection may have created it meanwhile.
        current = version();
        if (current == 0) {
            m_db->exec(kSchemaSql);
            m_db->exec(QStringLiteral("PRAGMA user_version = %1")
                           .arg(kSchemaVersion)
                           .toUtf8()
                           .constData());
            current = kSchemaVersion;
        }
        transaction.commit();
    }
    if (current > kSchemaVersion)
        raise(THistoryFailure::Damaged, m_path,
              QStringLiteral("written by a newer version (schema %1)").arg(current));
    if (current != kSchemaVersion)
        raise(THistoryFailure::Damaged, m_path, QStringLiteral("unknown schema %1").arg(current));
    m_db->exec("PRAGMA synchronous = NORMAL");
    // The indexes of a full history are hundreds of megabytes; the default 2 MB cache made each
    // add read the same index pages again.
    m_db->exec("PRAGMA cache_size = -32768");
}

void THistoryStore::Close() {
    m_db.reset();
    m_path.clear();
}

bool THistoryStore::IsOpen() const {
    return m_db != nullptr;
}

qint64 THistoryStore::insert(const THistoryEntry &entry) {
    TStatement insert(
        *m_db, QStringLiteral("INSERT INTO entries (created_ms, window_title, kind, "
                              "recognized_text, translation, model, host, encode_ms, "
                              "first_text_ms, last_piece_ms, thinking_ms, prompt_tokens, "
                              "completion_tokens, tokens_per_second) VALUES (?1, ?2, ?3, ?4, "
                              "?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)"));
    const THistoryFigures &f = entry.figures;
    insert.bind(1, entry.whenMs)
        .bind(2, entry.windowTitle)
        .bind(3, entry.kind)
        .bind(4, entry.recognizedText)
        .bind(5, entry.translation)
        .bind(6, entry.model)
        .bind(7, entry.host)
        .bind(8, f.encodeMs)
        .bind(9, f.firstTextMs)
        .bind(10, f.lastPieceMs)
        .bind(11, f.thinkingMs)
        .bind(12, f.promptTokens)
        .bind(13, f.completionTokens)
        .bind(14, f.tokensPerSecond);
    insert.step();
    const qint64 id = sqlite3_last_insert_rowid(m_db->db);
    if (!entry.thumbnailPng.isEmpty()) {
        TStatement thumbnail(
            *m_db, QStringLiteral("INSERT INTO thumbnails (entry_id, png) VALUES (?1, ?2)"));
        thumbnail.bind(1, id).bind(2, entry.thumbnailPng);
        thumbnail.step();
    }
    return id;
}

qint64 THistoryStore::Add(const THistoryEntry &entry, int *removed) {
    if (!m_db)
        raise(THistoryFailure::Open, m_path, QStringLiteral("not open"));
    TTransaction transaction(*m_db);
    const qint64 id = insert(entry);
    // Deleting from the full-text indexes costs milliseconds a transaction, whatever the number
    // of entries: a large history drops its oldest a hundredth of the limit at a time.
    const int dropped = trim(m_limit / 100);
    transaction.commit();
    if (removed)
        *removed = dropped;
    return id;
}

qint64 THistoryStore::AddAll(const QList<THistoryEntry> &entries) {
    if (!m_db)
        raise(THistoryFailure::Open, m_path, QStringLiteral("not open"));
    TTransaction transaction(*m_db);
    qint64 id = 0;
    for (const THistoryEntry &entry : entries)
        id = insert(entry);
    trim();
    transaction.commit();
    return id;
}

int THistoryStore::trim(int slack) {
    // The count is kept by the triggers: counting, or skipping the newest by OFFSET, would
    // read the whole table at every add.
    const qint64 excess = Count() - m_limit;
    if (excess <= slack)
        return 0;
    TStatement drop(*m_db, QStringLiteral("DELETE FROM entries WHERE id IN (SELECT id FROM entries "
                                          "ORDER BY id LIMIT ?1)"));
    drop.bind(1, excess);
    drop.step();
    return sqlite3_changes(m_db->db);
}

std::optional<THistoryEntry> THistoryStore::Entry(qint64 id) {
    if (!m_db)
        raise(THistoryFailure::Open, m_path, QStringLiteral("not open"));
    TStatement stmt(
        *m_db, QStringLiteral("SELECT e.id, e.created_ms, e.window_title, e.kind, t.png, "
                              "e.recognized_text, e.translation, e.model, e.host, e.encode_ms, "
                              "e.first_text_ms, e.last_piece_ms, e.thinking_ms, "
                              "e.prompt_tokens, e.completion_tokens, e.tokens_per_second FROM "
                              "entries e LEFT JOIN thumbnails t ON t.entry_id = e.id WHERE "
                              "e.id = ?1"));
    stmt.bind(1, id);
    if (!stmt.step())
        return std::nullopt;
    THistoryEntry entry;
    entry.id = stmt.integer(0);
    entry.whenMs = stmt.integer(1);
    entry.windowTitle = stmt.text(2);
    entry.kind = stmt.text(3);
    entry.thumbnailPng = stmt.blob(4);
    entry.recognizedText = stmt.text(5);
    entry.translation = stmt.text(6);
    entry.model = stmt.text(7);
    entry.host = stmt.text(8);
    entry.figures.encodeMs = stmt.optionalInteger(9);
    entry.figures.firstTextMs = stmt.optionalInteger(10);
    entry.figures.lastPieceMs = stmt.optionalInteger(11);
    entry.figures.thinkingMs = stmt.optionalInteger(12);
    entry.figures.promptTokens = stmt.optionalInteger(13);
    entry.figures.completionTokens = stmt.optionalInteger(14);
    entry.figures.tokensPerSecond = stmt.optionalReal(15);
    return entry;
}

QList<THistorySummary> THistoryStore::summaries(const QString &sql, const QList<QVariant> &values,
                                                const QStringList &words) {
    if (!m_db)
        raise(THistoryFailure::Open, m_path, QStringLiteral("not open"));
    TStatement stmt(*m_db, sql);
    for (int i = 0; i < values.size(); ++i)
        stmt.bind(i + 1, values.at(i));
    QList<THistorySummary> out;
    while (stmt.step()) {
        THistorySummary row;
        row.id = stmt.integer(0);
        row.whenMs = stmt.integer(1);
        row.windowTitle = stmt.text(2);
        row.kind = stmt.text(3);
        row.thumbnailPng = stmt.blob(4);
        const QString recognized = shownText(row.kind, stmt.text(5));
        const QString translation = shownText(row.kind, stmt.text(6));
        row.recognizedFirstLine =
            words.isEmpty() ? FirstLine(recognized) : MatchingLine(recognized, words);
        row.translationFirstLine =
            words.isEmpty() ? FirstLine(translation) : MatchingLine(translation, words);
        row.model = stmt.text(7);
        row.host = stmt.text(8);
        out.append(std::move(row));
    }
    return out;
}

QList<THistorySummary> THistoryStore::List(int limit, qint64 beforeId) {
    return summaries(QStringLiteral("SELECT %1 FROM entries e LEFT JOIN thumbnails t ON "
                                    "t.entry_id = e.id WHERE e.id < ?1 ORDER BY e.id DESC LIMIT ?2")
                         .arg(kSummaryColumns),
                     {beforeId, qint64(std::max(limit, 0))});
}

QList<THistorySummary> THistoryStore::Search(const QString &text, int limit, qint64 beforeId) {
    // Words of three characters or more go to the trigram index, shorter ones to the index of
    // single characters and pairs. Both must hold for an entry to be found.
    QStringList longWords, shortWords;
    for (const QString &word : HistorySearchWords(text))
        (codePoints(word) >= 3 ? longWords : shortWords).append(quoted(word));
    if (longWords.isEmpty() && shortWords.isEmpty())
        return List(limit, beforeId);
    const bool byTrigrams = !longWords.isEmpty();
    const QString driver =
        byTrigrams ? QStringLiteral("entries_text") : QStringLiteral("entries_pairs");
    QString filter;
    QList<QVariant> values{(byTrigrams ? longWords : shortWords).join(QLatin1Char(' ')), beforeId,
                           qint64(std::max(limit, 0))};
    if (byTrigrams && !shortWords.isEmpty()) {
        filter = QStringLiteral(" AND rowid IN (SELECT rowid FROM entries_pairs WHERE "
                                "entries_pairs MATCH ?4)");
        values.append(shortWords.join(QLatin1Char(' ')));
    }
    // The index gives the ids newest first and stops at the limit: a common word costs no
    // more than a rare one.
    return summaries(QStringLiteral("WITH hits(id) AS (SELECT rowid FROM %2 WHERE %2 MATCH ?1 AND "
                                    "rowid < ?2%3 ORDER BY rowid DESC LIMIT ?3) SELECT %1 FROM "
                                    "hits JOIN entries e ON e.id = hits.id LEFT JOIN thumbnails t "
                                    "ON t.entry_id = e.id ORDER BY e.id DESC")
                         .arg(kFoundColumns, driver, filter),
                     values, HistorySearchWords(text));
}

std::optional<qint64> THistoryStore::Previous(qint64 id) {
    if (!m_db)
        raise(THistoryFailure::Open, m_path, QStringLiteral("not open"));
    TStatement stmt(*m_db, QStringLiteral("SELECT max(id) FROM entries WHERE id < ?1"));
    stmt.bind(1, id);
    return stmt.step() ? stmt.optionalInteger(0) : std::nullopt;
}

std::optional<qint64> THistoryStore::Next(qint64 id) {
    if (!m_db)
        raise(THistoryFailure::Open, m_path, QStringLiteral("not open"));
    TStatement stmt(*m_db, QStringLiteral("SELECT min(id) FROM entries WHERE id > ?1"));
    stmt.bind(1, id);
    return stmt.step() ? stmt.optionalInteger(0) : std::nullopt;
}

int THistoryStore::Delete(const QList<qint64> &ids) {
    if (!m_db)
        raise(THistoryFailure::Open, m_path, QStringLiteral("not open"));
    TTransaction transaction(*m_db);
    int removed = 0;
    {
        TStatement drop(*m_db, QStringLiteral("DELETE FROM entries WHERE id = ?1"));
        for (const qint64 id : ids) {
            drop.bind(1, id);
            drop.step();
            removed += sqlite3_changes(m_db->db);
            drop.reset();
        }
    }
    // Nothing went: an earlier call merged already, only the log may be left to empty.
    if (removed > 0)
        mergeIndexes();
    transaction.commit();
    if (removed > 0)
        m_db->exec("VACUUM");
    emptyLog();
    return removed;
}

void THistoryStore::mergeIndexes() {
    // A deletion only marks the entry in the indexes: its trigrams, with their places, stay in
    // the older segments until those are merged, enough to rebuild the text. Merging every
    // segment into one writes them without it. secure_delete zeroes the cells and pages they
    // leave, but not the copies SQLite leaves in the free middle of a page it rebalanced
    // earlier: the caller rewrites the file (VACUUM) after the transaction.
    m_db->exec("INSERT INTO entries_text(entries_text) VALUES ('optimize')");
    m_db->exec("INSERT INTO entries_pairs(entries_pairs) VALUES ('optimize')");
}

void THistoryStore::emptyLog() {
    // The log still holds the pages as they were when the entry was written.
    TStatement checkpoint(*m_db, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    if (checkpoint.step() && checkpoint.integer(0) != 0)
        raise(THistoryFailure::Busy, m_path,
              QStringLiteral("the log could not be emptied while another connection reads"));
}

void THistoryStore::Clear() {
    if (!m_db)
        raise(THistoryFailure::Open, m_path, QStringLiteral("not open"));
    {
        TTransaction transaction(*m_db);
        // Ids keep growing after a clear.
        qint64 last = 0;
        {
            TStatement sequence(
                *m_db, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'entries'"));
            last = sequence.step() ? sequence.integer(0) : 0;
        } // a table cannot be dropped while a statement reads
        // Dropping is quicker than deleting row by row, and the indexes go with their tables.
        m_db->exec(kDropSql);
        m_db->exec(kSchemaSql);
        if (last > 0) {
            TStatement keep(*m_db, QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES "
                                                  "('entries', ?1)"));
            keep.bind(1, last);
            keep.step();
        }
        transaction.commit();
    }
    // The file rewritten without its free pages, then the log emptied: no old text stays in
    // either.
    m_db->exec("VACUUM");
    emptyLog();
}

int THistoryStore::SetLimit(int limit) {
    if (limit < 1)
        throw EArgumentOutOfRange(
            QStringLiteral("The history keeps at least one entry, not %1.").arg(limit));
    m_limit = limit;
    if (!m_db)
        return 0;
    TTransaction transaction(*m_db);
    const int removed = trim();
    // A limit the user lowered is a deletion the user asked for.
    if (removed > 0)
        mergeIndexes();
    transaction.commit();
    if (removed > 0) {
        m_db->exec("VACUUM");
        emptyLog();
    }
    return removed;
}

int THistoryStore::Count() {
    if (!m_db)
        raise(THistoryFailure::Open, m_path, QStringLiteral("not open"));
    TStatement stmt(*m_db, QStringLiteral("SELECT n FROM entry_count"));
    return stmt.step() ? int(stmt.integer(0)) : 0;
}
