// The libraries the program links, each used once under Wine:
//   smoke_libs <url> <expected body> <database file>
// libcurl fetches the URL, SQLite writes the file with a trigram full-text index and reads it
// back, and PCRE2 (16-bit), libpng, zlib and libsodium each do one small job.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <curl/curl.h>
#include <pcre2.h>
#include <png.h>
#include <sodium.h>
#include <sqlite3.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The count of failed checks, which main prints and turns into the exit code.
int failures = 0;

// Pads "ok" to the width of "FAIL" so that names line up, adds ": detail" only when a detail is
// given, and counts each failure once.
void report(const char *what, bool ok, const std::string &detail = {}) {
    std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", what, detail.empty() ? "" : ": ",
                detail.c_str());
    if (!ok)
        ++failures;
}

// libcurl write callback; returning the full size*count accepts every byte, because returning less
// makes libcurl abort the transfer.
size_t appendBody(char *data, size_t size, size_t count, void *body) {
    static_cast<std::string *>(body)->append(data, size * count);
    return size * count;
}

void checkCurl(const char *url, const char *expected) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    // ssl_version is null in a build without TLS, so it is tested before strstr; the detail shows
    // the backend name or "no TLS".
    report("libcurl uses Schannel", info->ssl_version && std::strstr(info->ssl_version, "Schannel"),
           info->ssl_version ? info->ssl_version : "no TLS");
    CURL *curl = curl_easy_init();
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    // Thirty seconds, so an unreachable server fails the check instead of stalling the run.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Passes only when the transfer succeeded, the status was 200 and the body equals the expected
    // argument exactly; the detail is printed either way.
    report("libcurl GET", code == CURLE_OK && status == 200 && body == expected,
           std::string(curl_easy_strerror(code)) + ", HTTP " + std::to_string(status) + ", body '" +
               body + "'");
    curl_easy_cleanup(curl);
    curl_global_cleanup();
}

// Reports the failing SQL statement itself as the check's name, with SQLite's message as detail;
// the message is freed whether or not one was set.
bool exec(sqlite3 *db, const char *sql) {
    char *error = nullptr;
    const bool ok = sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK;
    if (!ok)
        report(sql, false, error ? error : "");
    sqlite3_free(error);
    return ok;
}

void checkSqlite(const char *path) {
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
              SQLITE_OK;
    // Each step runs only if the earlier ones succeeded, and the connection is closed either way.
    ok = ok && exec(db, "CREATE VIRTUAL TABLE notes USING fts5(body, tokenize='trigram')");
    ok = ok &&
         exec(db, "INSERT INTO notes(body) VALUES ('the recognised text'), ('its translation')");
    sqlite3_close_v2(db);
    report("SQLite writes an FTS5 trigram table", ok);

    // A new connection reads the file back: a substring in the middle of a word matches.
    ok = sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
    sqlite3_stmt *stmt = nullptr;
    // "ansl" occurs only inside "translation", so exactly one row should match and found must
    // equal it.
    ok = ok && sqlite3_prepare_v2(db, "SELECT body FROM notes WHERE notes MATCH 'ansl'", -1, &stmt,
                                  nullptr) == SQLITE_OK;
    std::string found;
    while (ok && sqlite3_step(stmt) == SQLITE_ROW)
        found += reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    report("SQLite trigram search in the file", ok && found == "its translation", found);
}

void checkPcre2() {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // Uses a non-ASCII letter so the check shows that PCRE2_UTF reads the 16-bit units as UTF-16.
    const std::u16string pattern = u"(\\d+) \u00e4pfel";
    const std::u16string subject = u"12 \u00e4pfel";
    pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.c_str()), pattern.size(),
                                     PCRE2_UTF, &error, &offset, nullptr);
    pcre2_match_data *match = code ? pcre2_match_data_create_from_pattern(code, nullptr) : nullptr;
    const int rc = match ? pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.c_str()),
                                       subject.size(), 0, 0, match, nullptr)
                         : -1;
    const PCRE2_SIZE *ovector = match ? pcre2_get_ovector_pointer(match) : nullptr;
    // rc 2 means the whole match plus one group; ovector[2] and ovector[3] bound group 1, and "12"
    // spans 0 to 2. When match is null, rc is -1 and the ovector is never read.
    report("PCRE2 16-bit match", rc == 2 && ovector[2] == 0 && ovector[3] == 2);
    pcre2_match_data_free(match);
    pcre2_code_free(code);
}

