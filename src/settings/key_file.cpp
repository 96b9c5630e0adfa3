/*
 * Keeps the master key as a file of its own. Read accepts a file only when it is a regular file
 * owned by the effective user, with no group or other permission bits, and exactly kKeySize bytes
 * long. Create writes a random key to a mkstemp temporary in the target folder, syncs it, and then
 * gives it the final name without replacing anything, trying a hard link, then renameat2 with
 * RENAME_NOREPLACE, then an exclusive copy. Create ends by calling Read, so the caller always gets
 * whatever key is on disk. Remove reads the file again and deletes it only when its bytes match,
 * and Stat gives an Identity that lets callers notice a later change.
 */
#include "settings/key_file.h"

#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KeyFile {

namespace {

// encodeName gives the bytes in the locale's file-name encoding, which every POSIX call here
// takes.
QByteArray native(const QString &path) {
    return QFile::encodeName(path);
}

QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString cannotRead(const QString &path, int error) {
    return QStringLiteral("The master key \"%1\" cannot be read: %2.").arg(path, reason(error));
}

QString cannotWrite(const QString &path, int error) {
    return QStringLiteral("The master key \"%1\" cannot be written: %2.").arg(path, reason(error));
}

// The modification time is folded into nanoseconds, so a change within the same second still
// shows: 2 s and 5 ns give 2000000005.
Identity identityOf(const struct stat &st) {
    Identity id;
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.mode = st.st_mode;
    id.owner = st.st_uid;
    id.modifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return id;
}

// Partial writes are resumed and EINTR is retried. A zero-byte write is turned into EIO, so a
// caller that reads errno after a false result always finds a cause.
bool writeAll(int fd, const unsigned char *data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Reads up to size bytes; fewer only at the end of the file. -1 with errno on an error.
ssize_t readUpTo(int fd, unsigned char *data, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, data + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    return ssize_t(got);
}

// A new name is durable only once the folder holding it is on disk too.
void syncFolder(const QString &folder) {
    // Failures are ignored here: the file itself is already synced, and syncing the folder only
    // makes the new or removed name durable.
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Like mkdir -p, private to the user where it creates; existing folders keep their mode.
QString makeFolder(const QString &folder) {
    struct stat st {};
    // An existing folder is accepted as it is; only a non-folder in its place is an error.
    if (::stat(native(folder).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return {};
        return QStringLiteral("The folder \"%1\" for the master key cannot be made: %2.")
            .arg(folder, reason(ENOTDIR));
    }
    // The recursion climbs until a parent exists, and stops at the root, whose path is itself. For
    // /a/b/c with only /a present, it makes /a/b and then /a/b/c, each with mode 0700 (the umask
    // can narrow this further).
    const QString parent = QFileInfo(folder).path();
    if (parent != folder) {
        QString error = makeFolder(parent);
        if (!error.isEmpty())
            return error;
    }
    // EEXIST is tolerated because another process may create the folder between the stat and the
    // mkdir.
    if (::mkdir(native(folder).constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("The folder \"%1\" for the master key cannot be made: %2.")
            .arg(folder, reason(errno));
    return {};
}

// These errors mean the method is not available on this file system, so Create goes on to the next
// one. Any other error, EEXIST included, ends the attempts.
bool publishingUnsupported(int error) {
    switch (error) {
    case EPERM: // no hard links at all (FAT, some FUSE file systems)
    case EMLINK:
    case ENOSYS:
    case EINVAL: // renameat2 without RENAME_NOREPLACE support
    case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
    case EOPNOTSUPP:
#endif
        return true;
    default:
        return false;
    }
}

int copyExclusive(const QString &temporary, const QString &path) {
    // Reading up to kKeySize+1 bytes copies a temporary that is too long in full. The copy is then
    // refused by Read for its size, rather than silently cut down to a key.
    std::array<unsigned char, kKeySize + 1> buffer{};
    const int in = ::open(native(temporary).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    const ssize_t got = readUpTo(in, buffer.data(), buffer.size());
    // The errno is saved before close, which may overwrite it.
    const int readError = errno;
    ::close(in);
    if (got < 0)
        return readError;
    // O_EXCL makes the copy fail with EEXIST when anything already has the name, which keeps the
    // no-replace rule.
    const int out = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        sodium_memzero(buffer.data(), buffer.size());
        return errno;
    }
    // Created here, so it is ours to remove again when it cannot be completed.
    const bool ok = ::fchmod(out, 0600) == 0 && writeAll(out, buffer.data(), std::size_t(got)) &&
                    ::fsync(out) == 0;
    // The errno of the step that failed is taken before the wipe and close can change it.
    const int error = ok ? 0 : errno;
    sodium_memzero(buffer.data(), buffer.size());
    if (::close(out) != 0 && ok)
        return errno;
    if (!ok)
        ::unlink(native(path).constData());
    return error;
}

} // namespace

Identity Stat(const QString &path) {
    struct stat st {};
    // Any stat failure gives a default Identity with exists false, so a path that cannot be
    // stat'ed compares equal to one that is absent.
    if (::stat(native(path).constData(), &st) != 0)
        return {};
    return identityOf(st);
}

Reading Read(const QString &path, unsigned char *key) {
    Reading result;
    // Non-blocking, so that a FIFO put in its place cannot stall the caller.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        struct stat st {};
        // A path is absent only when both open and lstat report ENOENT. A dangling symlink passes
        // lstat and is therefore refused instead of being treated as free.
        if (error == ENOENT && ::lstat(native(path).constData(), &st) != 0 && errno == ENOENT)
            return result; // absent; a dangling link is something there that cannot be read
        result.state = State::Refused;
        result.error = cannotRead(path, error);
        return result;
    }
    // Every check below that fails only sets the error, because the state becomes Valid only after
    // a full, exact read.
    result.state = State::Refused;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        result.error = cannotRead(path, errno);
    } else if (!S_ISREG(st.st_mode)) {
        result.error = QStringLiteral("The master key \"%1\" is not a regular file.").arg(path);
    } else if (st.st_uid != ::geteuid()) {
        result.error =
            QStringLiteral("The master key \"%1\" belongs to another user (uid %2); it must be "
                           "your own file.")
                .arg(path)
                .arg(st.st_uid);
    } else if ((st.st_mode & 077) != 0) {
        result.error =
            QStringLiteral("Permissions %1 for the master key \"%2\" are too open: it "
                           "must be readable by you only (chmod 600).")
                .arg(QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')), path);
    } else if (st.st_size != kKeySize) {
        result.error = QStringLiteral("The master key \"%1\" is damaged: it has %2 bytes instead "
                                      "of %3. It was left as it is.")
                           .arg(path)
                           .arg(st.st_size)
                           .arg(kKeySize);
    } else {
        std::array<unsigned char, kKeySize + 1> buffer{};
        // The extra byte in the buffer catches a file that grew after fstat, and a short read
        // catches one that shrank: both give a count other than kKeySize.
        const ssize_t got = readUpTo(fd, buffer.data(), buffer.size());
        if (got < 0) {
            result.error = cannotRead(path, errno);
        } else if (got != kKeySize) {
            result.error =
                QStringLiteral("The master key \"%1\" changed while it was read.").arg(path);
        } else {
            std::memcpy(key, buffer.data(), kKeySize);
            result.state = State::Valid;
            // The identity comes from fstat on the open descriptor, so it describes the file
            // actually read, not whatever is at the path now.
            result.identity = identityOf(st);
        }
        sodium_memzero(buffer.data(), buffer.size());
    }
    ::close(fd);
    return result;
}

int PublishAs(Publish how, const QString &temporary, const QString &path) {
    const QByteArray from = native(temporary);
    const QByteArray to = native(path);
    switch (how) {
    case Publish::Link:
        return ::link(from.constData(), to.constData()) == 0 ? 0 : errno;
    case Publish::RenameNoReplace:
        return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(),
                           RENAME_NOREPLACE) == 0
                   ? 0
                   : errno;
    case Publish::CopyExclusive:
        return copyExclusive(temporary, path);
    }
    return EINVAL;
}

Reading Create(const QString &path, unsigned char *key) {
    Reading result;
    result.state = State::Refused;
    const QString folder = QFileInfo(path).absolutePath();
    result.error = makeFolder(folder);
    if (!result.error.isEmpty())
        return result;

    // The temporary is made in the target folder, so the link and the rename stay on one file
    // system.
    QByteArray temporary = native(folder + QStringLiteral("/.master.key.XXXXXX"));
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        result.error = cannotWrite(path, errno);
        return result;
    }
    // The caller's key buffer is overwritten with the new key. It is wiped on every path below,
    // and the final Read refills it.
    randombytes_buf(key, kKeySize);
    const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, key, kKeySize) && ::fsync(fd) == 0;
    int error = written ? 0 : errno;
    if (::close(fd) != 0 && written)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.constData());
        sodium_memzero(key, kKeySize);
        result.error = cannotWrite(path, error);
        return result;
    }

    const QString temporaryPath = QFile::decodeName(temporary);
    for (const Publish how : {Publish::Link, Publish::RenameNoReplace, Publish::CopyExclusive}) {
        // The first success or the first real error ends the loop. For example, EEXIST from link
        // means another process published first, so renaming is not tried.
        error = PublishAs(how, temporaryPath, path);
        if (error == 0 || !publishingUnsupported(error))
            break;
    }
    ::unlink(temporary.constData()); // already gone when it was renamed
    sodium_memzero(key, kKeySize);
    // EEXIST is not a failure: the file that won is read below and kept.
    if (error != 0 && error != EEXIST) {
        result.error = cannotWrite(path, error);
        return result;
    }
    // The folder is synced only when this call created the name.
    if (error == 0)
        syncFolder(folder);
    // Whoever published first, what is on disk now is the key; a file that appeared meanwhile
    // is judged like any other.
    return Read(path, key);
}

QString Remove(const QString &path, const unsigned char *key) {
    std::array<unsigned char, kKeySize> onDisk{};
    const Reading reading = Read(path, onDisk.data());
    const bool same =
        reading.state == State::Valid && sodium_memcmp(onDisk.data(), key, kKeySize) == 0;
    sodium_memzero(onDisk.data(), onDisk.size());
    // Nothing at the path means there is nothing to remove. A refused file, or one whose bytes
    // differ from key, is left in place, and the reason is returned.
    if (reading.state == State::Absent)
        return {};
    if (!same)
        return reading.state == State::Refused
                   ? reading.error
                   : QStringLiteral("The master key \"%1\" changed; it was kept.").arg(path);
    if (::unlink(native(path).constData()) != 0)
        return QStringLiteral("The master key \"%1\" cannot be removed: %2.")
            .arg(path, reason(errno));
    syncFolder(QFileInfo(path).absolutePath());
    return {};
}

} // namespace KeyFile
