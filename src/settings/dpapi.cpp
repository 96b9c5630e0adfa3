#include "settings/dpapi.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned char kBlobVersion = 1;
constexpr std::size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr int kLineLength = 76;

// Key bytes wiped when they go out of scope.
struct MasterKey {
    std::array<unsigned char, kKeySize> bytes{};
    MasterKey() = default;
    MasterKey(const MasterKey &) = delete;
    MasterKey &operator=(const MasterKey &) = delete;
    ~MasterKey() { sodium_memzero(bytes.data(), bytes.size()); }
};

bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool readKeyFile(const QString &path, MasterKey &key) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::array<unsigned char, kKeySize + 1> buffer{};
    std::size_t got = 0;
    while (got < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    ::close(fd);
    const bool ok = got == kKeySize;
    if (ok)
        std::copy_n(buffer.begin(), kKeySize, key.bytes.begin());
    sodium_memzero(buffer.data(), buffer.size());
    return ok;
}

// Writes a fresh key to a private temporary file, then publishes it: link() fails when another
// process published first (its key is used instead); a damaged key file is replaced.
bool createKeyFile(const QString &path, bool replace, MasterKey &key) {
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir))
        return false;
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    QByteArray tmpl = QFile::encodeName(dir + QStringLiteral("/.master.key.XXXXXX"));
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return false;
    ::fchmod(fd, 0600);
    randombytes_buf(key.bytes.data(), key.bytes.size());
    const bool written =
        ::write(fd, key.bytes.data(), key.bytes.size()) == ssize_t(kKeySize) && ::fsync(fd) == 0;
    ::close(fd);
    const QByteArray target = QFile::encodeName(path);
    bool published = false;
    int publishError = 0;
    if (written) {
        published = replace ? ::rename(tmpl.constData(), target.constData()) == 0
                            : ::link(tmpl.constData(), target.constData()) == 0;
        publishError = errno;
    }
    ::unlink(tmpl.constData());
    if (published)
        return true;
    return written && !replace && publishError == EEXIST && readKeyFile(path, key);
}

bool loadMasterKey(bool create, MasterKey &key) {
    if (!sodiumReady())
        return false;
    const QString path = TDPAPI::MasterKeyPath();
    if (readKeyFile(path, key))
        return true;
    if (!create)
        return false;
    return createKeyFile(path, QFileInfo::exists(path), key);
}

QByteArray wrapLines(const QByteArray &base64) {
    QByteArray out;
    out.reserve(base64.size() + base64.size() / kLineLength * 2);
    for (qsizetype i = 0; i < base64.size(); i += kLineLength) {
        const QByteArray line = base64.mid(i, kLineLength);
        out += line;
        if (line.size() == kLineLength)
            out += "\r\n";
    }
    return out;
}

QByteArray base64Characters(const QString &text) {
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
            u == '+' || u == '/')
            out += char(u);
    }
    return out;
}

} // namespace

QString TDPAPI::MasterKeyPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Ostal/Quillmere/master.key");
}

QString TDPAPI::Encrypt(const QString &text, const QString &salt) {
    MasterKey key;
    if (!loadMasterKey(true, key))
        return {};
    const QByteArray plain = text.toUtf8();
    const QByteArray ad = salt.toUtf8();
    QByteArray blob(qsizetype(1 + kNonceSize + plain.size() + kTagSize), Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(blob.data());
    out[0] = kBlobVersion;
    randombytes_buf(out + 1, kNonceSize);
    unsigned long long cipherLength = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(
            out + 1 + kNonceSize, &cipherLength,
            reinterpret_cast<const unsigned char *>(plain.constData()), plain.size(),
            reinterpret_cast<const unsigned char *>(ad.constData()), ad.size(), nullptr, out + 1,
            key.bytes.data()) != 0)
        return {};
    return QString::fromLatin1(wrapLines(blob.toBase64()));
}

QString TDPAPI::Decrypt(const QString &base64Text, const QString &salt) {
    if (base64Text.isEmpty())
        return {};
    const QByteArray blob = QByteArray::fromBase64(base64Characters(base64Text));
    if (blob.size() < qsizetype(1 + kNonceSize + kTagSize) || quint8(blob[0]) != kBlobVersion)
        return {};
    MasterKey key;
    if (!loadMasterKey(false, key))
        return {};
    const auto *in = reinterpret_cast<const unsigned char *>(blob.constData());
    const QByteArray ad = salt.toUtf8();
    const auto cipherLength = std::size_t(blob.size()) - 1 - kNonceSize;
    QByteArray plain(qsizetype(cipherLength - kTagSize), Qt::Uninitialized);
    unsigned long long plainLength = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char *>(plain.data()), &plainLength, nullptr,
            in + 1 + kNonceSize, cipherLength,
            reinterpret_cast<const unsigned char *>(ad.constData()), ad.size(), in + 1,
            key.bytes.data()) != 0)
        return {};
    QString result = QString::fromUtf8(plain.constData(), qsizetype(plainLength));
    sodium_memzero(plain.data(), std::size_t(plain.size()));
    return result;
}
