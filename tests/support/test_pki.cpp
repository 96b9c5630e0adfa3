/*
 * Generates a self-signed CA and a server certificate it signs at run time, both on fresh P-256
 * keys, and hands them out as PEM text. OpenSSL objects are held by unique_ptr with OpenSSL
 * deleters, and every failing call throws through check, so a throw part-way releases whatever was
 * already wrapped. shared() builds the set once per process. caFolderName reads the CA back from
 * PEM to give the file name a hashed certificate folder expects.
 */
#include "test_pki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509 *cert) const { X509_free(cert); }
};
struct BioDeleter {
    void operator()(BIO *bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

void check(bool ok, const char *what) {
    if (!ok)
        throw std::runtime_error(std::string("test certificates: ") + what);
}

Key newKey() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "EVP_EC_gen");
    return key;
}

void addExtension(X509 *cert, X509V3_CTX *context, int nid, const char *value) {
    // X509_add_ext keeps its own copy of the extension, so the one made here is freed right after.
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, context, nid, value);
    check(extension != nullptr, "extension");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// Signed by issuer (issuerKey), or by itself when issuer is null.
Cert newCertificate(EVP_PKEY *key, const QString &commonName, X509 *issuer, EVP_PKEY *issuerKey) {
    Cert cert(X509_new());
    check(cert != nullptr, "X509_new");
    // The version field counts from zero, so 2 marks an X.509 v3 certificate, the version that
    // carries extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[8];
    check(RAND_bytes(serial, sizeof serial) == 1, "RAND_bytes");
    // The DER integer is signed, so clearing the top bit keeps the 64-bit serial positive. For
    // example, a first byte of 0xC3 becomes 0x43.
    serial[0] &= 0x7f; // positive
    BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    // Starting an hour back lets a clock that runs a little behind still accept the certificate.
    // It stays valid until one day from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(cn.constData()), -1, -1, 0);
    // With no issuer the certificate names itself as issuer, which makes it self-signed.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);

    X509V3_CTX context;
    // The context names the issuer for the extensions. The server's authority key identifier
    // copies the CA's subject key identifier, which is why the CA gets one.
    X509V3_set_ctx(&context, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
    if (issuer) {
        addExtension(cert.get(), &context, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), &context, NID_key_usage, "critical,digitalSignature");
        addExtension(cert.get(), &context, NID_ext_key_usage, "serverAuth");
        // These are the names a client checks the host against.
        addExtension(cert.get(), &context, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        addExtension(cert.get(), &context, NID_authority_key_identifier, "keyid");
    } else {
        addExtension(cert.get(), &context, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), &context, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(cert.get(), &context, NID_subject_key_identifier, "hash");
    }
    // The server certificate is signed with the CA's key, and the CA with its own key.
    check(X509_sign(cert.get(), issuer ? issuerKey : key, EVP_sha256()) > 0, "X509_sign");
    return cert;
}

QByteArray readAll(BIO *bio) {
    char *data = nullptr;
    // BIO_get_mem_data points into the BIO's buffer without copying. QByteArray then copies the
    // bytes, so the result outlives the BIO its caller frees.
    const long length = BIO_get_mem_data(bio, &data);
    return QByteArray(data, length);
}

QByteArray certificatePem(X509 *cert) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), cert) == 1, "PEM_write_bio_X509");
    return readAll(bio.get());
}

QByteArray keyPem(EVP_PKEY *key) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "PEM_write_bio_PrivateKey");
    return readAll(bio.get());
}

} // namespace

TestPki TestPki::make(const QString &caName) {
    const Key caKey = newKey();
    const Cert ca = newCertificate(caKey.get(), caName, nullptr, nullptr);
    const Key serverKey = newKey();
    const Cert server =
        newCertificate(serverKey.get(), QStringLiteral("localhost"), ca.get(), caKey.get());
    // Keys and certificates are freed on return and only their PEM text is kept. The CA's key is
    // not kept, so it signs nothing more.
    return {certificatePem(ca.get()), certificatePem(server.get()), keyPem(serverKey.get())};
}

const TestPki &TestPki::shared() {
    // The function-local static is built on the first call only, even when several threads reach
    // it at once.
    static const TestPki pki = make(QStringLiteral("Quillmere test CA"));
    return pki;
}

QString TestPki::caFolderName() const {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(caPem.constData(), int(caPem.size())));
    const Cert ca(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    check(ca != nullptr, "PEM_read_bio_X509");
    // The subject hash is printed as eight lowercase hex digits, zero-padded, followed by ".0".
    // For example, hash 0x1a2b3c gives "001a2b3c.0".
    return QStringLiteral("%1.0").arg(X509_subject_name_hash(ca.get()), 8, 16, QLatin1Char('0'));
}
