#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The toolbar's icon font: "Segoe Fluent Icons" when installed, else "Segoe MDL2 Assets".
QString GetIconFontName();

// Reads a whole text file: strict UTF-8 (BOM skipped), else Shift-JIS, else the system's
// code page. Line breaks are kept as stored. Raises EFileError when the file cannot be read.
QString ReadTextFile(const QString &path);

// The whole file; raises EFileError when it cannot be opened or read.
QByteArray ReadFileBytes(const QString &path);

// Strict UTF-8 with a leading byte-order mark dropped; nothing when any sequence is invalid,
// a sequence cut off at the end included.
std::optional<QString> DecodeUtf8Strict(const QByteArray &bytes);
