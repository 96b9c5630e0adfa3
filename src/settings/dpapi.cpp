#include "settings/dpapi.h"

#include "settings/key_file.h"
#include "settings/protected_text.h"
#include "settings/retry_backoff.h"
#include "settings/secret_store.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <sodium.h>

#include <array>
#include <chrono>
#include <mutex>
#include <new>
#include <optional>

namespace {

// Debug lines (why the key file serves) only when asked for with QT_LOGGING_RULES.
Q_LOGGING_CATEGORY(lcSettings, "quillmere.settings", QtInfoMsg)

constexpr unsigned char kBlobVersion = 1;
constexpr std::size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(kKeySize == KeyFile::kKeySize);

// The keys one call may use, wiped when they go out of scope. The first protects; a key file
// that differs from a key in the Secret Service (made while the service was out of reach) is
// kept as the second, so what was protected under either still reads.
struct MasterKeys {
    std::array<unsigned char, kKeySize> primary{};
    std::array<unsigned char, kKeySize> second{};
    bool hasSecond = false;
    MasterKeys() = default;
    MasterKeys(const MasterKeys &) = delete;
    MasterKeys &operator=(const MasterKeys &) = delete;
    ~MasterKeys() {
        sodium_memzero(primary.data(), primary.size());
        sodium_memzero(second.data(), second.size());
    }
    void copyFrom(const MasterKeys &other) {
        primary = other.primary;
        second = other.second;
        hasSecond = other.hasSecond;
    }
};

// A Secret Service that did not answer in time is asked again after this, then after twice as
// long each time it stays silent, up to the longest; one that answers at once, even with a
// refusal, is asked at the next use that needs it.
constexpr qint64 kFirstRetryMs = 30 * 1000;
constexpr qint64 kLongestRetryMs = 10 * 60 * 1000;

using Digest = std::array<unsigned char, crypto_generichash_BYTES>;

Digest digestOf(const unsigned char *key) {
    Digest digest{};
    crypto_generichash(digest.data(), digest.size(), key, kKeySize, nullptr, 0);
    return digest;
}

qint64 monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Loaded keys stay in guarded memory for the process, so the Secret Service is asked once, and
// again only for a text that keys found without it cannot open. They belong to one key path,
// and to the file at that path as it was: a file that is changed, replaced or removed later is
// looked at again.
struct KeyCache {
    std::mutex mutex;
    MasterKeys *keys = nullptr; // sodium_malloc'd
    QString path;
    KeyFile::Identity file;
    // Why the cached keys came without the Secret Service's say (it could not be asked, or its
    // key not read): a text they cannot open may be under the key it holds.
    QString serviceMissed;
    // The bus the back-off and its last time-out belong to.
    QByteArray backoffBus;
    TRetryBackoff backoff{kFirstRetryMs, kLongestRetryMs};
    QString timeout;
    // The key this process stored in the Secret Service. Getting it back proves it is in the
    // service's memory, not on its disk: only a later process that finds it there removes the
    // key file.
    std::optional<Digest> storedHere;
};

KeyCache &cache() {
    static KeyCache instance;
    return instance;
}

thread_local QString lastError;

bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

QByteArray busIdentity() {
    return qgetenv("DBUS_SESSION_BUS_ADDRESS") + '\n' + qgetenv("XDG_RUNTIME_DIR");
}

// Notes how a call to the Secret Service went, for the back-off.
void noteAnswer(KeyCache &c, const TSecretStore::Result &result) {
    if (result.timedOut) {
        c.backoff.TimedOut(monotonicMs());
        c.timeout = result.error;
    } else {
        c.backoff.Answered();
    }
}

// Finds the master key, storing a key file's key in the Secret Service or making a new key
// when create is set and none exists. False with error empty when there is simply no key yet.
// missed gets why the Secret Service's key could not be had, when another key serves instead.
bool findMasterKeys(bool create, const QString &path, MasterKeys &keys, QString &error,
                    QString &missed) {
    std::array<unsigned char, kKeySize> fileKey{};
    struct Wipe {
        std::array<unsigned char, kKeySize> &bytes;
        ~Wipe() { sodium_memzero(bytes.data(), bytes.size()); }
    } wipe{fileKey};
    const KeyFile::Reading file = KeyFile::Read(path, fileKey.data());
    const bool fileValid = file.state == KeyFile::State::Valid;

    KeyCache &c = cache();
    if (c.backoffBus != busIdentity()) {
        c.backoffBus = busIdentity();
        c.backoff.Answered();
        c.timeout.clear();
    }
    std::optional<TSecretStore> store;
    TSecretStore::Result secret{TSecretStore::Status::Unavailable,
                                QStringLiteral("There is no session bus.")};
    if (!TSecretStore::SessionBusConfigured()) {
        // Nothing to ask: the file alone serves.
    } else if (c.backoff.MayTry(monotonicMs())) {
        store.emplace();
        secret = store->Lookup(keys.primary.data());
        noteAnswer(c, secret);
        if (secret.status == TSecretStore::Status::Unavailable)
            qCDebug(lcSettings).noquote() << secret.error << "The key file serves instead.";
    } else {
        secret = {TSecretStore::Status::Unavailable, c.timeout, true};
    }

    switch (secret.status) {
    case TSecretStore::Status::Found:
        if (fileValid && sodium_memcmp(fileKey.data(), keys.primary.data(), kKeySize) == 0) {
            // Found again by a later process: the service has kept it, and the file may go.
            if (c.storedHere != digestOf(fileKey.data())) {
                const QString left = KeyFile::Remove(path, fileKey.data());
                if (!left.isEmpty())
                    qCWarning(lcSettings).noquote() << left;
            }
        } else if (fileValid) {
            keys.second = fileKey;
            keys.hasSecond = true;
        }
        // A key file that cannot be used is left alone: the Secret Service's key serves.
        return true;
    case TSecretStore::Status::Refused:
        if (!fileValid) {
            error = secret.error;
            return false;
        }
        keys.primary = fileKey;
        missed = secret.error;
        return true;
    case TSecretStore::Status::NotFound:
    case TSecretStore::Status::Unavailable:
        break;
    }

    if (file.state == KeyFile::State::Refused) {
        error = file.error;
        return false;
    }
    const bool serviceRuns = secret.status == TSecretStore::Status::NotFound;
    if (fileValid) {
        keys.primary = fileKey;
        if (!serviceRuns && TSecretStore::SessionBusConfigured())
            missed = secret.error;
        if (serviceRuns) {
            // Kept in the file as well until a later process finds it in the service.
            const TSecretStore::Result moved = store->Store(fileKey.data());
            noteAnswer(c, moved);
            if (moved.status == TSecretStore::Status::Found)
                c.storedHere = digestOf(fileKey.data());
            else
                qCWarning(lcSettings).noquote() << moved.error << "The key file stays in use.";
        }
        return true;
    }
    if (!create) {
        // The key may well be in a Secret Service that cannot be asked now: that is no "no key".
        if (!serviceRuns)
            error = QStringLiteral("%1 There is no master key file \"%2\" either.")
                        .arg(secret.error, path);
        return false;
    }
    if (serviceRuns) {
        randombytes_buf(keys.primary.data(), kKeySize);
        const TSecretStore::Result stored = store->Store(keys.primary.data());
        noteAnswer(c, stored);
        if (stored.status == TSecretStore::Status::Found)
            return true;
        qCWarning(lcSettings).noquote() << stored.error << "A key file is made instead.";
    }
    const KeyFile::Reading made = KeyFile::Create(path, keys.primary.data());
    if (made.state != KeyFile::State::Valid) {
        error = made.error;
        return false;
    }
    return true;
}

enum class Source { Cache, Search };

// Source::Search skips the cached keys and looks for the master key again.
bool loadMasterKeys(bool create, MasterKeys &keys, QString &missed, Source &source) {
    if (!sodiumReady()) {
        lastError = QStringLiteral("The cryptography library cannot be initialised.");
        return false;
    }
    const QString path = TDPAPI::MasterKeyPath();
    KeyCache &c = cache();
    const std::lock_guard<std::mutex> lock(c.mutex);
    if (source == Source::Cache && c.keys && c.path == path && c.file == KeyFile::Stat(path)) {
        keys.copyFrom(*c.keys);
        missed = c.serviceMissed;
        return true;
    }
    source = Source::Search;
    QString error;
    if (!findMasterKeys(create, path, keys, error, missed)) {
        lastError = error;
        return false;
    }
    if (!c.keys) {
        void *memory = sodium_malloc(sizeof(MasterKeys));
        if (!memory)
            return true; // works, only without the cache
        c.keys = new (memory) MasterKeys;
    }
    c.keys->copyFrom(keys);
    c.path = path;
    c.file = KeyFile::Stat(path);
    c.serviceMissed = missed;
    return true;
}

} // namespace

