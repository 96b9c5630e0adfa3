#pragma once

#include "settings/sqlite_connection.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// A throwaway user profile: the XDG configuration, data and runtime folders point into a
// temporary folder for the fixture's lifetime, and the settings store can be opened there. No
// session bus is set, so no Secret Service is reached.
// The three model roles of the open store use one server with the model "vision", as a
// configured user's settings would.
void UseServerForAllRoles(const QString &baseUrl);

class TestProfile {
public:
    TestProfile();
    ~TestProfile();
    TestProfile(const TestProfile &) = delete;
    TestProfile &operator=(const TestProfile &) = delete;

    QString root() const { return m_dir.path(); }
    QString configHome() const;
    QString dataHome() const;
    QString settingsDirectory() const; // <config>/Ostal/Quillmere
    // Where the program's own settings folder should be, found without its code: the same as
    // settingsDirectory() where the XDG variables decide, the user's roaming application-data
    // folder on Windows, which no variable moves.
    QString expectedProgramSettingsDirectory() const;
    QString databasePath() const;

    void openStore();
    void closeStore();

    // Reads a row through a connection of its own, as another program would.
    std::optional<QString> rawValue(const QString &key) const;
    QString rawColumn(const QString &key, const QString &column) const;
    int rowCount() const;

private:
    std::optional<QString> rawQuery(const QString &key, const QString &column) const;

    QTemporaryDir m_dir;
    QByteArray m_savedConfig;
    QByteArray m_savedData;
    QByteArray m_savedRuntime;
    QByteArray m_savedBus;
    SqliteConnection m_connection;
};
