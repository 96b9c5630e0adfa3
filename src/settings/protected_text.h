#pragma once

#include <QByteArray>
#include <QString>

// The stored form of a protected key, the same whatever protects it: Base64 with CR LF after
// every complete run of 76 characters.
QString ToProtectedText(const QByteArray &blob);
// The blob back: every character outside the Base64 alphabet (line breaks, blanks, padding)
// is skipped, so a text whose breaks were changed or removed still reads.
QByteArray FromProtectedText(const QString &text);
