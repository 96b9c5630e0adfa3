/*
 * Gives the fake server its raw TCP layer on POSIX systems. listenOn binds a loopback address and
 * reports the port actually bound, acceptClient hands out each client, and waitReadable, receive
 * and send move the bytes until closeSocket. The remaining calls tune a socket before it is read
 * or closed, and keep failed TLS writes from raising a signal.
 */
#include "fake_server_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace FakeTransport {

// port is read and written: 0 lets the kernel choose, and the port bound is stored back either
// way.
Socket listenOn(const QByteArray &address, quint16 &port) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto *v4 = reinterpret_cast<sockaddr_in *>(&storage);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&storage);
    // IPv4 text is tried first, so "::1" parses only on the second try, as IPv6.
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
    const int listener = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        throw std::runtime_error("socket() failed");
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(listener, reinterpret_cast<sockaddr *>(&storage), length) != 0) {
        const int error = errno;
        ::close(listener);
        // Only a port the caller named counts as taken; with 0 the same error is a plain failure.
        if (error == EADDRINUSE && port != 0)
            throw PortInUse("port " + std::to_string(port) + " of " + where + " is in use");
        throw std::runtime_error("cannot listen on " + where);
    }
    if (::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&storage), &length) != 0) {
        ::close(listener);
        throw std::runtime_error("cannot listen on " + where);
    }
    port = ntohs(storage.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
    return listener;
}

Socket acceptClient(Socket listener) {
    const int fd = ::accept4(int(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return kNoSocket;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

bool waitReadable(const std::vector<Socket> &sockets, std::vector<bool> &ready, int timeoutMs) {
    std::vector<pollfd> entries;
    entries.reserve(sockets.size());
    for (const Socket socket : sockets)
        entries.push_back({int(socket), POLLIN, 0});
    ready.assign(sockets.size(), false);
    if (::poll(entries.data(), entries.size(), timeoutMs) < 0)
        return false;
    for (std::size_t i = 0; i < entries.size(); ++i)
        ready[i] = entries[i].revents != 0;
    return true;
}

std::ptrdiff_t receive(Socket socket, char *buffer, std::size_t size) {
    return ::recv(int(socket), buffer, size, 0);
}

std::ptrdiff_t send(Socket socket, const char *data, std::size_t size) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of SIGPIPE.
    return ::send(int(socket), data, size, MSG_NOSIGNAL);
}

void resetOnClose(Socket socket) {
    // Lingering on with a zero time makes close send a reset, not an orderly FIN.
    const linger option{1, 0};
    ::setsockopt(int(socket), SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

void limitReceiveWait(Socket socket, int milliseconds) {
    // 2500 ms becomes 2 seconds and 500000 microseconds.
    const timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
    ::setsockopt(int(socket), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

void closeSocket(Socket socket) {
    ::close(int(socket));
}

void ignoreBrokenPipes() {
    // TLS writes cannot pass MSG_NOSIGNAL.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // The mask holds only for the calling thread and the threads it starts afterwards.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

} // namespace FakeTransport
