#pragma once

#include <QString>
#include <QStringList>

// Families for text that mixes Latin and CJK (the Japanese interface, window titles, the
// translations), for QFont::setFamilies: Qt takes each glyph from the first family that has
// it, so Latin letters, digits and separators come from a proportional Latin face, CJK from a
// CJK face, whatever the locale would make of a generic family (under ja_JP that is a CJK face
// for Latin too, or a monospaced one).
//
// first leads the list when installed ("Segoe UI", the panes' face on Windows). The first CJK
// language among languages (the interface language, then the user's locale, ids as "ja-JP"
// or "zh_TW") decides whose glyph forms the Han characters take; without one, Japanese.
// Only families in installed are listed.
QStringList MixedScriptFamilies(const QString &first, const QStringList &languages,
                                const QStringList &installed);

// The same, for the families installed here.
QStringList MixedScriptFamilies(const QString &first, const QStringList &languages);
