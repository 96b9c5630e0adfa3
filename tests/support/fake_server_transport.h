#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

// The fake model server's side of the operating system: TCP sockets on the loopback address
// (POSIX or Winsock), and TLS on an accepted socket where the build has it (OpenSSL; the
// Windows build has none).
namespace FakeTransport {

using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// Raised by listenOn() when the port asked for is in use by something else.
class PortInUse : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A listening socket on the address ("127.x.y.z" or "::1") and port (0: a free one); port
// gets the port it listens on. Raises std::runtime_error when it cannot listen.
Socket listenOn(const QByteArray &address, quint16 &port);
// The next waiting client, with Nagle's delay off; kNoSocket when none could be taken.
Socket acceptClient(Socket listener);
// Waits until one of the sockets has bytes to read, or its peer has gone; ready tells which.
// False when the wait itself failed.
bool waitReadable(const std::vector<Socket> &sockets, std::vector<bool> &ready, int timeoutMs);
// <= 0 when the peer has gone away.
std::ptrdiff_t receive(Socket socket, char *buffer, std::size_t size);
// Never ends the process when the peer has gone: < 0 then.
std::ptrdiff_t send(Socket socket, const char *data, std::size_t size);
// Closing then answers the peer with a reset instead of an orderly end.
void resetOnClose(Socket socket);
// A client that stops half-way through a TLS handshake must not hold the server.
void limitReceiveWait(Socket socket, int milliseconds);
void closeSocket(Socket socket);
// For the serving thread: a write to a peer that went away must not end the process.
void ignoreBrokenPipes();

// TLS with the server certificate of TestPki::shared().
class TlsContext;
class TlsSession {
public:
    virtual ~TlsSession() = default;
    virtual bool pending() const = 0;
    virtual std::ptrdiff_t read(char *buffer, std::size_t size) = 0;
    virtual std::ptrdiff_t write(const char *data, std::size_t size) = 0;
    // Ends without close_notify: the connection just breaks.
    virtual void abandon() = 0;
};
struct TlsContextDeleter {
    void operator()(TlsContext *context) const;
};
using TlsContextPtr = std::unique_ptr<TlsContext, TlsContextDeleter>;
// Raises std::runtime_error when TLS cannot be set up, or this build has none.
TlsContextPtr makeTlsContext();
// The server's handshake on the accepted socket; null when it failed (the client refused the
// certificate, for instance).
std::unique_ptr<TlsSession> acceptTls(TlsContext &context, Socket socket);

} // namespace FakeTransport
