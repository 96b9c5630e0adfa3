// The language folder. The input's first line is a file name, the rest a language file's text.
// The name splits into id and caption exactly where "<id>_<caption>.txt" says (id at least one
// character, cut at its first underscore after that); a file that is not strict UTF-8 is
// refused with EFileError and leaves the loaded texts alone; otherwise every key reads the
// value of the first line that defines it.

#include "base/app_error.h"
#include "base/common_helpers.h"
#include "fuzz_support.h"
#include "i18n/caption_text.h"
#include "i18n/language.h"
#include "i18n/language_file.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

std::unique_ptr<QTemporaryDir> folder;

char16_t foldAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

bool sameIgnoringAsciiCase(QStringView a, QStringView b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i].unicode()) != foldAscii(b[i].unicode()))
            return false;
    }
    return true;
}

bool asciiLessOrEqual(QStringView a, QStringView b) {
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i) {
        const char16_t x = foldAscii(a[i].unicode());
        const char16_t y = foldAscii(b[i].unicode());
        if (x != y)
            return x < y;
    }
    return a.size() <= b.size();
}

bool hasLoneSurrogate(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

// Names with line breaks or control characters are left to the pattern's own rules.
bool plainName(QStringView name) {
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || u == 0x85 || u == 0x2028 || u == 0x2029)
            return false;
    }
    return true;
}

// The id and caption that a plain file name must give; nothing when it must not match.
std::optional<std::pair<QString, QString>> expectedParts(const QString &name) {
    if (hasLoneSurrogate(name) || !name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        return std::nullopt;
    const QString stem = name.chopped(4);
    const qsizetype underscore = stem.indexOf(u'_', 1);
    if (underscore < 0 || underscore == stem.size() - 1)
        return std::nullopt;
    return std::pair(stem.left(underscore), stem.mid(underscore + 1));
}

void checkName(const QString &path) {
    const TLanguageFile file(path);
    const QString name = file.Name();
    FUZZ_REQUIRE(file.Path() == path);
    if (file.Id().isEmpty()) {
        FUZZ_REQUIRE(file.Caption().isEmpty());
    } else {
        const QString rebuilt = file.Id() + u'_' + file.Caption();
        FUZZ_REQUIRE(name.startsWith(rebuilt));
    }
    if (!plainName(name))
        return;
    const auto expected = expectedParts(name);
    if (file.Id() != (expected ? expected->first : QString()) ||
        file.Caption() != (expected ? expected->second : QString())) {
        fuzzNote("name", name);
        fuzzNote("id", file.Id());
        fuzzNote("caption", file.Caption());
    }
    FUZZ_REQUIRE(file.Id() == (expected ? expected->first : QString()));
    FUZZ_REQUIRE(file.Caption() == (expected ? expected->second : QString()));
}

bool usableFileName(const QString &name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(u'/') && !name.contains(QChar(0)) && !hasLoneSurrogate(name) &&
           name.toUtf8().size() <= 255;
}

// The value the first line defining key holds: "key=" at its start, key matched without
// regard to ASCII case.
QString expectedValue(const QStringList &lines, const QString &key) {
    for (const QString &line : lines) {
        if (line.size() > key.size() && line.at(key.size()) == u'=' &&
            sameIgnoringAsciiCase(QStringView(line).left(key.size()), key))
            return line.mid(key.size() + 1);
    }
    return {};
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

void checkFolder(const QString &name, const QByteArray &content) {
    const QDir dir(folder->path());
    FUZZ_REQUIRE(writeFile(dir.filePath(QStringLiteral("xx_Fuzz.txt")), content));
    // The input's own name joins the folder, with the same text, unless it would stand in for
    // the base file.
    const bool extra = usableFileName(name) &&
                       !sameIgnoringAsciiCase(TLanguageFile(name).Id(), u"zz") &&
                       writeFile(dir.filePath(name), content);

    TLanguage language(folder->path());
    const QList<TLanguageFile> &files = language.Files();
    for (qsizetype i = 1; i < files.size(); ++i)
        FUZZ_REQUIRE(asciiLessOrEqual(files.at(i - 1).Id(), files.at(i).Id()));

    language.Load(QStringLiteral("zz"));
    FUZZ_REQUIRE(language.GetValue(QStringLiteral("Base")) == QLatin1String("kept"));
    const auto text = DecodeUtf8Strict(content);
    try {
        language.Load(QStringLiteral("XX"));
        FUZZ_REQUIRE(text.has_value());
    } catch (const EFileError &) {
        FUZZ_REQUIRE(!text.has_value());
        FUZZ_REQUIRE(sameIgnoringAsciiCase(language.CurrentId(), u"xx"));
        FUZZ_REQUIRE(language.GetValue(QStringLiteral("Base")) == QLatin1String("kept"));
    }
    if (text) {
        static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
        const QStringList lines = text->split(lineBreak);
        int checked = 0;
        for (const QString &line : lines) {
            const qsizetype equals = line.indexOf(u'=');
            if (equals < 0)
                continue;
            const QString key = line.left(equals);
            const QString value = language.GetValue(key);
            if (value != expectedValue(lines, key)) {
                fuzzNote("key", key);
                fuzzNote("value", value);
            }
            FUZZ_REQUIRE(value == expectedValue(lines, key));
            const QString caption = language.GetCaption(key, QStringLiteral("default"));
            FUZZ_REQUIRE(value.isEmpty() ? caption == QLatin1String("default")
                                         : caption == unescapeCaption(value));
            if (++checked == 16)
                break;
        }
    }
    if (extra)
        QFile::remove(dir.filePath(name));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    quietQtWarnings();
    folder = makeScratchFolder();
    QFile base(QDir(folder->path()).filePath(QStringLiteral("zz_Base.txt")));
    FUZZ_REQUIRE(base.open(QIODevice::WriteOnly) && base.write("Base=kept\n") == 10);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype newline = input.indexOf('\n');
    const QByteArray nameBytes = newline < 0 ? input : input.left(newline);
    const QByteArray content = newline < 0 ? QByteArray() : input.mid(newline + 1);

    // As a file system gives it, and as raw UTF-16 where lone surrogates can occur.
    const QString name = QString::fromUtf8(nameBytes);
    checkName(name);
    checkName(QStringLiteral("/languages/") + name);
    std::u16string units(size_t(nameBytes.size() / 2), u'\0');
    std::memcpy(units.data(), nameBytes.constData(), units.size() * 2);
    checkName(QString::fromStdU16String(units));

    checkFolder(name, content);
    return 0;
}
