/*
 * Windows version of the block reader: both functions convert the path to native separators and
 * pass it to the version API as UTF-16, which is what wchar_t holds on Windows.
 */
#include "about/version_info_reader.h"

#include <QDir>

#include <windows.h>

// The block is the file's VERSIONINFO resource, read through the version API.

namespace {

const wchar_t *nativePath(const QString &native) {
    return reinterpret_cast<const wchar_t *>(native.utf16());
}

} // namespace

quint32 versionInfoSize(const QString &path) {
    const QString native = QDir::toNativeSeparators(path);
    DWORD unused = 0;
    return GetFileVersionInfoSizeW(nativePath(native), &unused);
}

bool readVersionInfo(const QString &path, quint32 size, QByteArray &block) {
    if (size == 0)
        return false;
    const QString native = QDir::toNativeSeparators(path);
    QByteArray bytes(qsizetype(size), '\0');
    // block is assigned only on success, so a failed read leaves the caller's earlier bytes in
    // place.
    if (!GetFileVersionInfoW(nativePath(native), 0, size, bytes.data()))
        return false;
    block = bytes;
    return true;
}
