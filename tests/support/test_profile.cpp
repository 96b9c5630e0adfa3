/*
 * Sets up an isolated profile for tests. The constructor creates config, data and runtime folders
 * in a temporary directory, points the XDG variables at them and clears the session bus address.
 * It keeps the old values so the destructor can close the store and put every variable back. Path
 * helpers build the settings folder and database file under the config folder, and each raw reader
 * opens its own connection to that database.
 */
#include "test_profile.h"

#include "settings/app_settings.h"
#include "settings/settings_store.h"

#include <QDir>
#include <QFile>

namespace {

// Sets the variable and returns its previous value. An unset variable yields a null QByteArray,
// which restoreEnv tells apart from a set but empty one.
QByteArray swapEnv(const char *name, const QString &value) {
    QByteArray old = qgetenv(name);
    qputenv(name, value.toLocal8Bit());
    return old;
}

// A null saved value means the variable was unset before, so it is removed rather than set to an
// empty string.
void restoreEnv(const char *name, const QByteArray &value) {
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

} // namespace

TestProfile::TestProfile() {
    QDir(m_dir.path()).mkpath(QStringLiteral("config"));
    QDir(m_dir.path()).mkpath(QStringLiteral("data"));
    QDir(m_dir.path()).mkpath(QStringLiteral("runtime"));
    // The runtime folder is limited to its owner, as the XDG base directory rules require of a
    // runtime directory.
    QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_savedConfig = swapEnv("XDG_CONFIG_HOME", configHome());
    m_savedData = swapEnv("XDG_DATA_HOME", dataHome());
    // The single-instance lock lives here: a Quillmere the developer runs stays out of the way.
    m_savedRuntime = swapEnv("XDG_RUNTIME_DIR", m_dir.filePath(QStringLiteral("runtime")));
    // Nor does the developer's keyring: without a bus address the master key is a file here.
    m_savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TestProfile::~TestProfile() {
    // Closing first detaches the shared settings connection when it is this profile's, so nothing
    // keeps using a connection into the temporary folder once the members are destroyed.
    closeStore();
    restoreEnv("XDG_CONFIG_HOME", m_savedConfig);
    restoreEnv("XDG_DATA_HOME", m_savedData);
    restoreEnv("XDG_RUNTIME_DIR", m_savedRuntime);
    restoreEnv("DBUS_SESSION_BUS_ADDRESS", m_savedBus);
}

QString TestProfile::configHome() const {
    return m_dir.filePath(QStringLiteral("config"));
}

QString TestProfile::dataHome() const {
    return m_dir.filePath(QStringLiteral("data"));
}

QString TestProfile::settingsDirectory() const {
    // For a temporary root R this is R/config followed by the fixed two-level suffix, and
    // databasePath() appends the file name to it.
    return configHome() + QStringLiteral("/Ostal/Quillmere");
}

QString TestProfile::databasePath() const {
    return settingsDirectory() + QStringLiteral("/settings.db");
}

void TestProfile::openStore() {
    // The store is opened on this profile's own connection, which closeStore() later recognises by
    // address.
    TSettings::Open(m_connection, settingsDirectory());
}

void TestProfile::closeStore() {
    // Only clears the global connection when it is this profile's, so one set by other code stays
    // in place; a second call finds the pointer already cleared.
    if (TSettings::Connection() == &m_connection)
        TSettings::SetConnection(nullptr);
    m_connection.close();
}

std::optional<QString> TestProfile::rawValue(const QString &key) const {
    return rawQuery(key, QStringLiteral("value"));
}

QString TestProfile::rawColumn(const QString &key, const QString &column) const {
    // A missing row or value becomes an empty string here, so callers can't tell absent from
    // empty; rawValue keeps that difference.
    return rawQuery(key, column).value_or(QString());
}

std::optional<QString> TestProfile::rawQuery(const QString &key, const QString &column) const {
    // A fresh connection for each call reads what is on disk, not state held by the profile's own
    // connection.
    SqliteConnection peer;
    peer.open(databasePath());
    // The column name comes from the test itself, never from outside input.
    return peer.queryValue(QStringLiteral("SELECT %1 FROM settings WHERE key = :k").arg(column),
                           {{QStringLiteral(":k"), key}});
}

int TestProfile::rowCount() const {
    SqliteConnection peer;
    peer.open(databasePath());
    // If the query yields nothing, the empty string converts to 0.
    return peer.queryValue(QStringLiteral("SELECT count(*) FROM settings"))
        .value_or(QString())
        .toInt();
}

// The translate and block roles are told to follow the OCR settings, so the one endpoint and model
// cover all three roles.
void UseServerForAllRoles(const QString &baseUrl) {
    TAppSettings::SetOcrEndpoint(baseUrl);
    TAppSettings::SetOcrModel(QStringLiteral("vision"));
    TAppSettings::SetTranslateSameAsOcr(true);
    TAppSettings::SetBlockSameAsOcr(true);
}
