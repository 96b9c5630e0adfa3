/*
 * Splits a language file's name into id and caption with one PCRE2 pattern, compiled on first use
 * and shared by every descriptor; the constructor matches the name's UTF-16 units against it and
 * copies the two captured groups.
 */
#include "i18n/language_file.h"

#include <QFileInfo>

// Selects the 16-bit PCRE2 API, so the name's UTF-16 data is matched without conversion and the
// offsets are QString indexes.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <memory>

namespace {

struct CodeDeleter {
    void operator()(pcre2_code *code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data *data) const { pcre2_match_data_free(data); }
};

const pcre2_code *fileNamePattern() {
    // Compiled once; PCRE2 code is read-only after compilation and safe to share.
    static const std::unique_ptr<pcre2_code, CodeDeleter> code = [] {
        // The lazy first group ends the id at the first underscore:
        // "zh-Hant_Traditional_Chinese.txt" gives "zh-Hant" and "Traditional_Chinese".
        static const char16_t pattern[] = u"^(.+?)_(.+)\\.txt$";
        int errorCode = 0;
        PCRE2_SIZE errorOffset = 0;
        // MATCH_INVALID_UTF: a file name with a lone surrogate simply does not match.
        return std::unique_ptr<pcre2_code, CodeDeleter>(
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                          PCRE2_CASELESS | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &errorCode,
                          &errorOffset, nullptr));
    }();
    Q_ASSERT(code);
    return code.get();
}

QString group(const QString &subject, const PCRE2_SIZE *ovector, int index) {
    const PCRE2_SIZE start = ovector[2 * index];
    const PCRE2_SIZE end = ovector[2 * index + 1];
    return subject.mid(qsizetype(start), qsizetype(end - start));
}

} // namespace

TLanguageFile::TLanguageFile(const QString &path) : FName(QFileInfo(path).fileName()), FPath(path) {
    const pcre2_code *code = fileNamePattern();
    if (!code)
        return;
    const std::unique_ptr<pcre2_match_data, MatchDataDeleter> match(
        pcre2_match_data_create_from_pattern(code, nullptr));
    if (!match)
        return;
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(FName.utf16()),
                               PCRE2_SIZE(FName.size()), 0, 0, match.get(), nullptr);
    // pcre2_match gives a negative code when nothing matches, else one more than the highest group
    // set, so 3 means both groups were captured.
    if (rc < 3)
        return; // no match: the descriptor keeps an empty id and caption
    const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(match.get());
    FId = group(FName, ovector, 1);
    FCaption = group(FName, ovector, 2);
}
