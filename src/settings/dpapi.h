#pragma once

#include <QString>

// Protects API keys for the settings table: authenticated encryption under a per-user master
// key kept outside the database, so a copied settings.db yields nothing elsewhere.
class TDPAPI {
public:
    static inline const QString ApiKeySalt = QStringLiteral("Harbourglass-50294716");

    // Base64 with CR LF after every 76 characters; the empty text when protection fails.
    static QString Encrypt(const QString &text, const QString &salt);
    // The plain text; the empty text for empty input or on any failure.
    static QString Decrypt(const QString &base64Text, const QString &salt);

    // Where the master key lives: the user's data folder, Ostal/Quillmere/master.key.
    static QString MasterKeyPath();
};
