/*
 * Reads one named section from a 64-bit little-endian ELF file and checks every offset and size
 * against the file's length before reading. The file header gives the section table's place, its
 * entry count and the index of the section-name table. When the header's fields are zero or
 * 0xFFFF, section 0 holds the real values. The name table is then read, and each section header's
 * name offset is looked up in it until one matches. TElfFile bounds every read of the file, while
 * sectionAt and nameAt decode bytes that were already read.
 */
#include "about/elf_section.h"

#include <QFile>
#include <QtEndian>

namespace {

// ELF64 file header and section header, as the System V ABI lays them out.
constexpr qint64 FileHeaderSize = 64;
// readElfSection rejects any file whose header declares another entry size, so the fixed field
// offsets used by sectionAt stay valid.
constexpr qint64 SectionHeaderSize = 64;
constexpr int ClassOffset = 4;
constexpr int DataOffset = 5;
constexpr char Class64 = 2;
constexpr char LittleEndian = 1;
constexpr int SectionTableOffset = 40;
constexpr int SectionHeaderSizeOffset = 58;
constexpr int SectionCountOffset = 60;
constexpr int NameTableIndexOffset = 62;
constexpr int NameOffset = 0;
constexpr int TypeOffset = 4;
constexpr int FileOffsetOffset = 24;
constexpr int SizeOffset = 32;
constexpr int LinkOffset = 40;
constexpr quint32 NoBitsType = 8;         // occupies no space in the file
constexpr quint16 ExtendedIndex = 0xFFFF; // the real index is in section 0's link field

// Enough for any real executable; a larger count means a broken or hostile file.
constexpr quint64 MaxSections = 0xFFFF;
constexpr qint64 MaxNameTableBytes = 1 << 20;

// Has no bounds check of its own: callers pass only offsets whose sizeof(T) bytes lie inside
// bytes, such as the 64-byte header or a table of count * 64 bytes.
template<typename T>
T read(const QByteArray &bytes, qint64 offset) {
    return qFromLittleEndian<T>(bytes.constData() + offset);
}

struct TSection {
    quint32 name = 0;
    quint32 type = 0;
    quint64 offset = 0;
    quint64 size = 0;
    quint32 link = 0;
};

class TElfFile {
public:
    explicit TElfFile(const QString &path) : m_file(path) {}

    // Records the file size for contains; a negative size counts as a failure to open.
    bool open() { return m_file.open(QIODevice::ReadOnly) && (m_size = m_file.size()) >= 0; }

    bool contains(quint64 offset, quint64 count) const {
        const auto fileSize = quint64(m_size);
        // Subtracts rather than adds so huge values cannot wrap: with a 100-byte file, offset 90
        // and count 2^64-5, offset + count would wrap to 85, but 10 < count rejects it.
        return offset <= fileSize && count <= fileSize - offset;
    }

    // count bytes from offset, only when all of them lie inside the file.
    std::optional<QByteArray> readRange(quint64 offset, quint64 count) {
        if (!contains(offset, count) || !m_file.seek(qint64(offset)))
            return std::nullopt;
        QByteArray bytes = m_file.read(qint64(count));
        // A short read, for example from a file that shrank, gives nothing rather than partial
        // bytes.
        if (quint64(bytes.size()) != count)
            return std::nullopt;
        return bytes;
    }

private:
    QFile m_file;
    qint64 m_size = -1;
};

TSection sectionAt(const QByteArray &table, quint64 index) {
    // The caller keeps index below the count the table was read with, so base + 40 + 4 stays
    // inside table.
    const qint64 base = qint64(index) * SectionHeaderSize;
    return {read<quint32>(table, base + NameOffset), read<quint32>(table, base + TypeOffset),
            read<quint64>(table, base + FileOffsetOffset), read<quint64>(table, base + SizeOffset),
            read<quint32>(table, base + LinkOffset)};
}

// The zero-terminated name at offset in the name table, or nothing when it runs off the end.
std::optional<QByteArray> nameAt(const QByteArray &names, quint32 offset) {
    if (offset >= quint64(names.size()))
        return std::nullopt;
    // A name with no terminator before the table ends gives nothing.
    const qsizetype end = names.indexOf('\0', offset);
    if (end < 0)
        return std::nullopt;
    return names.mid(offset, end - offset);
}

} // namespace

std::optional<QByteArray> readElfSection(const QString &path, const QByteArray &name,
                                         qint64 maxBytes) {
    TElfFile file(path);
    if (!file.open())
        return std::nullopt;

    const auto header = file.readRange(0, FileHeaderSize);
    if (!header ||
        !header->startsWith("\x7F"
                            "ELF") ||
        header->at(ClassOffset) != Class64 || header->at(DataOffset) != LittleEndian)
        return std::nullopt;
    const auto tableOffset = read<quint64>(*header, SectionTableOffset);
    quint64 count = read<quint16>(*header, SectionCountOffset);
    quint32 nameTableIndex = read<quint16>(*header, NameTableIndexOffset);
    if (tableOffset == 0 || read<quint16>(*header, SectionHeaderSizeOffset) != SectionHeaderSize)
        return std::nullopt;

    // With many sections the count and the name table's index move into section 0.
    const auto first = file.readRange(tableOffset, SectionHeaderSize);
    if (!first)
        return std::nullopt;
    const TSection zero = sectionAt(*first, 0);
    // A zero count in the header means the real count is in section 0's size field.
    if (count == 0)
        count = zero.size;
    if (nameTableIndex == ExtendedIndex)
        nameTableIndex = zero.link;
    // An index at or past count would make sectionAt read outside the table.
    if (count == 0 || count > MaxSections || nameTableIndex >= count)
        return std::nullopt;

    const auto table = file.readRange(tableOffset, count * SectionHeaderSize);
    if (!table)
        return std::nullopt;
    const TSection nameSection = sectionAt(*table, nameTableIndex);
    // A section without file bytes has an offset that points at no names.
    if (nameSection.type == NoBitsType || nameSection.size > quint64(MaxNameTableBytes))
        return std::nullopt;
    const auto names = file.readRange(nameSection.offset, nameSection.size);
    if (!names)
        return std::nullopt;

    for (quint64 i = 0; i < count; ++i) {
        const TSection section = sectionAt(*table, i);
        // A name that cannot be read compares as nothing, so that section is skipped.
        if (nameAt(*names, section.name) != name)
            continue;
        // The first section with the name decides the result, and later sections of the same name
        // are never tried.
        if (section.type == NoBitsType || !file.contains(section.offset, section.size))
            return std::nullopt;
        // A negative maxBytes becomes zero, so maxBytes -1 yields an empty array instead of
        // nothing.
        return file.readRange(section.offset,
                              qMin(section.size, quint64(qMax<qint64>(0, maxBytes))));
    }
    return std::nullopt;
}
