#include "base/common_helpers.h"

#include "base/app_error.h"
#include "base/shift_jis.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QStringDecoder>

#include <optional>

namespace {

// Decodes without replacement characters: any invalid sequence is a failure.
std::optional<QString> decodeStrict(QStringDecoder &&decoder, const QByteArray &bytes) {
    if (!decoder.isValid())
        return std::nullopt;
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

QString GetIconFontName() {
    QString fluent = QStringLiteral("Segoe Fluent Icons");
    if (QFontDatabase::families().contains(fluent, Qt::CaseSensitive))
        return fluent;
    return QStringLiteral("Segoe MDL2 Assets");
}

QByteArray ReadFileBytes(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw EFileError(QStringLiteral("Cannot open file \"%1\". %2")
                             .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw EFileError(QStringLiteral("Cannot read file \"%1\". %2")
                             .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    return bytes;
}

std::optional<QString> DecodeUtf8Strict(const QByteArray &bytes) {
    // Without ConvertInitialBom the decoder drops a leading byte-order mark.
    return decodeStrict(QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless),
                        bytes);
}

QString ReadTextFile(const QString &path) {
    // One read serves all three decodings; a file that cannot be read fails every one of
    // them with the same file error.
    const QByteArray bytes = ReadFileBytes(path);
    if (auto text = DecodeUtf8Strict(bytes))
        return *text;
    if (auto text = DecodeShiftJisStrict(bytes))
        return *text;
    return QString::fromLocal8Bit(bytes);
}
