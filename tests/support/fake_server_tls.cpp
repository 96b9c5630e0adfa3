/*
 * Gives the fake server TLS over OpenSSL. makeTlsContext loads the shared test PKI's server
 * certificate and key into a server SSL_CTX held by TlsContext. acceptTls runs the server side of
 * the handshake on a socket that is already accepted, and wraps the resulting SSL in an
 * OpenSslSession. A session ends with a close_notify when destroyed, or with none after abandon().
 */
#include "fake_server_transport.h"

#include "test_pki.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <climits>

namespace FakeTransport {

class TlsContext {
public:
    SSL_CTX *ctx = nullptr;
};

void TlsContextDeleter::operator()(TlsContext *context) const {
    SSL_CTX_free(context->ctx);
    delete context;
}

namespace {

class OpenSslSession : public TlsSession {
public:
    explicit OpenSslSession(SSL *ssl) : m_ssl(ssl) {}
    ~OpenSslSession() override {
        if (m_ssl) {
            SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
    }
    bool pending() const override { return m_ssl && SSL_pending(m_ssl) > 0; }
    std::ptrdiff_t read(char *buffer, std::size_t size) override {
        // SSL_read takes an int, so the length is clamped to INT_MAX and a larger buffer is only
        // partly filled. The result is SSL_read's: positive for bytes read, zero or negative when
        // the connection ended or failed.
        return SSL_read(m_ssl, buffer, int(std::min(size, std::size_t(INT_MAX))));
    }
    std::ptrdiff_t write(const char *data, std::size_t size) override {
        return SSL_write(m_ssl, data, int(std::min(size, std::size_t(INT_MAX))));
    }
    // This frees the SSL without SSL_shutdown, so no close_notify goes out. Clearing m_ssl keeps
    // the destructor from shutting it down or freeing it a second time, and pending() then answers
    // false.
    void abandon() override {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }

private:
    SSL *m_ssl;
};

} // namespace

TlsContextPtr makeTlsContext() {
    const TestPki &pki = TestPki::shared();
    SSL_CTX *context = SSL_CTX_new(TLS_server_method());
    BIO *certBio = BIO_new_mem_buf(pki.serverCertPem.constData(), int(pki.serverCertPem.size()));
    BIO *keyBio = BIO_new_mem_buf(pki.serverKeyPem.constData(), int(pki.serverKeyPem.size()));
    X509 *cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    EVP_PKEY *key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    // Each step runs only if the one before it succeeded. The context takes its own references to
    // the certificate and key, so the local ones are released below whether setup worked or not.
    const bool ok = context && cert && key && SSL_CTX_use_certificate(context, cert) == 1 &&
                    SSL_CTX_use_PrivateKey(context, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(certBio);
    BIO_free(keyBio);
    if (!ok) {
        SSL_CTX_free(context);
        throw std::runtime_error("cannot set up TLS");
    }
    TlsContextPtr result(new TlsContext);
    result->ctx = context;
    return result;
}

std::unique_ptr<TlsSession> acceptTls(TlsContext &context, Socket socket) {
    SSL *ssl = SSL_new(context.ctx);
    // SSL_set_fd leaves the socket open when the SSL is freed, so the caller still owns the socket
    // and must close it.
    SSL_set_fd(ssl, int(socket));
    if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        return nullptr;
    }
    return std::make_unique<OpenSslSession>(ssl);
}

} // namespace FakeTransport
