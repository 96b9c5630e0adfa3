/*
 * Keeps the process's settings as text rows in one SQLite table, reached through a single global
 * connection that Open or SetConnection installs. Every read and write takes one mutex. The typed
 * accessors convert integers and flags to and from text and fall back to the caller's default when
 * a row is missing or cannot be parsed. Writes compare against the stored value first and upsert
 * only on a change.
 */
#include "settings/settings_store.h"

#include "base/app_error.h"
#include "base/private_files.h"
#include "settings/settings_folder.h"
#include "settings/sqlite_connection.h"

#include <QRegularExpression>

#include <mutex>

namespace {

std::mutex g_mutex;
// Not owned: the store never opens or closes it, so it has to outlive its use here.
SqliteConnection *g_connection = nullptr;

const QString kSelectSql = QStringLiteral("SELECT value FROM settings WHERE key = :Key;");
const QString kUpsertSql = QStringLiteral(
    "INSERT INTO settings (key, value) values (:Key, :Value) ON CONFLICT(key) DO UPDATE SET "
    "value = :Value, updated_at = CURRENT_TIMESTAMP");

// Throws instead of dereferencing null when a read or write comes before a connection is set.
SqliteConnection &connection() {
    if (!g_connection)
        throw EDatabaseError(QStringLiteral("No connection assigned to the settings store."));
    return *g_connection;
}

// Caller holds g_mutex.
QString readLocked(const QString &key, const QString &defaultValue) {
    return connection()
        .queryValue(kSelectSql, {{QStringLiteral(":Key"), key}})
        .value_or(defaultValue);
}

} // namespace

// With base "/home/u/.config", vendor "V" and application "A" this gives "/home/u/.config/V/A"; an
// empty base yields "/V/A".
QString TSettings::GetSettingsDirectory(const QString &vendor, const QString &application) {
    return SettingsBaseFolder() + QLatin1Char('/') + vendor + QLatin1Char('/') + application;
}

QString TSettings::GetSqlForTableCreate() {
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, "
        "created_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, updated_at TIMESTAMP NOT NULL "
        "DEFAULT CURRENT_TIMESTAMP);");
}

void TSettings::Open(SqliteConnection &connection, const QString &directory) {
    if (!MakePrivateFolder(directory))
        throw EDatabaseError(QStringLiteral("Cannot create the folder \"%1\".").arg(directory));
    const QString path = directory + QStringLiteral("/settings.db");
    // A failure to make it here is told by SQLite, in its own words, when it opens the file.
    MakePrivateDatabase(path);
    connection.open(path);
    connection.execute(GetSqlForTableCreate());
    // Installed last, so a failed open or table creation leaves the previous connection in place.
    SetConnection(&connection);
}

SqliteConnection *TSettings::Connection() {
    std::lock_guard lock(g_mutex);
    return g_connection;
}

void TSettings::SetConnection(SqliteConnection *connection) {
    std::lock_guard lock(g_mutex);
    g_connection = connection;
}

QString TSettings::ReadValue(const QString &key, const QString &defaultValue) {
    std::lock_guard lock(g_mutex);
    return readLocked(key, defaultValue);
}

void TSettings::WriteValue(const QString &key, const QString &value) {
    std::lock_guard lock(g_mutex);
    // An unchanged value is not written, so updated_at keeps its time; an empty value for
    // a missing key therefore creates no row.
    if (readLocked(key, QString()) == value)
        return;
    // kUpsertSql names :Value twice, and one binding fills both.
    connection().execute(kUpsertSql,
                         {{QStringLiteral(":Value"), value}, {QStringLiteral(":Key"), key}});
}

int TSettings::ReadInteger(const QString &key, int defaultValue) {
    // A missing row returns the default's text, which parses back to itself; a stored "abc" or
    // "99999999999" also gives the default.
    return ParseInteger(ReadValue(key, QString::number(defaultValue))).value_or(defaultValue);
}

void TSettings::WriteInteger(const QString &key, int value) {
    WriteValue(key, QString::number(value));
}

bool TSettings::ReadBool(const QString &key, bool defaultValue) {
    const QString text = ReadValue(key, defaultValue ? QStringLiteral("-1") : QStringLiteral("0"));
    return ParseBool(text).value_or(defaultValue);
}

void TSettings::WriteBool(const QString &key, bool value) {
    WriteValue(key, value ? QStringLiteral("-1") : QStringLiteral("0"));
}

std::optional<int> TSettings::ParseInteger(const QString &text) {
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    // The pattern admits any number of digits, but toInt fails beyond 32 bits ("2147483648"),
    // which gives nothing.
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<bool> TSettings::ParseBool(const QString &text) {
    static const QRegularExpression number(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    // "0.00e7" captures "0.00" and is false; "-1" and ".5" are true; "1e" matches no form and
    // gives nothing.
    if (const auto match = number.match(text); match.hasMatch()) {
        // Zero exactly when every digit of the mantissa is zero, whatever the exponent.
        static const QRegularExpression nonZero(QStringLiteral("[1-9]"));
        return match.captured(1).contains(nonZero);
    }
    // Words are compared whole, so "TRUE" counts but "yes" and " true" do not.
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}
