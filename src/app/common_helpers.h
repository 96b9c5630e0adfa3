#pragma once

#include <QString>

// The toolbar's icon font: "Segoe Fluent Icons" when installed, else "Segoe MDL2 Assets".
QString GetIconFontName();

// Reads a whole text file: strict UTF-8 (BOM skipped), else Shift-JIS, else the system's
// code page. Line breaks are kept as stored. Raises EFileError when the file cannot be read.
QString ReadTextFile(const QString &path);
