/*
 * Checks TFileVersionInfo against version blocks embedded in hand-built ELF64 files. elfWith
 * assembles a minimal relocatable file, and elfWithBlock places a block from buildVersionBlock in
 * the version section. The data rows then either keep that block whole, change which translation
 * or table it names, or overwrite single length and offset fields in the ELF headers or in the
 * block's nodes. Each row is written to a fresh file and read through SetVersionInfo, and the
 * three values must match the row, empty wherever the input is broken.
 */
#include "about/file_version_info.h"
#include "about/version_block_writer.h"
#include "about/version_info_reader.h"
#include "about/version_section.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

constexpr quint32 UsEnglishUnicode = 0x04B00409; // language 0409, code page 04B0
constexpr quint32 JapaneseShiftJis = 0x03A40411; // language 0411, code page 03A4

// ELF64 header and section header fields the tests break on purpose.
constexpr qsizetype ClassField = 4;
constexpr qsizetype DataField = 5;
constexpr qsizetype SectionTableField = 40;
constexpr qsizetype SectionCountField = 60;
constexpr qsizetype NameTableIndexField = 62;
// Size of one ELF64 section header: header i starts at the table offset plus i times 64.
constexpr qsizetype SectionHeaderSize = 64;
constexpr qsizetype SectionNameField = 0;
constexpr qsizetype SectionOffsetField = 24;
constexpr qsizetype SectionSizeField = 32;

// Writes value little-endian at offset. The array is not grown, so offset plus sizeof(T) must lie
// inside bytes.
template<typename T>
void put(QByteArray &bytes, qsizetype offset, T value) {
    qToLittleEndian(value, bytes.data() + offset);
}

template<typename T>
T get(const QByteArray &bytes, qsizetype offset) {
    return qFromLittleEndian<T>(bytes.constData() + offset);
}

struct TSectionSpec {
    QByteArray name;
    QByteArray data;
};

// A relocatable ELF64 little-endian file holding the given sections, then the name table,
// then the section header table: null section, the given ones, the name table.
QByteArray elfWith(const QList<TSectionSpec> &sections) {
    // Starts with 64 zero bytes for the ELF64 file header; only the fields set below differ from
    // zero.
    QByteArray file(64, '\0');
    file.replace(0, 4,
                 "\x7F"
                 "ELF");
    file[ClassField] = 2;
    file[DataField] = 1;
    file[6] = 1;                // ELF version
    put<quint16>(file, 16, 1);  // relocatable
    put<quint16>(file, 18, 62); // x86-64
    put<quint32>(file, 20, 1);
    // Offsets 52 and 58 hold the size of the file header itself and the size of one section
    // header.
    put<quint16>(file, 52, 64);
    put<quint16>(file, 58, quint16(SectionHeaderSize));

    // The name table starts with one zero byte, so name offset 0 is the empty name of the all-zero
    // null section that opens headers.
    QByteArray names(1, '\0');
    QList<QByteArray> headers{QByteArray(SectionHeaderSize, '\0')};
    // Appends data at the next 8-byte boundary, plus a header recording the name's offset in
    // names, the type, the data's offset and size, and an alignment of 4. Example: after the
    // 64-byte file header, 40 bytes of .text start at offset 64, and the next section starts at
    // 104.
    const auto addSection = [&](const QByteArray &name, quint32 type, const QByteArray &data) {
        while (file.size() % 8 != 0)
            file.append('\0');
        QByteArray header(SectionHeaderSize, '\0');
        put<quint32>(header, SectionNameField, quint32(names.size()));
        put<quint32>(header, 4, type);
        put<quint64>(header, SectionOffsetField, quint64(file.size()));
        put<quint64>(header, SectionSizeField, quint64(data.size()));
        put<quint64>(header, 48, 4);
        names += name + '\0';
        file += data;
        headers.append(header);
    };
    for (const TSectionSpec &section : sections)
        addSection(section.name, 1, section.data); // program data
    // The name table holds its own name too.
    const qsizetype nameTableIndex = headers.size();
    // Its data is names, which already holds every given name, followed by its own name. That name
    // sits exactly at the offset addSection records for it.
    addSection(".shstrtab", 3, names + ".shstrtab" + '\0'); // string table

    while (file.size() % 8 != 0)
        file.append('\0');
    // The header table goes last, at an 8-byte boundary. The file header then gets its offset, its
    // entry count and the name table's index.
    put<quint64>(file, SectionTableField, quint64(file.size()));
    put<quint16>(file, SectionCountField, quint16(headers.size()));
    put<quint16>(file, NameTableIndexField, quint16(nameTableIndex));
    for (const QByteArray &header : headers)
        file += header;
    return file;
}

