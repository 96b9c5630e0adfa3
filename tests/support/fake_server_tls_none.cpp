#include "fake_server_transport.h"

// Builds without OpenSSL (Windows) serve plain HTTP only.

namespace FakeTransport {

class TlsContext {};

void TlsContextDeleter::operator()(TlsContext *context) const {
    delete context;
}

TlsContextPtr makeTlsContext() {
    throw std::runtime_error("this build of the fake server has no TLS");
}

std::unique_ptr<TlsSession> acceptTls(TlsContext &, Socket) {
    return nullptr;
}

} // namespace FakeTransport
