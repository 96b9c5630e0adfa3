#include "ai/trust_file.h"

#include "ai/api_error.h"
#include "ai/chat_client.h"

#include <QFile>
#include <QFileInfo>

// Windows has no FIFOs or endless devices behind ordinary names: a look at the file before
// reading and a limit while reading suffice.

namespace {

EApiError trustFileError(const char *key, const char *text, const QString &argument) {
    return EApiError::Own(QLatin1String(key), QLatin1String(text), EApiError::Kind::Transport,
                          argument);
}

void checkTrustFile(const QString &path, const QFileInfo &info) {
    if (!info.isFile())
        throw trustFileError("Main.Message.CaFileNotRegular",
                             "The CA file %s is not a regular file", path);
    if (info.size() > TChatClient::kCaFileLimit)
        throw trustFileError("Main.Message.CaFileTooLarge", "The CA file %s is too large", path);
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
        throw trustFileError("Main.Message.CaFileNotFound", "CA file not found: %s", path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw trustFileError("Main.Message.CaFileCannotRead", "Cannot read the CA file %s",
                             path + QStringLiteral(": ") + file.errorString());
    // It may have grown since it was looked at.
    const QByteArray bytes = file.read(TChatClient::kCaFileLimit + 1);
    if (bytes.size() > TChatClient::kCaFileLimit)
        throw trustFileError("Main.Message.CaFileTooLarge", "The CA file %s is too large", path);
    return bytes;
}
