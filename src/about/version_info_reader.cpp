#include "about/version_info_reader.h"

#include <QStringList>
#include <QtEndian>

namespace {

constexpr qsizetype NodeHeaderSize = 6; // length, value length, type
constexpr quint16 TextValue = 1;

quint16 u16At(const QByteArray &block, qsizetype offset) {
    return qFromLittleEndian<quint16>(block.constData() + offset);
}

constexpr qsizetype alignTo32Bits(qsizetype offset) {
    return (offset + 3) & ~qsizetype(3);
}

// A node of the block, as offsets into it; every offset lies within [start, end].
struct TNode {
    qsizetype start = 0;
    qsizetype end = 0;
    QString key;
    bool isText = false;
    quint16 valueLength = 0;
    qsizetype valueStart = 0;
    qsizetype valueEnd = 0;
    qsizetype childrenStart = 0;
};

// The node at start, which must lie wholly before limit.
std::optional<TNode> nodeAt(const QByteArray &block, qsizetype start, qsizetype limit) {
    if (start < 0 || limit > block.size() || limit - start < NodeHeaderSize)
        return std::nullopt;
    TNode node;
    node.start = start;
    const quint16 length = u16At(block, start);
    if (length < NodeHeaderSize || length > limit - start)
        return std::nullopt;
    node.end = start + length;
    node.valueLength = u16At(block, start + 2);
    node.isText = u16At(block, start + 4) == TextValue;

    qsizetype pos = start + NodeHeaderSize;
    for (;; pos += 2) {
        if (node.end - pos < 2)
            return std::nullopt; // the key has no terminator inside the node
        const quint16 unit = u16At(block, pos);
        if (unit == 0)
            break;
        node.key.append(QChar(unit));
    }
    pos += 2;

    const qsizetype valueBytes = node.isText ? qsizetype(node.valueLength) * 2 : node.valueLength;
    // A node without value may end right after its key, before the padding.
    node.valueStart = valueBytes == 0 ? qMin(alignTo32Bits(pos), node.end) : alignTo32Bits(pos);
    if (valueBytes > node.end - node.valueStart)
        return std::nullopt;
    node.valueEnd = node.valueStart + valueBytes;
    node.childrenStart = qMin(alignTo32Bits(node.valueEnd), node.end);
    return node;
}

// The child of parent whose key is key; nothing when none is, or a child on the way is broken.
std::optional<TNode> childNamed(const QByteArray &block, const TNode &parent, const QString &key) {
    qsizetype pos = parent.childrenStart;
    while (parent.end - pos >= NodeHeaderSize) {
        auto child = nodeAt(block, pos, parent.end);
        if (!child)
            return std::nullopt;
        if (child->key.compare(key, Qt::CaseInsensitive) == 0)
            return child;
        pos = alignTo32Bits(child->end);
    }
    return std::nullopt;
}

} // namespace

std::optional<TVersionValue> queryVersionValue(const QByteArray &block, const QString &subBlock) {
    auto node = nodeAt(block, 0, block.size());
    const QStringList keys = subBlock.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (const QString &key : keys) {
        if (!node)
            return std::nullopt;
        node = childNamed(block, *node, key);
    }
    if (!node)
        return std::nullopt;
    return TVersionValue{block.mid(node->valueStart, node->valueEnd - node->valueStart),
                         node->valueLength, node->isText};
}

QString versionText(const TVersionValue &value) {
    QString text;
    for (qsizetype pos = 0; pos + 1 < value.data.size(); pos += 2) {
        const quint16 unit = u16At(value.data, pos);
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}
