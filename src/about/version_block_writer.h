#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>

// One string of a string table, such as ProductName.
struct TVersionString {
    QString name;
    QString value;
};

// A string table, named by language and code page as eight hexadecimal digits ("040904B0").
struct TVersionStringTable {
    QString name;
    QList<TVersionString> strings;
};

struct TVersionBlockContents {
    // Major, minor, patch, build.
    std::array<quint16, 4> fileVersion{};
    std::array<quint16, 4> productVersion{};
    // Entries of the translation list: language in the low word, code page in the high word.
    // Without entries the block has no VarFileInfo.
    QList<quint32> translations;
    // Without tables the block has no StringFileInfo.
    QList<TVersionStringTable> stringTables;
};

// The standard version block (VS_VERSIONINFO: fixed file info, StringFileInfo, VarFileInfo),
// little endian, UTF-16 keys and texts, every node on a 32-bit boundary.
QByteArray buildVersionBlock(const TVersionBlockContents &contents);

// "1.2.3" -> {1, 2, 3, 0}; missing or unreadable parts are 0, parts beyond four are ignored.
std::array<quint16, 4> parseVersionNumbers(const QString &version);
