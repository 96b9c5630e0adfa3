#pragma once

#include <QString>

// Protects API keys for the settings table: authenticated encryption under a per-user master
// key kept outside the database, so a copied settings.db yields nothing elsewhere. The master
// key lives in the desktop's Secret Service when one runs, else in a file readable by the user
// only; a key file found while a Secret Service runs is moved there. A master key that exists
// but cannot be used is never replaced: the call fails and LastError() says why.
class TDPAPI {
public:
    static inline const QString ApiKeySalt = QStringLiteral("Harbourglass-50294716");

    // Base64 with CR LF after every 76 characters; the empty text when protection fails.
    static QString Encrypt(const QString &text, const QString &salt);
    // The plain text; the empty text for empty input or on any failure.
    static QString Decrypt(const QString &base64Text, const QString &salt);

    // Why the last Encrypt or Decrypt of this thread failed when the master key was at fault
    // (names the file or the Secret Service, and the cause). Empty after a success, and when
    // only the stored text was at fault: another salt, edited by hand, protected under a key
    // this user does not have.
    static QString LastError();

    // Where the master key file lives: the user's data folder, Ostal/Quillmere/master.key.
    static QString MasterKeyPath();
};
