#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The file's side of the version API: find a file's version block, then ask it for values.

struct TVersionValue {
    QByteArray data;
    // Bytes for a binary value, UTF-16 units (terminator included) for a text value.
    quint32 length = 0;
    bool isText = false;
};

// The length of the version block that the file at path carries; 0 when it has none, or when
// the block's own length does not fit into the section that holds it.
quint32 versionInfoSize(const QString &path);

// Reads the first size bytes of the file's version block into block; false when the file has
// no block of that size.
bool readVersionInfo(const QString &path, quint32 size, QByteArray &block);

// Answers a query such as "\VarFileInfo\Translation" or "\StringFileInfo\040904B0\ProductName";
// "\" alone gives the fixed file info. Keys match ignoring case. Nothing when a key is missing
// or any length on the way points outside the node that holds it.
std::optional<TVersionValue> queryVersionValue(const QByteArray &block, const QString &subBlock);

// The text of a text value: its UTF-16 units up to the first zero, or all of them.
QString versionText(const TVersionValue &value);
