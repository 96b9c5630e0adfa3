// Another process using settings.db: "settings_peer <db> read <key>" prints the value,
// "settings_peer <db> write <key> <value>" stores one. Exit status 0 on success.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char **argv) {
    // Exit codes are 2 for too few arguments, 1 for an open or SQL failure, 3 when a read finds no
    // such key, and 0 otherwise. Anything other than write with exactly one value is run as a
    // read.
    if (argc < 4)
        return 2;
    sqlite3 *db = nullptr;
    // Opening with READWRITE but without CREATE makes a missing database fail instead of being
    // created.
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", db ? sqlite3_errmsg(db) : "open failed");
        sqlite3_close(db);
        return 1;
    }
    // A lock held by another process is waited on for up to five seconds instead of failing at
    // once with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    const bool write = std::strcmp(argv[2], "write") == 0 && argc == 5;
    // ?2 is bound once and serves both the insert and the update.
    const char *sql = write ? "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) "
                              "DO UPDATE SET value = ?2"
                            : "SELECT value FROM settings WHERE key = ?1";
    sqlite3_stmt *stmt = nullptr;
    int status = 1;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(stmt, 1, argv[3], -1, SQLITE_TRANSIENT);
        if (write)
            sqlite3_bind_text(stmt, 2, argv[4], -1, SQLITE_TRANSIENT);
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            // The value is printed without a newline, so the caller gets exactly what is stored.
            std::printf("%s", reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
            status = 0;
        } else if (rc == SQLITE_DONE) {
            status = write ? 0 : 3;
        }
    }
    if (status == 1)
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return status;
}
