#pragma once

#include <QString>

#include <optional>

class SqliteConnection;

// The key/value table in settings.db. Class-level only; one connection for the process,
// every operation serialised so the job's worker thread may read while the interface writes.
class TSettings {
public:
    // base/Vendor/Application, base being SettingsBaseFolder(); no trailing separator.
    static QString GetSettingsDirectory(const QString &vendor, const QString &application);
    static QString GetSqlForTableCreate();

    // Creates the folder with its parents, opens directory/settings.db on the given
    // connection, creates the table and makes the connection the store's.
    static void Open(SqliteConnection &connection, const QString &directory);

    static SqliteConnection *Connection();
    static void SetConnection(SqliteConnection *connection);

    static QString ReadValue(const QString &key, const QString &defaultValue);
    static void WriteValue(const QString &key, const QString &value);
    static int ReadInteger(const QString &key, int defaultValue);
    static void WriteInteger(const QString &key, int value);
    static bool ReadBool(const QString &key, bool defaultValue);
    static void WriteBool(const QString &key, bool value);

    // The stored forms: a decimal 32-bit integer, and a flag (a number, non-zero is true,
    // or True/False in any case). Nothing when the text matches no form.
    static std::optional<int> ParseInteger(const QString &text);
    static std::optional<bool> ParseBool(const QString &text);
};
