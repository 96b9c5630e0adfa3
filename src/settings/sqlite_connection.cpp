/*
 * Wraps one sqlite3 handle. open creates it; execute and queryValue get a statement from prepare,
 * which binds named text parameters, and then step it. Every SQLite error becomes EDatabaseError.
 * m_db's deleter calls sqlite3_close_v2, while close uses sqlite3_close and reports its failure.
 */
#include "settings/sqlite_connection.h"

#include "base/app_error.h"

#include <sqlite3.h>

namespace {

// A null handle means sqlite3_open_v2 could not allocate one, so there is no message to ask for.
[[noreturn]] void fail(sqlite3 *db, const QString &what) {
    const QString message =
        db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
    throw EDatabaseError(what.isEmpty() ? message : what + QStringLiteral(": ") + message);
}

// Finalizes a prepared statement on every path, including the throws while binding.
struct StatementFinalizer {
    void operator()(sqlite3_stmt *stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

Statement prepare(sqlite3 *db, const QString &sql, const SqliteConnection::Params &params) {
    if (!db)
        throw EDatabaseError(QStringLiteral("The database connection is not open."));
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &raw, nullptr) != SQLITE_OK)
        fail(db, {});
    Statement stmt(raw);
    for (const auto &[name, value] : params) {
        const QByteArray key = name.toUtf8();
        const int index = sqlite3_bind_parameter_index(raw, key.constData());
        // Index 0 means the statement has no parameter by that exact name, leading colon included.
        if (index == 0)
            throw EDatabaseError(QStringLiteral("Parameter '%1' not found.").arg(name));
        const QByteArray bytes = value.toUtf8();
        // A parameter named twice in the statement shares one index, so one bind serves both.
        if (sqlite3_bind_text(raw, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT) !=
            SQLITE_OK)
            fail(db, {});
    }
    return stmt;
}

} // namespace

void SqliteConnection::Closer::operator()(sqlite3 *db) const {
    sqlite3_close_v2(db);
}

SqliteConnection::SqliteConnection() = default;
SqliteConnection::~SqliteConnection() = default;

void SqliteConnection::open(const QString &path) {
    close();
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Owns the handle at once, so a failed open still closes what SQLite allocated.
    std::unique_ptr<sqlite3, Closer> db(raw);
    if (rc != SQLITE_OK)
        fail(raw, QStringLiteral("Cannot open \"%1\"").arg(path));
    // A locked database is retried for up to five seconds before a step fails with SQLITE_BUSY.
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    m_db = std::move(db);
    execute(QStringLiteral("PRAGMA locking_mode = NORMAL;"));
}

void SqliteConnection::close() {
    if (m_db) {
        // Released first, so m_db is empty even when closing throws; on failure close_v2 defers
        // the close until open statements end.
        sqlite3 *db = m_db.release();
        if (sqlite3_close(db) != SQLITE_OK) {
            const QString message = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_close_v2(db);
            throw EDatabaseError(message);
        }
    }
}

void SqliteConnection::execute(const QString &sql, const Params &params) {
    Statement stmt = prepare(m_db.get(), sql, params);
    int rc;
    // Rows are stepped past and discarded; only the final code counts.
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        fail(m_db.get(), {});
}

std::optional<QString> SqliteConnection::queryValue(const QString &sql, const Params &params) {
    Statement stmt = prepare(m_db.get(), sql, params);
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE)
        return std::nullopt;
    if (rc != SQLITE_ROW)
        fail(m_db.get(), {});
    // The byte count keeps embedded zero bytes; a NULL column yields the empty text.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt.get(), 0));
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt.get(), 0));
}
