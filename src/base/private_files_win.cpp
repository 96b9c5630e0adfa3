#include "base/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

// On Windows the files live in the user's profile (the roaming application-data folder),
// whose access list already lets in the user, the system and administrators only, and new
// files and folders inherit it. There are no mode bits to set or tighten: the folders and
// files are simply made.

bool MakePrivateFolder(const QString &path) {
    return QDir().mkpath(path) && QFileInfo(path).isDir();
}

bool MakePrivateFile(const QString &path) {
    if (QFileInfo::exists(path))
        return true;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || QFileInfo::exists(path);
}

void TightenFileMode(const QString &) {}

bool MakePrivateDatabase(const QString &path) {
    return MakePrivateFile(path);
}

bool WritePrivateFile(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}
