#include "base/mixed_fonts.h"

#include <QFontDatabase>

#include <array>
#include <span>

namespace {

// Proportional faces that cover Latin, Windows' first. Never a CJK face: their Latin glyphs
// are narrower or monospaced and do not match the rest of the interface.
constexpr std::array kLatin = {u"Segoe UI", u"Noto Sans", u"DejaVu Sans", u"Liberation Sans",
                               u"Arial"};

// CJK faces by glyph forms, the user-interface faces of Windows first. Only proportional
// faces: "Noto Sans Mono CJK" and the like would space Latin text like a terminal.
constexpr std::array kJapanese = {u"Yu Gothic UI", u"Meiryo UI",          u"Noto Sans CJK JP",
                                  u"Noto Sans JP", u"Source Han Sans JP", u"IPAexGothic",
                                  u"IPAPGothic",   u"TakaoPGothic",       u"VL PGothic"};
constexpr std::array kSimplified = {u"Microsoft YaHei UI", u"Noto Sans CJK SC", u"Noto Sans SC",
                                    u"Source Han Sans SC", u"WenQuanYi Micro Hei"};
constexpr std::array kTraditional = {u"Microsoft JhengHei UI", u"Noto Sans CJK TC", u"Noto Sans TC",
                                     u"Source Han Sans TC"};
constexpr std::array kKorean = {u"Malgun Gothic", u"Noto Sans CJK KR", u"Noto Sans KR",
                                u"Source Han Sans KR", u"NanumGothic"};

enum class TCjk { None, Japanese, Simplified, Traditional, Korean };

TCjk cjkOf(const QString &language) {
    const QString id = language.toLower().replace(u'_', u'-');
    const QString primary = id.section(u'-', 0, 0);
    if (primary == u"ja")
        return TCjk::Japanese;
    if (primary == u"ko")
        return TCjk::Korean;
    if (primary != u"zh")
        return TCjk::None;
    const QStringList parts = id.split(u'-');
    for (const QString &part : parts.mid(1)) {
        if (part == u"hant" || part == u"tw" || part == u"hk" || part == u"mo")
            return TCjk::Traditional;
    }
    return TCjk::Simplified;
}

std::span<const char16_t *const> facesOf(TCjk cjk) {
    switch (cjk) {
    case TCjk::Simplified:
        return kSimplified;
    case TCjk::Traditional:
        return kTraditional;
    case TCjk::Korean:
        return kKorean;
    case TCjk::None:
    case TCjk::Japanese:
        break;
    }
    return kJapanese;
}

} // namespace

QStringList MixedScriptFamilies(const QString &first, const QStringList &languages,
                                const QStringList &installed) {
    QStringList families;
    const auto add = [&](const QString &family) {
        if (installed.contains(family) && !families.contains(family))
            families.append(family);
    };
    add(first);
    // One Latin face is enough: a second would only take glyphs the first lacks.
    for (const char16_t *latin : kLatin) {
        const QString family = QString::fromUtf16(latin);
        if (installed.contains(family) && family != first) {
            add(family);
            break;
        }
    }
    TCjk own = TCjk::None;
    for (const QString &language : languages) {
        own = cjkOf(language);
        if (own != TCjk::None)
            break;
    }
    // The language's own forms first; the others still show what it lacks.
    const TCjk order[] = {own, TCjk::Japanese, TCjk::Simplified, TCjk::Traditional, TCjk::Korean};
    for (const TCjk cjk : order) {
        for (const char16_t *face : facesOf(cjk))
            add(QString::fromUtf16(face));
    }
    return families;
}

QStringList MixedScriptFamilies(const QString &first, const QStringList &languages) {
    return MixedScriptFamilies(first, languages, QFontDatabase::families());
}