QByteArray elfWithBlock(const QByteArray &block) {
    // The sections here are null, .text, the version section and .shstrtab, so the version section
    // has index 2; the rows below patch it through sectionField.
    return elfWith({{".text", QByteArray(40, '\x90')}, {VersionSectionName, block}});
}

// Offset of field within the header of section index.
qsizetype sectionField(const QByteArray &elf, int index, qsizetype field) {
    // Reads the table offset from the file header, so it finds the table wherever elfWith placed
    // it.
    return qsizetype(get<quint64>(elf, SectionTableField)) + index * SectionHeaderSize + field;
}

// Offset of the header of the first node whose key is key.
qsizetype nodeOf(const QByteArray &block, const QString &key) {
    // Encodes key as UTF-16 little-endian with its terminating zero, as keys appear inside the
    // block. indexOf then finds the first match only.
    QByteArray utf16;
    for (const QChar c : key + QChar(0)) {
        utf16.append(char(c.unicode() & 0xFF));
        utf16.append(char(c.unicode() >> 8));
    }
    const qsizetype at = block.indexOf(utf16);
    Q_ASSERT(at >= 6);
    // The node header before the key is 6 bytes. The rows treat offset 0 as the node's length and
    // offset 2 as its value length.
    return at - 6;
}

// Four strings in a fixed order, with ProductName at index 2. tag marks which table a value came
// from, so a row can tell the tables apart.
TVersionStringTable table(const QString &name, const QString &tag) {
    return {name,
            {{QStringLiteral("CompanyName"), QStringLiteral("Ostal")},
             {QStringLiteral("LegalCopyright"), QStringLiteral("Copyright (C) 2026 ") + tag},
             {QStringLiteral("ProductName"), QStringLiteral("Product ") + tag},
             {QStringLiteral("ProductVersion"), QStringLiteral("1.2.1")}}};
}

TVersionBlockContents usEnglish() {
    TVersionBlockContents contents;
    contents.fileVersion = {1, 2, 1, 0};
    contents.productVersion = {1, 2, 1, 0};
    contents.translations = {UsEnglishUnicode};
    contents.stringTables = {table(QStringLiteral("040904B0"), QStringLiteral("us"))};
    return contents;
}

// Removes the named string from the only table, so that one value is missing while the others are
// still found.
QByteArray blockWithout(const QString &name) {
    TVersionBlockContents contents = usEnglish();
    contents.stringTables[0].strings.removeIf(
        [&](const TVersionString &s) { return s.name == name; });
    return buildVersionBlock(contents);
}

} // namespace

class TestFileVersionInfo : public QObject {
    Q_OBJECT

private slots:
    void readsValues_data();
    void readsValues();
    void brokenFilesGiveEmptyValues_data();
    void brokenFilesGiveEmptyValues();
    void valuesAreClearedBeforeEachRead();

private:
    QString writeFile(const QByteArray &bytes);
    void addColumns();
    void checkValues(const QString &path);

    QTemporaryDir m_dir;
    int m_files = 0;
};

// Each call writes a new numbered file, so no row can read an earlier row's file; a failed write
// stops the whole run.
QString TestFileVersionInfo::writeFile(const QByteArray &bytes) {
    const QString path = m_dir.filePath(QStringLiteral("file%1").arg(++m_files));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestFileVersionInfo::addColumns() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("copyright");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
}

// Reads path with a fresh TFileVersionInfo and compares the three values with the current data
// row.
void TestFileVersionInfo::checkValues(const QString &path) {
    QFETCH(QString, copyright);
    QFETCH(QString, name);
    QFETCH(QString, version);
    TFileVersionInfo info;
    info.SetVersionInfo(path);
    QCOMPARE(info.LegalCopyright(), copyright);
    QCOMPARE(info.ProductName(), name);
    QCOMPARE(info.ProductVersion(), version);
}

