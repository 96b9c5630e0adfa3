/*
 * Splits text for an FTS5 index into one- and two-character tokens, and registers that tokenizer
 * on a connection. tokenize walks the UTF-8 bytes with decode, folds each code point and writes it
 * back as UTF-8 with append. In a document, every non-space character is a token, and so is each
 * such character joined to a following non-space one. A query becomes a single folded token.
 * RegisterShortTokenizer reaches the FTS5 API through fts5Api and hands it create, destroy and
 * tokenize.
 */
#include "history/short_tokenizer.h"

#include <QChar>

#include <sqlite3.h>

#include <string>

namespace {

// Byte offsets into the text, with end exclusive; they become the offsets reported for a token.
struct TCodePoint {
    char32_t value;
    int start;
    int end;
};

// The code point at text[at], or U+FFFD for a byte that starts none: SQLite hands over
// whatever the row holds.
TCodePoint decode(const unsigned char *text, int size, int at) {
    // Leads 0x80 to 0xC1 fall to the last branch. Leads 0xF5 and above take the 0xE0 branch with
    // length 1 and are rejected just below. Each rejection consumes exactly one byte, so callers
    // always advance. Example: E3 81 82 gives 0x03, then 0xC1, then 0x3042.
    const unsigned char lead = text[at];
    int length = 1;
    char32_t value = lead;
    if (lead >= 0xF0 && lead < 0xF5) {
        length = 4;
        value = lead & 0x07;
    } else if (lead >= 0xE0) {
        length = lead < 0xF0 ? 3 : 1;
        value = lead & 0x0F;
    } else if (lead >= 0xC2) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0x80) {
        return {0xFFFD, at, at + 1};
    }
    if (length == 1 && lead >= 0x80)
        return {0xFFFD, at, at + 1};
    if (at + length > size)
        return {0xFFFD, at, at + 1};
    for (int i = 1; i < length; ++i) {
        if ((text[at + i] & 0xC0) != 0x80)
            return {0xFFFD, at, at + 1};
        value = (value << 6) | (text[at + i] & 0x3F);
    }
    return {value, at, at + length};
}

void append(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

char32_t fold(char32_t c) {
    return QChar::toCaseFolded(c);
}

bool isSpace(char32_t c) {
    return QChar::isSpace(c);
}

using TokenFn = int (*)(void *, int, const char *, int, int, int);

// Any call without the query flag takes the document path. A query token keeps its spaces and
// spans bytes 0 to size; empty text gives no token at all.
int tokenize(Fts5Tokenizer *, void *context, int flags, const char *rawText, int size,
             TokenFn token) {
    const auto *text = reinterpret_cast<const unsigned char *>(rawText);
    std::string buffer;
    if (flags & FTS5_TOKENIZE_QUERY) {
        for (int at = 0; at < size;) {
            const TCodePoint c = decode(text, size, at);
            append(buffer, fold(c.value));
            at = c.end;
        }
        if (buffer.empty())
            return SQLITE_OK;
        return token(context, 0, buffer.data(), int(buffer.size()), 0, size);
    }
    // The loop advances past c only, so a pair's second character is decoded again as the next c.
    // For example, "abc" gives a, ab, b, bc, c, while "a b" gives a, b. A non-OK code from token
    // stops the walk and is returned.
    for (int at = 0; at < size;) {
        const TCodePoint c = decode(text, size, at);
        at = c.end;
        if (isSpace(c.value))
            continue;
        buffer.clear();
        append(buffer, fold(c.value));
        if (const int rc = token(context, 0, buffer.data(), int(buffer.size()), c.start, c.end);
            rc != SQLITE_OK)
            return rc;
        if (at >= size)
            break;
        const TCodePoint next = decode(text, size, at);
        if (isSpace(next.value))
            continue;
        append(buffer, fold(next.value));
        if (const int rc = token(context, 0, buffer.data(), int(buffer.size()), c.start, next.end);
            rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

// The tokenizer has no state: any non-null handle will do.
int create(void *, const char **, int, Fts5Tokenizer **out) {
    // A static keeps the address valid for the whole run and needs no freeing, which is why
    // destroy does nothing.
    static char handle;
    *out = reinterpret_cast<Fts5Tokenizer *>(&handle);
    return SQLITE_OK;
}

void destroy(Fts5Tokenizer *) {}

fts5_api *fts5Api(sqlite3 *db) {
    fts5_api *api = nullptr;
    sqlite3_stmt *stmt = nullptr;
    // Fails when the connection has no fts5 function; api stays null if the step does not fill it.
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK)
        return nullptr;
    sqlite3_bind_pointer(stmt, 1, static_cast<void *>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    return api;
}

} // namespace

bool RegisterShortTokenizer(sqlite3 *db) {
    fts5_api *api = fts5Api(db);
    if (!api || api->iVersion < 2)
        return false;
    static fts5_tokenizer tokenizer = {create, destroy, tokenize};
    return api->xCreateTokenizer(api, kShortTokenizerName, nullptr, &tokenizer, nullptr) ==
           SQLITE_OK;
}
