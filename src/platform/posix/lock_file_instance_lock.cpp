#include "platform/posix/lock_file_instance_lock.h"

#include "platform/platform_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

LockFileInstanceLock::LockFileInstanceLock(const QString &name) : m_path(lockFilePath(name)) {}

LockFileInstanceLock::~LockFileInstanceLock() {
    release();
}

QString LockFileInstanceLock::lockFilePath(const QString &name) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(name);
    // Another user's file of the same name would otherwise block or deny us.
    return QDir(QDir::tempPath()).filePath(QStringLiteral("%1-%2").arg(name).arg(getuid()));
}

bool LockFileInstanceLock::tryAcquire() {
    if (m_fd >= 0)
        return true;
    m_error.clear();
    // No symbolic links (a planted one in a shared folder could point anywhere), and not
    // inherited by programs we start, which would otherwise keep the lock after we exit.
    const int fd = ::open(QFile::encodeName(m_path).constData(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error =
            QCoreApplication::translate("Platform", "Cannot open the lock file %1: %2")
                .arg(QDir::toNativeSeparators(m_path), QString::fromLocal8Bit(strerror(errno)));
        qCWarning(lcPlatform).noquote() << m_error;
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK) {
            m_error =
                QCoreApplication::translate("Platform", "Cannot lock the file %1: %2")
                    .arg(QDir::toNativeSeparators(m_path), QString::fromLocal8Bit(strerror(error)));
            qCWarning(lcPlatform).noquote() << m_error;
        }
        return false;
    }
    m_fd = fd;
    return true;
}

void LockFileInstanceLock::release() {
    if (m_fd < 0)
        return;
    ::close(m_fd); // closing the only descriptor drops the lock
    m_fd = -1;
}

bool LockFileInstanceLock::isHeld() const {
    return m_fd >= 0;
}

QString LockFileInstanceLock::errorString() const {
    return m_error;
}
