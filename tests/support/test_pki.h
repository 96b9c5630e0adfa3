#pragma once

#include <QByteArray>
#include <QString>

// A certificate authority made at run time for the tests of one process, and a server
// certificate it signed for 127.0.0.1 and localhost. Keys are P-256, valid from an hour ago
// for a day; they live in memory and in the test's own temporary files only.
struct TestPki {
    QByteArray caPem;
    QByteArray serverCertPem;
    QByteArray serverKeyPem;

    // A new authority named caName with its server certificate.
    static TestPki make(const QString &caName);
    // The file name OpenSSL looks for in a CA folder (SSL_CERT_DIR) for this authority:
    // the hash of its subject, ".0".
    QString caFolderName() const;
    // The one the HTTPS fake server presents, made on first use.
    static const TestPki &shared();
};
