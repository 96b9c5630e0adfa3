/*
 * Lists the language files of a folder, loads one of them by id and answers lookups from its
 * lines. The constructor makes a descriptor per matching file name and orders them by id. Load
 * picks a file, and loadFile reads it as strict UTF-8 into FCaptions, one entry per line. GetValue
 * scans those lines for a key, and GetCaption unescapes what it finds or falls back to a default,
 * so before a successful Load every lookup gives its default.
 */
#include "i18n/language.h"

#include "base/app_error.h"
#include "base/common_helpers.h"
#include "i18n/caption_catalogue.h"
#include "i18n/caption_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace {

// Ids and keys are compared with ASCII letters folded only, the same way on every system
// locale.
char16_t foldAscii(QChar c) {
    const char16_t u = c.unicode();
    // Only A to Z are folded, by adding the distance from 'A' to 'a'; every other character,
    // accented or not, is compared as it is.
    return (u >= u'A' && u <= u'Z') ? char16_t(u + (u'a' - u'A')) : u;
}

bool equalsIgnoringAsciiCase(QStringView a, QStringView b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i]))
            return false;
    }
    return true;
}

bool lessIgnoringAsciiCase(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = foldAscii(a[i]);
        const char16_t y = foldAscii(b[i]);
        if (x != y)
            return x < y;
    }
    // When one is a prefix of the other the shorter sorts first, so "en" comes before "en-US".
    return a.size() < b.size();
}

QStringView primaryLanguage(QStringView id) {
    const qsizetype dash = id.indexOf(u'-');
    // The part before the first dash: "en-US" gives "en", and an id with no dash is its own
    // primary language.
    return dash < 0 ? id : id.left(dash);
}

// CR LF, LF and CR all end a line; a break at the very end opens no further line.
QStringList splitLines(const QString &text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        // Each break closes the line before it, so two breaks in a row leave an empty line in the
        // list.
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < size && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(text.mid(start));
    return lines;
}

QString readUtf8File(const QString &path) {
    if (auto text = DecodeUtf8Strict(ReadFileBytes(path)))
        return *text;
    throw EFileError(
        QStringLiteral("The file \"%1\" is not valid UTF-8.").arg(QDir::toNativeSeparators(path)));
}

} // namespace

TLanguage::TLanguage(const QString &folder) : FFolder(folder) {
    const QFileInfo info(folder);
    if (!info.isDir()) {
        throw EFileError(QStringLiteral("The language folder \"%1\" was not found.")
                             .arg(QDir::toNativeSeparators(folder)));
    }
    if (!info.isReadable()) {
        throw EFileError(QStringLiteral("The language folder \"%1\" cannot be read.")
                             .arg(QDir::toNativeSeparators(folder)));
    }
    // Without QDir::CaseSensitive the wildcard ignores case, so "ja_Japanese.TXT" is listed.
    const QDir dir(folder);
    const QStringList names = dir.entryList({QStringLiteral("*_*.txt")}, QDir::Files, QDir::Name);
    for (const QString &name : names)
        FFiles.append(TLanguageFile(dir.filePath(name)));
    // A stable sort keeps name order among equal ids, so of two files with one id the first by
    // name is the one Load finds; a name the pattern rejects has an empty id and sorts first.
    std::stable_sort(FFiles.begin(), FFiles.end(),
                     [](const TLanguageFile &a, const TLanguageFile &b) {
                         return lessIgnoringAsciiCase(a.Id(), b.Id());
                     });
}

void TLanguage::Load(const QString &id) {
    const QStringView primary = primaryLanguage(id);
    const TLanguageFile *candidate = nullptr;
    for (const TLanguageFile &file : std::as_const(FFiles)) {
        const QString fileId = file.Id();
        // An exact id returns at once, even when a file of the same primary language came earlier:
        // with files en and en-US, Load("en-US") takes en-US, while Load("en-AU") takes en.
        if (equalsIgnoringAsciiCase(fileId, id)) {
            loadFile(file);
            return;
        }
        if (!candidate && equalsIgnoringAsciiCase(primaryLanguage(fileId), primary))
            candidate = &file;
    }
    if (candidate)
        loadFile(*candidate);
}

void TLanguage::loadFile(const TLanguageFile &file) {
    FCurrentId = file.Id();
    FCaptions = splitLines(readUtf8File(file.Path()));
}

QString TLanguage::GetValue(const QString &key) const {
    const qsizetype keySize = key.size();
    // The first line defining key wins, with ASCII case ignored: "main.title" finds
    // "Main.Title=Hello" and gives "Hello".
    for (const QString &line : FCaptions) {
        // Only "=" right after the key counts: "Key =" defines the key "Key ", not "Key".
        if (line.size() > keySize && line.at(keySize) == u'=' &&
            equalsIgnoringAsciiCase(QStringView(line).left(keySize), key))
            return line.mid(keySize + 1);
    }
    return {};
}

QString TLanguage::GetCaption(const QString &key, const QString &defaultText) const {
    const QString value = GetValue(key);
    // A line written "Key=" gives an empty value, which counts as undefined and shows the default.
    if (value.isEmpty())
        return defaultText;
    return unescapeCaption(value);
}

QString TLanguage::GetCaption(const QString &key) const {
    // A key not in the catalogue has an empty built-in default, so it gives an empty string when
    // the file has no value.
    return GetCaption(key, builtInCaption(key));
}