// Appends each encoded chunk to the vector that png_set_write_fn registered as the I/O pointer.
void writePng(png_structp png, png_bytep data, png_size_t length) {
    auto *out = static_cast<std::vector<unsigned char> *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void checkPng() {
    std::vector<unsigned char> encoded;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng jumps back to this setjmp on an error, where it returns nonzero, so ok becomes false
    // and writing is skipped.
    bool ok = png && info && !setjmp(png_jmpbuf(png));
    if (ok) {
        png_set_write_fn(png, &encoded, writePng, nullptr);
        // A 4-by-4 image, 8-bit grey, with the same four-pixel row written four times.
        png_set_IHDR(png, info, 4, 4, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        unsigned char row[4] = {0, 64, 128, 255};
        for (int y = 0; y < 4; ++y)
            png_write_row(png, row);
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    // The eight bytes that begin every PNG; the check also needs bytes after them.
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    report("libpng encodes",
           ok && encoded.size() > 8 && std::memcmp(encoded.data(), signature, 8) == 0);
}

void checkZlib() {
    const std::string text(1000, 'q');
    // compressBound gives the worst-case packed size; both sizes are in-out values that the calls
    // shrink to the bytes actually used.
    std::vector<unsigned char> packed(compressBound(text.size()));
    uLongf packedSize = packed.size();
    std::string unpacked(text.size(), '\0');
    uLongf unpackedSize = unpacked.size();
    const bool ok = compress(packed.data(), &packedSize,
                             reinterpret_cast<const Bytef *>(text.data()), text.size()) == Z_OK &&
                    uncompress(reinterpret_cast<Bytef *>(unpacked.data()), &unpackedSize,
                               packed.data(), packedSize) == Z_OK;
    // 1000 repeated characters must pack smaller than the text and come back unchanged.
    report("zlib round trip", ok && packedSize < text.size() && unpacked == text);
}

void checkSodium() {
    // Returns 1 when already initialised and -1 on failure, hence >= 0.
    bool ok = sodium_init() >= 0;
    unsigned char key[crypto_secretbox_KEYBYTES];
    unsigned char nonce[crypto_secretbox_NONCEBYTES];
    randombytes_buf(key, sizeof key);
    randombytes_buf(nonce, sizeof nonce);
    const unsigned char message[] = "api key";
    // The MAC plus the message, whose sizeof includes its terminator: 8 bytes.
    unsigned char sealed[crypto_secretbox_MACBYTES + sizeof message];
    unsigned char opened[sizeof message];
    ok = ok && crypto_secretbox_easy(sealed, message, sizeof message, nonce, key) == 0;
    // Opening checks the MAC and succeeds only if the sealed bytes are intact.
    ok = ok && crypto_secretbox_open_easy(opened, sealed, sizeof sealed, nonce, key) == 0;
    report("libsodium secretbox round trip",
           ok && std::memcmp(opened, message, sizeof message) == 0);
}

} // namespace

int main(int argc, char **argv) {
    // Exit code 2 marks a usage error, apart from 1 for failed checks.
    if (argc != 4) {
        std::fprintf(stderr, "usage: smoke_libs <url> <expected body> <database file>\n");
        return 2;
    }
    // Every check runs even after earlier ones fail, so one run reports them all.
    checkCurl(argv[1], argv[2]);
    checkSqlite(argv[3]);
    checkPcre2();
    checkPng();
    checkZlib();
    checkSodium();
    std::printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
