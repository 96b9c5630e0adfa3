#include "settings/dpapi.h"

#include "settings/protected_text.h"

#include <QByteArray>

#include <windows.h>

#include <dpapi.h>
#include <wincrypt.h>

// Windows protects the keys itself, bound to the user's logon credentials: the salt is the
// optional entropy of CryptProtectData, so a blob made with one salt does not open with another.
// No master key and no key file exist here.

namespace {

thread_local QString lastError;

DATA_BLOB blobOf(QByteArray &bytes) {
    return DATA_BLOB{DWORD(bytes.size()), reinterpret_cast<BYTE *>(bytes.data())};
}

// Copies the bytes the call allocated and frees them, wiping them first.
QByteArray takeOutput(DATA_BLOB &output) {
    QByteArray bytes(reinterpret_cast<const char *>(output.pbData), qsizetype(output.cbData));
    SecureZeroMemory(output.pbData, output.cbData);
    LocalFree(output.pbData);
    return bytes;
}

QString systemMessage(DWORD code) {
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString message = length ? QString::fromWCharArray(text, int(length)).trimmed()
                             : QStringLiteral("error %1").arg(code);
    if (text)
        LocalFree(text);
    return message;
}

} // namespace

QString TDPAPI::MasterKeyPath() {
    return {};
}

QString TDPAPI::LastError() {
    return lastError;
}

QString TDPAPI::Encrypt(const QString &text, const QString &salt) {
    lastError.clear();
    QByteArray plain = text.toUtf8();
    QByteArray entropy = salt.toUtf8();
    DATA_BLOB input = blobOf(plain);
    DATA_BLOB optionalEntropy = blobOf(entropy);
    DATA_BLOB output{};
    const BOOL ok =
        CryptProtectData(&input, nullptr, &optionalEntropy, nullptr, nullptr, 0, &output);
    SecureZeroMemory(plain.data(), std::size_t(plain.size()));
    if (!ok) {
        // Nothing is stored then: the settings say why the key was not saved.
        lastError = QStringLiteral("Windows could not protect the text: %1")
                        .arg(systemMessage(GetLastError()));
        return {};
    }
    return ToProtectedText(takeOutput(output));
}

QString TDPAPI::Decrypt(const QString &base64Text, const QString &salt) {
    lastError.clear();
    if (base64Text.isEmpty())
        return {};
    QByteArray blob = FromProtectedText(base64Text);
    QByteArray entropy = salt.toUtf8();
    DATA_BLOB input = blobOf(blob);
    DATA_BLOB optionalEntropy = blobOf(entropy);
    DATA_BLOB output{};
    // A failure is the stored text's fault (another salt, user or computer, edited by hand):
    // it reads as no key, and LastError() stays empty.
    if (!CryptUnprotectData(&input, nullptr, &optionalEntropy, nullptr, nullptr, 0, &output))
        return {};
    QByteArray plain = takeOutput(output);
    QString result = QString::fromUtf8(plain);
    SecureZeroMemory(plain.data(), std::size_t(plain.size()));
    return result;
}
