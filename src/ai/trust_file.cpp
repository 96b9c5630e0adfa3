#include "ai/trust_file.h"

#include "ai/api_error.h"
#include "ai/chat_client.h"

#include <QFile>
#include <QScopeGuard>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

EApiError trustFileError(const char *key, const char *text, const QString &argument) {
    return EApiError::Own(QLatin1String(key), QLatin1String(text), EApiError::Kind::Transport,
                          argument);
}

EApiError cannotRead(const QString &path, int error) {
    return trustFileError("Main.Message.CaFileCannotRead", "Cannot read the CA file %s",
                          path + QStringLiteral(": ") + qt_error_string(error));
}

// What a name refers to must be a file of certificates: a FIFO nobody writes would hold the
// worker in open() for good, and a device such as /dev/zero never ends.
void checkTrustFile(const QString &path, const struct stat &info) {
    if (!S_ISREG(info.st_mode))
        throw trustFileError("Main.Message.CaFileNotRegular",
                             "The CA file %s is not a regular file", path);
    if (info.st_size > TChatClient::kCaFileLimit)
        throw trustFileError("Main.Message.CaFileTooLarge", "The CA file %s is too large", path);
}

// Looks at what the name refers to without opening it; false when there is nothing.
bool statTrustFile(const QString &path, struct stat &info) {
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        checkTrustFile(path, info);
        return true;
    }
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR)
        return false;
    throw cannotRead(path, error);
}

// The whole file, never waiting on it: it is looked at before it is opened, opened without
// blocking, and looked at again through the descriptor, in case it was replaced meanwhile.
} // namespace

bool TrustFileExists(const QString &path) {
    struct stat info {};
    return statTrustFile(path, info);
}

QByteArray ReadTrustFile(const QString &path) {
    struct stat info {};
    if (!statTrustFile(path, info))
        throw trustFileError("Main.Message.CaFileNotFound", "CA file not found: %s", path);
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw cannotRead(path, errno);
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    if (::fstat(fd, &info) != 0)
        throw cannotRead(path, errno);
    checkTrustFile(path, info);
    QByteArray bytes;
    bytes.reserve(qsizetype(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw cannotRead(path, errno);
        if (got == 0)
            break;
        // It may have grown since it was looked at.
        if (bytes.size() + got > TChatClient::kCaFileLimit)
            throw trustFileError("Main.Message.CaFileTooLarge", "The CA file %s is too large",
                                 path);
        bytes.append(buffer, got);
    }
    return bytes;
}
