/*
 * Builds a version block as bytes: a root node holding the fixed file info, an optional
 * StringFileInfo node with one child per string table, and an optional VarFileInfo node holding
 * the Translation list. The contents first become a tree of TNode values. appendNode then writes
 * that tree recursively, using little-endian 16- and 32-bit fields, UTF-16 text and 4-byte
 * alignment, and patches each node's length after its children are written. Any length that does
 * not fit in 16 bits throws std::length_error. parseVersionNumbers turns a dotted string into the
 * four numbers that fixedFileInfo packs.
 */
#include "about/version_block_writer.h"

#include <QStringList>

#include <stdexcept>

namespace {

constexpr quint16 BinaryValue = 0;
constexpr quint16 TextValue = 1;

constexpr quint32 FixedInfoSignature = 0xFEEF04BD;
constexpr quint32 FixedInfoStructVersion = 0x00010000;
// Marks all six flag bits as meaningful, so the zero flags word states that none are set.
constexpr quint32 FixedInfoFlagsMask = 0x3F;
constexpr quint32 FileOsUnknown = 0; // not one of the Windows values: this is a Linux binary
constexpr quint32 FileTypeApplication = 1;

// One node of the tree: header, key, value, children.
struct TNode {
    QString key;
    quint16 type = BinaryValue;
    QByteArray value;
    // Bytes for binary values, UTF-16 units (terminator included) for text.
    quint16 valueLength = 0;
    QList<TNode> children;
};

// Low byte first.
void appendU16(QByteArray &out, quint16 value) {
    out.append(char(value & 0xFF));
    out.append(char(value >> 8));
}

void appendU32(QByteArray &out, quint32 value) {
    appendU16(out, quint16(value & 0xFFFF));
    appendU16(out, quint16(value >> 16));
}

void appendText(QByteArray &out, const QString &text) {
    for (const QChar c : text)
        appendU16(out, c.unicode());
    // Every key and text value ends in a zero unit, and the length of a text value counts it.
    appendU16(out, 0);
}

// Nodes start on 32-bit boundaries of the block, and the block starts on one.
void padTo32Bits(QByteArray &out) {
    while (out.size() % 4 != 0)
        out.append('\0');
}

void appendNode(QByteArray &out, const TNode &node) {
    const qsizetype start = out.size();
    // A placeholder that is overwritten once the node's full length is known.
    appendU16(out, 0); // total length, known at the end
    appendU16(out, node.valueLength);
    appendU16(out, node.type);
    appendText(out, node.key);
    // Alignment is measured from the block's first byte: the root's 6-byte header plus
    // "VS_VERSION_INFO" and its terminator (32 bytes) reaches 38, which is padded to 40.
    padTo32Bits(out);
    out.append(node.value);
    for (const TNode &child : node.children) {
        // Padding before each child is counted in the parent's length.
        padTo32Bits(out);
        appendNode(out, child);
    }
    // The length counts no padding after the node's last byte.
    const qsizetype length = out.size() - start;
    if (length > 0xFFFF)
        throw std::length_error("version block node longer than 65535 bytes");
    // Patches the placeholder, low byte first.
    out[start] = char(length & 0xFF);
    out[start + 1] = char(length >> 8);
}

TNode textNode(const TVersionString &string) {
    TNode node{string.name, TextValue, {}, 0, {}};
    appendText(node.value, string.value);
    // "1.0" gives 8 bytes, so 4 units including the terminator.
    const qsizetype units = node.value.size() / 2;
    if (units > 0xFFFF)
        throw std::length_error("version string longer than 65535 characters");
    node.valueLength = quint16(units);
    return node;
}

QByteArray fixedFileInfo(const TVersionBlockContents &contents) {
    const auto high = [](const std::array<quint16, 4> &v) {
        return quint32(v[0]) << 16 | v[1];
    };
    const auto low = [](const std::array<quint16, 4> &v) {
        return quint32(v[2]) << 16 | v[3];
    };
    QByteArray info;
    appendU32(info, FixedInfoSignature);
    appendU32(info, FixedInfoStructVersion);
    appendU32(info, high(contents.fileVersion));
    appendU32(info, low(contents.fileVersion));
    appendU32(info, high(contents.productVersion));
    appendU32(info, low(contents.productVersion));
    appendU32(info, FixedInfoFlagsMask);
    appendU32(info, 0); // flags: a release build
    appendU32(info, FileOsUnknown);
    appendU32(info, FileTypeApplication);
    appendU32(info, 0); // subtype
    appendU32(info, 0); // date, high
    appendU32(info, 0); // date, low
    return info;
}

} // namespace

QByteArray buildVersionBlock(const TVersionBlockContents &contents) {
    TNode root{QStringLiteral("VS_VERSION_INFO"), BinaryValue, fixedFileInfo(contents), 0, {}};
    // Thirteen 32-bit fields, so 52 bytes.
    root.valueLength = quint16(root.value.size());

    if (!contents.stringTables.isEmpty()) {
        TNode stringFileInfo{QStringLiteral("StringFileInfo"), TextValue, {}, 0, {}};
        for (const TVersionStringTable &table : contents.stringTables) {
            TNode tableNode{table.name, TextValue, {}, 0, {}};
            for (const TVersionString &string : table.strings)
                tableNode.children.append(textNode(string));
            stringFileInfo.children.append(tableNode);
        }
        root.children.append(stringFileInfo);
    }

    if (!contents.translations.isEmpty()) {
        TNode translation{QStringLiteral("Translation"), BinaryValue, {}, 0, {}};
        for (const quint32 entry : contents.translations)
            appendU32(translation.value, entry);
        // Four bytes per entry.
        if (translation.value.size() > 0xFFFF)
            throw std::length_error("translation list longer than 65535 bytes");
        translation.valueLength = quint16(translation.value.size());
        // A node with no value and the Translation list as its only child.
        root.children.append(TNode{QStringLiteral("VarFileInfo"), TextValue, {}, 0, {translation}});
    }

    QByteArray block;
    appendNode(block, root);
    return block;
}

// Missing parts stay 0, parts after the fourth are ignored, and a part that is not a number from 0
// to 65535 becomes 0: "2.5" gives {2,5,0,0}, and "1.x.3" gives {1,0,3,0}.
std::array<quint16, 4> parseVersionNumbers(const QString &version) {
    std::array<quint16, 4> numbers{};
    const QStringList parts = version.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < parts.size() && i < qsizetype(numbers.size()); ++i)
        numbers[size_t(i)] = parts[i].toUShort();
    return numbers;
}
