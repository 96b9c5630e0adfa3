#pragma once

#include <QString>

// Protects API keys for the settings table, so a copied settings.db yields nothing elsewhere.
// On Windows this is the data-protection API, bound to the user's account, with the salt as
// its entropy (dpapi_win.cpp). Elsewhere it is authenticated encryption under a per-user master
// key kept outside the database (dpapi.cpp). The master key lives in the desktop's Secret
// Service when one runs, else in a file readable by the user only. A key file found while a
// Secret Service runs is stored there and kept: a service may hold it in memory only, so the
// file goes at a later start that finds the key there again. A master key that exists but
// cannot be used is never replaced: the call fails and LastError() says why. A Secret Service
// that could not be reached is asked again at a later use, after a back-off when it did not
// answer in time.
class TDPAPI {
public:
    static inline const QString ApiKeySalt = QStringLiteral("Harbourglass-50294716");

    // Base64 with CR LF after every 76 characters; the empty text when protection fails.
    static QString Encrypt(const QString &text, const QString &salt);
    // The plain text; the empty text for empty input or on any failure.
    static QString Decrypt(const QString &base64Text, const QString &salt);

    // Why the last Encrypt or Decrypt of this thread failed when the master key was at fault
    // (names the file or the Secret Service, and the cause): also when no key could be had
    // but the Secret Service's, or the text does not open under the key file's while the
    // Secret Service's key could not be had. Empty after a success, and when only the stored
    // text was at fault: another salt, edited by hand, protected under a key this user does
    // not have.
    static QString LastError();

    // Where the master key file lives: the user's data folder, Ostal/Quillmere/master.key.
    // Empty on Windows, which keeps no such file.
    static QString MasterKeyPath();
};
