#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Shift-JIS (code page 932) without replacement characters: nothing when any byte sequence is
// invalid. Qt's converter where it has one (ICU); the system's code page 932 on Windows, where
// Qt is built without ICU.
std::optional<QString> DecodeShiftJisStrict(const QByteArray &bytes);
