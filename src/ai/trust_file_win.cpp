#include "ai/trust_file.h"

#include "ai/api_error.h"
#include "ai/chat_client.h"

#include <QFile>
#include <QFileInfo>

// Windows has no FIFOs or endless devices behind ordinary names: a look at the file before
// reading and a limit while reading suffice.

namespace {

EApiError trustFileError(const QString &message) {
    return EApiError(message, EApiError::Kind::Transport);
}

void checkTrustFile(const QString &path, const QFileInfo &info) {
    if (!info.isFile())
        throw trustFileError(QStringLiteral("The CA file %1 is not a regular file").arg(path));
    if (info.size() > TChatClient::kCaFileLimit)
        throw trustFileError(QStringLiteral("The CA file %1 is too large").arg(path));
}

} // namespace

bool TrustFileExists(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    checkTrustFile(path, info);
    return true;
}

QByteArray ReadTrustFile(const QString &path) {
    if (!TrustFileExists(path))
        throw trustFileError(QStringLiteral("CA file not found: %1").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw trustFileError(
            QStringLiteral("Cannot read the CA file %1: %2").arg(path, file.errorString()));
    // It may have grown since it was looked at.
    const QByteArray bytes = file.read(TChatClient::kCaFileLimit + 1);
    if (bytes.size() > TChatClient::kCaFileLimit)
        throw trustFileError(QStringLiteral("The CA file %1 is too large").arg(path));
    return bytes;
}
