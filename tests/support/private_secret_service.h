#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A session bus of its own with a GNOME Keyring on it, both living in a temporary folder, as a
// logged-in desktop has them: the "login" keyring is unlocked with the empty password and is the
// default one. Nothing on this bus is started on demand, so a bus without any Secret Service
// can be had as well.
class PrivateSecretService {
public:
    enum class Keyring {
        Unlocked,  // a default keyring that takes items
        NoDefault, // the service runs, but without a keyring to store into
        None       // the bus alone
    };

    explicit PrivateSecretService(Keyring keyring = Keyring::Unlocked);
    ~PrivateSecretService();
    PrivateSecretService(const PrivateSecretService &) = delete;
    PrivateSecretService &operator=(const PrivateSecretService &) = delete;

    // Empty when everything runs; else what did not start.
    QString error() const { return m_error; }
    QString busAddress() const { return m_address; }
    // The current environment with this bus as the session bus.
    QProcessEnvironment environment() const;

    // What the keyring holds for the master key, read with secret-tool: the Base64 text, or
    // empty. description gets secret-tool's listing of the item (label, schema, attributes).
    QByteArray storedMasterKey(QString *description = nullptr) const;
    // Puts an item there by hand, as a keyring manager would, with the master key's schema.
    bool storeMasterKey(const QByteArray &text) const;
    // Locks the default keyring, as the desktop does when the screen locks.
    bool lockDefaultKeyring() const;

    // The keyring leaves the bus, which stays; started again, it is the kind it was made as
    // (None starts an unlocked one), with what it had kept on disk.
    bool stopKeyring();
    bool startKeyring();
    // While stopped: what the keyring kept on disk is gone, as with one that kept its items in
    // memory only.
    bool forgetKeyrings();

private:
    // Whether the bus answers that the service's name is owned (expected true) or free (false).
    bool serviceNameOwned(bool expected);
    bool run(const QString &program, const QStringList &arguments, QByteArray *out = nullptr,
             QByteArray *err = nullptr, const QByteArray &input = {}) const;
    QProcessEnvironment keyringEnvironment() const;

    QTemporaryDir m_dir;
    QString m_address;
    QString m_error;
    Keyring m_keyringKind;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_keyring;
};
