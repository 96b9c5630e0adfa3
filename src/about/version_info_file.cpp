#include "about/elf_section.h"
#include "about/version_info_reader.h"
#include "about/version_section.h"

#include <QtEndian>

// The block in the executable's own ELF section, where Windows would keep it as a resource.

namespace {

constexpr qsizetype NodeHeaderSize = 6; // length, value length, type
// A node's length is a 16-bit count, so no block is longer.
constexpr qint64 MaxBlockSize = 0xFFFF;

// The whole block as its section holds it, bounded by the longest block there can be.
std::optional<QByteArray> sectionOf(const QString &path) {
    return readElfSection(path, QByteArray(VersionSectionName), MaxBlockSize);
}

} // namespace

quint32 versionInfoSize(const QString &path) {
    const auto section = sectionOf(path);
    if (!section || section->size() < NodeHeaderSize)
        return 0;
    const quint16 length = qFromLittleEndian<quint16>(section->constData());
    if (length < NodeHeaderSize || length > section->size())
        return 0;
    return length;
}

bool readVersionInfo(const QString &path, quint32 size, QByteArray &block) {
    const auto section = sectionOf(path);
    if (!section || size == 0 || size > quint32(section->size()))
        return false;
    block = section->left(qsizetype(size));
    return true;
}
