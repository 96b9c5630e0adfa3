/*
 * Gives the fake server its raw TCP layer on Windows through Winsock. listenOn starts Winsock,
 * binds a loopback address and reports the port bound; accepted clients are then polled, read and
 * written, optionally set to reset on close or to time out reads, and closed. Byte counts that
 * Winsock takes as int are clamped, and broken pipes need no handling.
 */
#include "fake_server_transport.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>
#include <string>

namespace FakeTransport {

namespace {

// call_once starts Winsock a single time however many servers listen, from whichever thread comes
// first; its result is not checked.
void startWinsock() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

} // namespace

Socket listenOn(const QByteArray &address, quint16 &port) {
    // Must precede the first socket call, which fails until Winsock is started.
    startWinsock();
    sockaddr_storage storage{};
    int length = 0;
    auto *v4 = reinterpret_cast<sockaddr_in *>(&storage);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&storage);
    if (::inet_pton(AF_INET, address.constData(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, address.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
    } else {
        throw std::runtime_error("not an address: " + address.toStdString());
    }
    const std::string where = address.toStdString();
    const SOCKET listener = ::socket(storage.ss_family, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET)
        throw std::runtime_error("socket() failed");
    // Windows lets SO_REUSEADDR take a port another socket listens on: exclusive use instead.
    const BOOL on = TRUE;
    ::setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&on),
                 sizeof on);
    if (::bind(listener, reinterpret_cast<sockaddr *>(&storage), length) != 0) {
        const int error = WSAGetLastError();
        ::closesocket(listener);
        // Under exclusive use a held port may be refused as WSAEACCES, so both codes mean taken,
        // and only for a port the caller named.
        if ((error == WSAEADDRINUSE || error == WSAEACCES) && port != 0)
            throw PortInUse("port " + std::to_string(port) + " of " + where + " is in use");
        throw std::runtime_error("cannot listen on " + where);
    }
    if (::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&storage), &length) != 0) {
        ::closesocket(listener);
        throw std::runtime_error("cannot listen on " + where);
    }
    // getsockname rewrote storage and length, so a request for port 0 now reads back the port the
    // system chose.
    port = ntohs(storage.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
    return Socket(listener);
}

Socket acceptClient(Socket listener) {
    const SOCKET client = ::accept(SOCKET(listener), nullptr, nullptr);
    if (client == INVALID_SOCKET)
        return kNoSocket;
    const BOOL on = TRUE;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
    return Socket(client);
}

bool waitReadable(const std::vector<Socket> &sockets, std::vector<bool> &ready, int timeoutMs) {
    std::vector<WSAPOLLFD> entries;
    entries.reserve(sockets.size());
    for (const Socket socket : sockets)
        entries.push_back({SOCKET(socket), POLLRDNORM, 0});
    ready.assign(sockets.size(), false);
    if (::WSAPoll(entries.data(), ULONG(entries.size()), timeoutMs) == SOCKET_ERROR)
        return false;
    for (std::size_t i = 0; i < entries.size(); ++i)
        ready[i] = entries[i].revents != 0;
    return true;
}

std::ptrdiff_t receive(Socket socket, char *buffer, std::size_t size) {
    // recv takes an int length, so a larger buffer is filled at most INT_MAX bytes at a time.
    return ::recv(SOCKET(socket), buffer, int(std::min<std::size_t>(size, INT_MAX)), 0);
}

std::ptrdiff_t send(Socket socket, const char *data, std::size_t size) {
    // Winsock has no SIGPIPE to suppress, so no flag is passed.
    return ::send(SOCKET(socket), data, int(std::min<std::size_t>(size, INT_MAX)), 0);
}

void resetOnClose(Socket socket) {
    const linger option{1, 0};
    ::setsockopt(SOCKET(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&option),
                 sizeof option);
}

void limitReceiveWait(Socket socket, int milliseconds) {
    // Winsock takes the limit as DWORD milliseconds, so 2500 stays 2500.
    const DWORD limit = DWORD(milliseconds);
    ::setsockopt(SOCKET(socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&limit),
                 sizeof limit);
}

void closeSocket(Socket socket) {
    ::closesocket(SOCKET(socket));
}

// Windows has no SIGPIPE: a send to a peer that went away fails with an error.
void ignoreBrokenPipes() {}

} // namespace FakeTransport
