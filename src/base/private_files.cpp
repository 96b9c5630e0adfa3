/*
 * POSIX version of the private files: each call converts the path to the file system's byte
 * encoding and works through raw system calls, giving modes when an entry is created. The shared
 * step tighten strips group and other bits from an entry that already exists. MakePrivateDatabase
 * is built from MakePrivateFile and TightenFileMode. WritePrivateFile writes a sibling ".new" file
 * and renames it over the target.
 */
#include "base/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Mode 0077: read, write and execute for group and others.
constexpr mode_t kLooseBits = S_IRWXG | S_IRWXO;

QByteArray native(const QString &path) {
    return QFile::encodeName(path);
}

// Only a file of our own can have its mode changed; another user's is left as it is.
void tighten(const QByteArray &path) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link is left alone and the file it points to is
    // not changed.
    if (::lstat(path.constData(), &st) != 0 || S_ISLNK(st.st_mode) || st.st_uid != ::geteuid())
        return;
    if ((st.st_mode & kLooseBits) != 0)
        ::chmod(path.constData(), st.st_mode & 07777 & ~kLooseBits);
}

bool writeAll(int fd, const char *data, qsizetype size) {
    while (size > 0) {
        // write may take fewer bytes than asked, so the loop moves on by n and retries after
        // EINTR.
        const ssize_t n = ::write(fd, data, std::size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

bool MakePrivateFolder(const QString &path) {
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Each missing level is made here, 0700 from the start: made looser first, a folder could
    // be opened by another user before its mode is set.
    QString built;
    // "/home/u/.cfg" becomes home, u and .cfg, and built grows through "/home", "/home/u" and
    // "/home/u/.cfg"; only the last level is tightened afterwards.
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        built += QLatin1Char('/') + part;
        const QByteArray level = native(built);
        if (::mkdir(level.constData(), 0700) == 0) {
            // The umask may have taken the owner's bits too.
            ::chmod(level.constData(), 0700);
        } else if (errno != EEXIST && !QFileInfo(built).isDir()) {
            return false;
        }
    }
    if (!QFileInfo(absolute).isDir())
        return false;
    tighten(native(absolute));
    return true;
}

bool MakePrivateFile(const QString &path) {
    const QByteArray name = native(path);
    // O_EXCL fails with EEXIST when the name exists, so an existing file is tightened below and
    // never truncated.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
        return true;
    }
    if (errno != EEXIST)
        return false;
    tighten(name);
    return true;
}

void TightenFileMode(const QString &path) {
    tighten(native(path));
}

bool MakePrivateDatabase(const QString &path) {
    if (!MakePrivateFile(path))
        return false;
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        TightenFileMode(path + QLatin1String(suffix));
    return true;
}

bool WritePrivateFile(const QString &path, const QByteArray &bytes) {
    const QByteArray target = native(path);
    const QByteArray temporary = target + ".new";
    ::unlink(temporary.constData());
    const int fd =
        ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, bytes.constData(), bytes.size()) &&
              ::fsync(fd) == 0;
    // The close runs even after a failed write, and its own error also counts; rename replaces the
    // target in a single step.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temporary.constData(), target.constData()) == 0)
        return true;
    ::unlink(temporary.constData());
    return false;
}
