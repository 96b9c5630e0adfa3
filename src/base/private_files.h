#pragma once

#include <QByteArray>
#include <QString>

// Files that hold what the user read and wrote (settings, history) are the user's alone:
// folders 0700 and files 0600, whatever the process umask, and older ones made with looser
// modes are tightened when they are opened. Only group and other bits are taken away: a file
// the user made read-only stays so.

// Creates the folder and any missing parent with mode 0700, and takes group and other access
// from the folder itself when it exists already. False when it cannot be created.
bool MakePrivateFolder(const QString &path);

// Creates the file empty with mode 0600 when it is missing; takes group and other access from
// it when it exists. False when it can neither be created nor found.
bool MakePrivateFile(const QString &path);

// Takes group and other access from the file when it exists; nothing when it does not.
void TightenFileMode(const QString &path);

// A SQLite database and the files SQLite keeps beside it (rollback journal, write-ahead log
// and its index): the database created 0600 when missing, every one of them tightened.
// SQLite gives the files it creates itself the mode of the database, so they follow.
bool MakePrivateDatabase(const QString &path);

// Writes the bytes to the file through a temporary file of mode 0600 renamed over it, so that
// the file is whole or unchanged. False when it cannot be written.
bool WritePrivateFile(const QString &path, const QByteArray &bytes);
