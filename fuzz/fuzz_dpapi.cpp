// Stored API keys. Text that was not made by Encrypt with this user's key, salt included,
// never decrypts to anything; what Encrypt made decrypts to the same text, also with its line
// breaks changed or other characters strewn in, and not at all once one character of it is
// changed.

#include "fuzz_support.h"
#include "settings/dpapi.h"

#include <QHash>
#include <QTemporaryDir>

#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// The master key and the nonces come from a stream that starts anew with every input, so that
// a run takes the same paths every time and an input replays as it ran.
std::uint64_t drawn = 0;

void fixedBytes(void *buffer, size_t size) {
    unsigned char seed[randombytes_SEEDBYTES] = {};
    std::memcpy(seed, &drawn, sizeof drawn);
    ++drawn;
    randombytes_buf_deterministic(buffer, size, seed);
}

uint32_t fixedNumber() {
    uint32_t number = 0;
    fixedBytes(&number, sizeof number);
    return number;
}

const char *fixedName() {
    return "fixed";
}

randombytes_implementation fixedRandom = {fixedName, fixedNumber, nullptr,
                                          nullptr,   fixedBytes,  nullptr};

std::unique_ptr<QTemporaryDir> dataHome;

// Spaces, tabs and line breaks as an editor or another line length would leave them.
QString respaced(const QString &stored, size_t seed) {
    QString text = stored;
    text.remove(QLatin1String("\r\n"));
    QString out;
    const qsizetype step = qsizetype(seed % 29) + 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i % step == 0)
            out += (seed & 1) ? QStringLiteral("\n") : QStringLiteral(" \t");
        out += text.at(i);
    }
    return out + QStringLiteral("==\r\n");
}

// One Base64 character changed, inside the nonce, the ciphertext or the tag.
QString tampered(const QString &stored, size_t seed) {
    QString text = stored;
    text.remove(QLatin1String("\r\n"));
    // The last characters may carry only padding bits; everything before them counts.
    const qsizetype position = qsizetype(seed % size_t(text.size() - 4));
    const QChar c = text.at(position);
    text[position] = c == u'A' ? u'B' : u'A';
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    quietQtWarnings();
    randombytes_set_implementation(&fixedRandom);
    dataHome = makeScratchFolder();
    qputenv("XDG_DATA_HOME", dataHome->path().toLocal8Bit());
    // Creates the master key once; every run below reads it.
    FUZZ_REQUIRE(!TDPAPI::Encrypt(QStringLiteral("key"), TDPAPI::ApiKeySalt).isEmpty());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    const size_t seed = qHash(bytes);
    drawn = 0;

    FUZZ_REQUIRE(TDPAPI::Decrypt(text, TDPAPI::ApiKeySalt).isEmpty());
    FUZZ_REQUIRE(TDPAPI::Decrypt(QString::fromLatin1(bytes), TDPAPI::ApiKeySalt).isEmpty());

    const QString stored = TDPAPI::Encrypt(text, TDPAPI::ApiKeySalt);
    FUZZ_REQUIRE(!stored.isEmpty());
    FUZZ_REQUIRE(TDPAPI::Decrypt(stored, TDPAPI::ApiKeySalt) == text);
    FUZZ_REQUIRE(TDPAPI::Decrypt(respaced(stored, seed), TDPAPI::ApiKeySalt) == text);
    FUZZ_REQUIRE(TDPAPI::Decrypt(stored, QStringLiteral("another salt")).isEmpty());
    FUZZ_REQUIRE(TDPAPI::Decrypt(tampered(stored, seed), TDPAPI::ApiKeySalt).isEmpty());
    return 0;
}