void TestFileVersionInfo::readsValues_data() {
    addColumns();
    const QString us = QStringLiteral("Copyright (C) 2026 us");
    const QString usName = QStringLiteral("Product us");
    const QString v = QStringLiteral("1.2.1");

    QTest::newRow("us english table")
        << elfWithBlock(buildVersionBlock(usEnglish())) << us << usName << v;

    // The first translation entry names the table, language first, in upper-case digits.
    TVersionBlockContents japanese = usEnglish();
    // Worked case: the first entry 0x03A40411 has language 0411 in its low half and code page 03A4
    // in its high half. The table read is therefore "041103A4" (tag ja), not "03A40411" (tag
    // swapped) and not the us table that the second entry names.
    japanese.translations = {JapaneseShiftJis, UsEnglishUnicode};
    japanese.stringTables = {table(QStringLiteral("03A40411"), QStringLiteral("swapped")),
                             table(QStringLiteral("040904B0"), QStringLiteral("us")),
                             table(QStringLiteral("041103A4"), QStringLiteral("ja"))};
    QTest::newRow("first translation entry")
        << elfWithBlock(buildVersionBlock(japanese)) << QStringLiteral("Copyright (C) 2026 ja")
        << QStringLiteral("Product ja") << v;

    TVersionBlockContents wide = usEnglish();
    // Index 2 is ProductName in the order table() gives.
    wide.stringTables[0].strings[2].value = QStringLiteral("翻訳 Quillmere 🪶");
    QTest::newRow("non-ascii text") << elfWithBlock(buildVersionBlock(wide)) << us
                                    << QStringLiteral("翻訳 Quillmere 🪶") << v;

    QTest::newRow("product name missing")
        << elfWithBlock(blockWithout(QStringLiteral("ProductName"))) << us << QString() << v;
    QTest::newRow("copyright missing")
        << elfWithBlock(blockWithout(QStringLiteral("LegalCopyright"))) << QString() << usName << v;

    TVersionBlockContents otherTable = usEnglish();
    // The only entry names a Japanese table that the block does not hold, so nothing is found even
    // though the us table is present.
    otherTable.translations = {JapaneseShiftJis};
    QTest::newRow("translation names a missing table")
        << elfWithBlock(buildVersionBlock(otherTable)) << QString() << QString() << QString();

    TVersionBlockContents noTranslation = usEnglish();
    noTranslation.translations.clear();
    QTest::newRow("no translation list")
        << elfWithBlock(buildVersionBlock(noTranslation)) << QString() << QString() << QString();

    QByteArray shortList = buildVersionBlock(usEnglish());
    // A value length of 2 is shorter than one 4-byte translation entry, so no table can be named.
    put<quint16>(shortList, nodeOf(shortList, QStringLiteral("Translation")) + 2, 2);
    QTest::newRow("translation list of 2 bytes")
        << elfWithBlock(shortList) << QString() << QString() << QString();

    // A section longer than its block (alignment padding after it) changes nothing.
    QTest::newRow("padding after the block")
        << elfWithBlock(buildVersionBlock(usEnglish()) + QByteArray(12, '\0')) << us << usName << v;
}

void TestFileVersionInfo::readsValues() {
    QFETCH(QByteArray, file);
    checkValues(writeFile(file));
}

