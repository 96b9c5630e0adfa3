#pragma once

#include <QString>

#include <memory>

// The master key in the desktop's Secret Service (GNOME Keyring, KWallet, KeePassXC), reached
// through libsecret on the session bus: one item of the schema "org.ostal.Quillmere.MasterKey"
// whose secret is the key in Base64. A connection lives as long as one object of this class;
// every step gives up after a few seconds, so a stuck service delays the caller only briefly.
// Nothing here unlocks a keyring: a locked one is reported as such.
class TSecretStore {
public:
    enum class Status {
        Found,       // the key was read (or stored and read back)
        NotFound,    // the service runs and holds no key
        Unavailable, // no session bus, no service, no default keyring, or no answer in time
        Refused      // a key is there but cannot be used now (locked, damaged)
    };
    struct Result {
        Status status = Status::Unavailable;
        QString error;
        bool timedOut = false; // Unavailable because the service did not answer in time
    };

    // Connects when a session bus is configured; without one nothing is attempted at all.
    TSecretStore();
    // Whether this process has a session bus to look for a service on.
    static bool SessionBusConfigured();
    ~TSecretStore();
    TSecretStore(const TSecretStore &) = delete;
    TSecretStore &operator=(const TSecretStore &) = delete;

    // Unavailable with the reason when no service could be reached.
    Result connection() const { return m_connection; }
    // Found fills key (32 bytes).
    Result Lookup(unsigned char *key);
    // Stores key in the default keyring and reads it back: Found only when the service gives
    // back the same bytes.
    Result Store(const unsigned char *key);

    // The label the item carries in keyring managers.
    static inline const QString ItemLabel = QStringLiteral("Quillmere master key");

private:
    struct Private;
    std::unique_ptr<Private> d;
    Result m_connection;
};
