/*
 * Checks that TDPAPI and the Windows CryptProtectData/CryptUnprotectData calls read each other's
 * blobs. The data-driven test turns the key store's stored text back into bytes with
 * FromProtectedText and opens it with the raw call under several entropies. The second test
 * protects with the raw call, wraps the blob with ToProtectedText and expects TDPAPI::Decrypt to
 * open it only with the same salt.
 */
#include "settings/dpapi.h"
#include "settings/protected_text.h"

#include <QtTest>

#include <optional>

#include <windows.h>

#include <dpapi.h>
#include <wincrypt.h>

// The stored text of an API key is the data-protection API's own blob, made with the salt as
// its entropy: what another program made with CryptProtectData reads, and what the key store
// made opens with CryptUnprotectData under the same entropy only.

namespace {

const QString kSalt = QStringLiteral("Harbourglass-50294716");

// CryptUnprotectData of the blob with the entropy (none when null); nothing when it fails.
std::optional<QByteArray> unprotect(QByteArray blob, const QByteArray &entropy) {
    // A writable copy, because DATA_BLOB takes a non-const BYTE pointer and the parameter is
    // const.
    QByteArray entropyBytes = entropy;
    DATA_BLOB in{DWORD(blob.size()), reinterpret_cast<BYTE *>(blob.data())};
    DATA_BLOB extra{DWORD(entropyBytes.size()), reinterpret_cast<BYTE *>(entropyBytes.data())};
    DATA_BLOB out{};
    // A null QByteArray means no entropy at all, so the "no entropy" row passes nullptr rather
    // than an empty blob.
    if (!CryptUnprotectData(&in, nullptr, entropy.isNull() ? nullptr : &extra, nullptr, nullptr, 0,
                            &out))
        return std::nullopt;
    // Copied out before LocalFree, since the output buffer belongs to Windows and must be released
    // with LocalFree.
    QByteArray plain(reinterpret_cast<const char *>(out.pbData), qsizetype(out.cbData));
    LocalFree(out.pbData);
    return plain;
}

// Both taken by value so data() gives the writable pointers DATA_BLOB needs.
QByteArray protect(QByteArray plain, QByteArray entropy) {
    DATA_BLOB in{DWORD(plain.size()), reinterpret_cast<BYTE *>(plain.data())};
    DATA_BLOB extra{DWORD(entropy.size()), reinterpret_cast<BYTE *>(entropy.data())};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, &extra, nullptr, nullptr, 0, &out))
        return {};
    QByteArray blob(reinterpret_cast<const char *>(out.pbData), qsizetype(out.cbData));
    LocalFree(out.pbData);
    return blob;
}

} // namespace

class TestDpapiWindows : public QObject {
    Q_OBJECT

private slots:
    void storedTextOpensWithTheSaltOnly_data();
    void storedTextOpensWithTheSaltOnly();
    void readsWhatWindowsProtected();
};

void TestDpapiWindows::storedTextOpensWithTheSaltOnly_data() {
    QTest::addColumn<QByteArray>("entropy");
    QTest::addColumn<bool>("opens");
    QTest::newRow("the salt's UTF-8") << kSalt.toUtf8() << true;
    QTest::newRow("another salt") << QByteArray("Harbourglass-50294717") << false;
    // The salt's raw UTF-16 code units, two bytes each, so it is the same text in different bytes
    // from the UTF-8 row.
    QTest::newRow("the salt in UTF-16")
        << QByteArray(reinterpret_cast<const char *>(kSalt.utf16()), kSalt.size() * 2) << false;
    QTest::newRow("no entropy") << QByteArray() << false;
}

void TestDpapiWindows::storedTextOpensWithTheSaltOnly() {
    QFETCH(QByteArray, entropy);
    QFETCH(bool, opens);
    // Non-ASCII characters, so the comparison also proves the key was stored as UTF-8.
    const QString key = QStringLiteral("sk-\u79d8\u5bc6-0123");
    const QString stored = TDPAPI::Encrypt(key, kSalt);
    QVERIFY2(!stored.isEmpty(), qPrintable(TDPAPI::LastError()));
    const std::optional<QByteArray> plain = unprotect(FromProtectedText(stored), entropy);
    QCOMPARE(plain.has_value(), opens);
    if (opens)
        QCOMPARE(*plain, key.toUtf8());
}

void TestDpapiWindows::readsWhatWindowsProtected() {
    const QString key = QStringLiteral("sk-from-another-program-\u00e9");
    const QByteArray blob = protect(key.toUtf8(), kSalt.toUtf8());
    QVERIFY(!blob.isEmpty());
    QCOMPARE(TDPAPI::Decrypt(ToProtectedText(blob), kSalt), key);
    // A successful Decrypt leaves no error behind.
    QCOMPARE(TDPAPI::LastError(), QString());
    QCOMPARE(TDPAPI::Decrypt(ToProtectedText(blob), QStringLiteral("Harbourglass-50294717")),
             QString());
}

QTEST_GUILESS_MAIN(TestDpapiWindows)
#include "tst_dpapi_windows.moc"
