// The about box's version block, read from an executable's ELF section. The input is tried
// both as a whole file and as a version block on its own. Nothing is read outside the bytes
// given: a value found has exactly the length its node states, a block read from a file is
// no longer than the file, and the longest block is 64 KiB.

#include "about/file_version_info.h"
#include "about/version_info_reader.h"
#include "fuzz_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> folder;

const std::array<QString, 7> kQueries = {
    QStringLiteral("\\"),
    QStringLiteral("\\VarFileInfo\\Translation"),
    QStringLiteral("\\StringFileInfo\\040904B0\\ProductName"),
    QStringLiteral("\\StringFileInfo\\040904b0\\productversion"),
    QStringLiteral("\\StringFileInfo\\040904B0\\LegalCopyright"),
    QStringLiteral("\\StringFileInfo"),
    QStringLiteral("StringFileInfo\\\\040904B0\\"),
};

void checkBlock(const QByteArray &block) {
    for (const QString &query : kQueries) {
        const auto value = queryVersionValue(block, query);
        if (!value)
            continue;
        const qsizetype bytes = value->isText ? qsizetype(value->length) * 2 : value->length;
        FUZZ_REQUIRE(value->data.size() == bytes);
        FUZZ_REQUIRE(bytes <= block.size());
        FUZZ_REQUIRE(versionText(*value).size() <= value->data.size() / 2);
    }
}

void checkFile(const QByteArray &bytes) {
    const QString path = QDir(folder->path()).filePath(QStringLiteral("program"));
    QFile file(path);
    FUZZ_REQUIRE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_REQUIRE(file.write(bytes) == bytes.size());
    file.close();

    const quint32 size = versionInfoSize(path);
    FUZZ_REQUIRE(size <= 0xFFFF && qsizetype(size) <= bytes.size());
    QByteArray block;
    if (size != 0) {
        FUZZ_REQUIRE(readVersionInfo(path, size, block));
        FUZZ_REQUIRE(block.size() == qsizetype(size));
        FUZZ_REQUIRE(bytes.contains(block));
        checkBlock(block);
    }
    TFileVersionInfo info;
    info.SetVersionInfo(path);
    if (size == 0) {
        FUZZ_REQUIRE(info.ProductName().isEmpty() && info.ProductVersion().isEmpty() &&
                     info.LegalCopyright().isEmpty());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    quietQtWarnings();
    folder = makeScratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    checkBlock(bytes);
    checkFile(bytes);
    return 0;
}
