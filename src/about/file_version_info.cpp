#include "about/file_version_info.h"

#include "about/version_info_reader.h"

#include <QtEndian>

namespace {

QString hex4(quint32 value) {
    // Only the low word counts, upper-cased: entry 0x04B00409 gives "0409" here and "04B0" for
    // entry >> 16, so the path ends "040904B0".
    return QStringLiteral("%1").arg(value & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace

void TFileVersionInfo::SetVersionInfo(const QString &FilePath) {
    FLegalCopyright.clear();
    FProductName.clear();
    FProductVersion.clear();

    const quint32 size = versionInfoSize(FilePath);
    if (size == 0)
        return;
    QByteArray block;
    if (!readVersionInfo(FilePath, size, block))
        return;

    const auto translation = queryVersionValue(block, QStringLiteral("\\VarFileInfo\\Translation"));
    // Needs at least one whole four-byte entry.
    if (!translation || translation->length <= 3 || translation->data.size() < 4)
        return;
    // Language in the low word, code page in the high word; the table is named language first.
    const auto entry = qFromLittleEndian<quint32>(translation->data.constData());
    const QString prefix = QStringLiteral("\\StringFileInfo\\") + hex4(entry) + hex4(entry >> 16);

    const auto fill = [&](QString &field, const QString &name) {
        const auto value = queryVersionValue(block, prefix + QLatin1Char('\\') + name);
        // A zero-length value leaves the field empty.
        if (value && value->length != 0)
            field = versionText(*value);
    };
    fill(FLegalCopyright, QStringLiteral("LegalCopyright"));
    fill(FProductName, QStringLiteral("ProductName"));
    fill(FProductVersion, QStringLiteral("ProductVersion"));
}
