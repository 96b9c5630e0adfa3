#include "about/file_version_info.h"
#include "about/version_block_writer.h"
#include "about/version_info_reader.h"

#include <QFile>
#include <QtEndian>
#include <QtTest>

// The version block the build gives the program, read back as the about box reads it: an ELF
// section of ours, or on Windows the VERSIONINFO resource through the system's version API.
class TestProgramVersion : public QObject {
    Q_OBJECT

private slots:
    void readsTheBuiltExecutable();
};

void TestProgramVersion::readsTheBuiltExecutable() {
    const QString path = QStringLiteral(QUILLMERE_EXECUTABLE);
    QVERIFY2(QFile::exists(path), qPrintable(path));

    TFileVersionInfo info;
    info.SetVersionInfo(path);
    QCOMPARE(info.ProductName(), QStringLiteral("Quillmere"));
    QCOMPARE(info.ProductVersion(), QStringLiteral(QUILLMERE_VERSION));
    QCOMPARE(info.LegalCopyright(), QStringLiteral("Copyright (C) 2026 Ostal"));

    // The fixed part carries the same version as numbers, as a Windows reader expects it.
    QByteArray block;
    QVERIFY(readVersionInfo(path, versionInfoSize(path), block));
    const auto fixed = queryVersionValue(block, QStringLiteral("\\"));
    QVERIFY(fixed && fixed->data.size() == 52 && !fixed->isText);
    const auto word = [&](qsizetype offset) {
        return qFromLittleEndian<quint32>(fixed->data.constData() + offset);
    };
    QCOMPARE(word(0), 0xFEEF04BDu);
    const auto numbers = parseVersionNumbers(QStringLiteral(QUILLMERE_VERSION));
    QCOMPARE(word(16), quint32(numbers[0]) << 16 | numbers[1]);
    QCOMPARE(word(20), quint32(numbers[2]) << 16 | numbers[3]);
}

QTEST_GUILESS_MAIN(TestProgramVersion)
#include "tst_program_version.moc"