QString TDPAPI::MasterKeyPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Ostal/Quillmere/master.key");
}

QString TDPAPI::LastError() {
    return lastError;
}

QString TDPAPI::Encrypt(const QString &text, const QString &salt) {
    lastError.clear();
    MasterKeys keys;
    QString missed;
    Source source = Source::Cache;
    if (!loadMasterKeys(true, keys, missed, source))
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
            keys.primary.data()) != 0) {
        lastError = QStringLiteral("The text could not be encrypted.");
        return {};
    }
    return ToProtectedText(blob);
}

QString TDPAPI::Decrypt(const QString &base64Text, const QString &salt) {
    lastError.clear();
    if (base64Text.isEmpty())
        return {};
    const QByteArray blob = FromProtectedText(base64Text);
    if (blob.size() < qsizetype(1 + kNonceSize + kTagSize) || quint8(blob[0]) != kBlobVersion)
        return {};
    const auto *in = reinterpret_cast<const unsigned char *>(blob.constData());
    const QByteArray ad = salt.toUtf8();
    const auto cipherLength = std::size_t(blob.size()) - 1 - kNonceSize;
    // A cleared key: it reads as empty under any key, so no master key is needed for it.
    if (cipherLength == kTagSize)
        return {};
    QByteArray plain(qsizetype(cipherLength - kTagSize), Qt::Uninitialized);
    unsigned long long plainLength = 0;
    const auto open = [&](const std::array<unsigned char, kKeySize> &key) {
        return crypto_aead_xchacha20poly1305_ietf_decrypt(
                   reinterpret_cast<unsigned char *>(plain.data()), &plainLength, nullptr,
                   in + 1 + kNonceSize, cipherLength,
                   reinterpret_cast<const unsigned char *>(ad.constData()), ad.size(), in + 1,
                   key.data()) == 0;
    };
    Source source = Source::Cache;
    for (;;) {
        MasterKeys keys;
        QString missed;
        if (!loadMasterKeys(false, keys, missed, source))
            return {};
        if (open(keys.primary) || (keys.hasSecond && open(keys.second)))
            break;
        if (missed.isEmpty())
            return {}; // the stored text is at fault
        if (source == Source::Search) {
            // It may be under the key of the Secret Service that could not be had.
            lastError = missed;
            return {};
        }
        // Cached while the Secret Service was out of reach: it may be back.
        source = Source::Search;
    }
    QString result = QString::fromUtf8(plain.constData(), qsizetype(plainLength));
    sodium_memzero(plain.data(), std::size_t(plain.size()));
    return result;
}
