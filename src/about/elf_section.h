#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The bytes of the first section called name in the 64-bit little-endian ELF file at path, at
// most maxBytes of them. Nothing when the file cannot be read, is not such an ELF file, has no
// such section, or when any offset or size in its headers points outside the file.
std::optional<QByteArray> readElfSection(const QString &path, const QByteArray &name,
                                         qint64 maxBytes);