void TestFileVersionInfo::brokenFilesGiveEmptyValues_data() {
    addColumns();
    const QString us = QStringLiteral("Copyright (C) 2026 us");
    const QByteArray block = buildVersionBlock(usEnglish());
    const QByteArray good = elfWithBlock(block);
    // Adds a row in which every value must come out empty.
    const auto allEmpty = [&](const char *row, const QByteArray &file) {
        QTest::newRow(row) << file << QString() << QString() << QString();
    };
    // patchedElf changes bytes of the finished file. patchedBlock changes the block before it is
    // embedded, so the ELF offsets stay consistent and only the block is broken.
    const auto patchedElf = [&](auto patch) {
        QByteArray file = good;
        patch(file);
        return file;
    };
    const auto patchedBlock = [&](auto patch) {
        QByteArray broken = block;
        patch(broken);
        return elfWithBlock(broken);
    };

    allEmpty("empty file", QByteArray());
    allEmpty("not elf", QByteArray("#!/bin/sh\necho version\n"));
    allEmpty("without the section", elfWith({{".text", QByteArray(40, '\x90')}}));
    // The section header table sits at the end, so cutting the file in half loses all of it.
    allEmpty("truncated before the section headers", good.left(good.size() / 2));
    allEmpty("truncated inside the header", good.left(30));
    // Only class 2 (64-bit) and data 1 (little-endian) files are read; changing either byte alone
    // must make the read give nothing.
    allEmpty("32-bit class", patchedElf([](QByteArray &f) { f[ClassField] = 1; }));
    allEmpty("big endian", patchedElf([](QByteArray &f) { f[DataField] = 2; }));
    allEmpty("section table past the end", patchedElf([](QByteArray &f) {
                 // Ten bytes before the end leave no room for even one 64-byte header.
                 put<quint64>(f, SectionTableField, quint64(f.size()) - 10);
             }));
    allEmpty("section table offset overflows", patchedElf([](QByteArray &f) {
                 // An offset near the top of the 64-bit range. Adding the table's size wraps
                 // around, and that must not let the read land at a small offset.
                 put<quint64>(f, SectionTableField, ~quint64(0) - 8);
             }));
    allEmpty("more sections than the file holds",
             patchedElf([](QByteArray &f) { put<quint16>(f, SectionCountField, 0xFFF0); }));
    allEmpty("name table index out of range",
             patchedElf([](QByteArray &f) { put<quint16>(f, NameTableIndexField, 40); }));
    allEmpty("section name past the name table", patchedElf([](QByteArray &f) {
                 // Index 2 is the version section; its name offset now lies far beyond the name
                 // table's data.
                 put<quint32>(f, sectionField(f, 2, SectionNameField), 0x7FFFFFFF);
             }));
    allEmpty("section past the end", patchedElf([](QByteArray &f) {
                 // The section starts after the file header, so a size equal to the whole file
                 // always ends past the end.
                 put<quint64>(f, sectionField(f, 2, SectionSizeField), quint64(f.size()));
             }));
    // Only the first 64 KiB of a section are ever read; the rest must exist all the same.
    QByteArray longSection = elfWith({{".text", QByteArray(40, '\x90')},
                                      {VersionSectionName, block},
                                      {".data", QByteArray(0x12000, '\0')}});
    // The 0x12000 bytes of .data behind the block keep the first 0x10000 bytes from the section's
    // start inside the file. Only the declared size of 0x40000000 reaches past the end.
    put<quint64>(longSection, sectionField(longSection, 2, SectionSizeField), 0x40000000);
    allEmpty("long section past the end", longSection);
    allEmpty("section offset overflows", patchedElf([](QByteArray &f) {
                 // The offset plus the section's size wraps around the 64-bit range.
                 put<quint64>(f, sectionField(f, 2, SectionOffsetField), ~quint64(0) - 16);
             }));
    allEmpty("block longer than its section",
             patchedBlock([](QByteArray &b) { put<quint16>(b, 0, quint16(b.size() + 4)); }));
    allEmpty("block length below a header",
             patchedBlock([](QByteArray &b) { put<quint16>(b, 0, 4); }));
    allEmpty("root key without terminator",
             patchedBlock([](QByteArray &b) { put<quint16>(b, 0, 12); }));
    // Still inside the block, but reaching into the VarFileInfo behind its parent.
    allEmpty("string table longer than its parent", patchedBlock([](QByteArray &b) {
                 const qsizetype parent = nodeOf(b, QStringLiteral("StringFileInfo"));
                 const qsizetype at = nodeOf(b, QStringLiteral("040904B0"));
                 // Worked numbers: the table then ends at parent plus the parent's length plus 8,
                 // which is 8 bytes past the end of StringFileInfo.
                 put<quint16>(b, at, quint16(parent + get<quint16>(b, parent) - at + 8));
             }));
    allEmpty("translation value past its node", patchedBlock([](QByteArray &b) {
                 // A value length of 0x400 reaches past the end of the Translation node.
                 put<quint16>(b, nodeOf(b, QStringLiteral("Translation")) + 2, 0x400);
             }));

    // A broken string spoils only itself and what follows it in its table.
    QTest::newRow("product version text past its node") << patchedBlock([](QByteArray &b) {
        put<quint16>(b, nodeOf(b, QStringLiteral("ProductVersion")) + 2, 0x7FFF);
    }) << us << QStringLiteral("Product us") << QString();
    QTest::newRow("copyright node of length 0") << patchedBlock([](QByteArray &b) {
        // LegalCopyright is the second string, so a zero length spoils it and both strings after
        // it, leaving all three compared values empty.
        put<quint16>(b, nodeOf(b, QStringLiteral("LegalCopyright")), 0);
    }) << QString() << QString() << QString();
    QTest::newRow("text without terminator") << patchedBlock([](QByteArray &b) {
        // "1.2.1" and its zero become "1.2.1x": the text ends with its node.
        const qsizetype at = nodeOf(b, QStringLiteral("ProductVersion"));
        // at plus the node's length minus 2 is the node's last UTF-16 unit, where the text's
        // terminating zero stood.
        put<quint16>(b, at + get<quint16>(b, at) - 2, quint16('x'));
    }) << us << QStringLiteral("Product us") << QStringLiteral("1.2.1x");
}

void TestFileVersionInfo::brokenFilesGiveEmptyValues() {
    QFETCH(QByteArray, file);
    checkValues(writeFile(file));
}

void TestFileVersionInfo::valuesAreClearedBeforeEachRead() {
    TFileVersionInfo info;
    // A successful read comes first, so the test can see that the failing read below empties the
    // values rather than keeping the old ones.
    info.SetVersionInfo(writeFile(elfWithBlock(buildVersionBlock(usEnglish()))));
    QVERIFY(!info.ProductName().isEmpty());
    info.SetVersionInfo(m_dir.filePath(QStringLiteral("does-not-exist")));
    QCOMPARE(info.ProductName(), QString());
    QCOMPARE(info.ProductVersion(), QString());
    QCOMPARE(info.LegalCopyright(), QString());
}

QTEST_GUILESS_MAIN(TestFileVersionInfo)
#include "tst_file_version_info.moc"
