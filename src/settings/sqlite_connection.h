#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct sqlite3;

// One SQLite database connection. Every failure raises EDatabaseError with SQLite's message.
class SqliteConnection {
public:
    using Params = std::vector<std::pair<QString, QString>>; // named text parameters

    SqliteConnection();
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    // Opens (and creates when missing) the file for reading and writing, in normal locking
    // mode so that other processes may open it too.
    void open(const QString &path);
    void close();
    bool isOpen() const { return m_db != nullptr; }

    void execute(const QString &sql, const Params &params = {});
    // The first column of the first row, or nothing when the statement returns no row.
    std::optional<QString> queryValue(const QString &sql, const Params &params = {});

    static constexpr int kBusyTimeoutMs = 5000;

private:
    struct Closer {
        void operator()(sqlite3 *db) const;
    };
    std::unique_ptr<sqlite3, Closer> m_db;
};
