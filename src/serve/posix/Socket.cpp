#include "serve/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel {
namespace {

bool Busy() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

} // namespace

CSocketLibrary::CSocketLibrary() = default;
CSocketLibrary::~CSocketLibrary() = default;

NativeSocket ListenOn(const std::string& host, std::uint16_t port, std::uint16_t& bound,
                      std::string& error) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    // NOLINTBEGIN: the socket calls take the generic address type
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    auto* generic = reinterpret_cast<sockaddr*>(&storage);
    // NOLINTEND
    const bool ipv6 = host.find(':') != std::string::npos;
    if (ipv6) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
        if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) != 1) {
            error = "not an IPv6 address";
            return kNoSocket;
        }
    } else {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
        if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) != 1) {
            error = "not an IPv4 address";
            return kNoSocket;
        }
    }
    const int listener =
        ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) {
        error = std::strerror(errno);
        return kNoSocket;
    }
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (ipv6) {
        ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
    if (::bind(listener, generic, length) != 0 || ::listen(listener, SOMAXCONN) != 0 ||
        ::getsockname(listener, generic, &length) != 0) {
        error = std::strerror(errno);
        ::close(listener);
        return kNoSocket;
    }
    bound = ntohs(ipv6 ? v6->sin6_port : v4->sin_port);
    return listener;
}

NativeSocket AcceptOn(NativeSocket listener, std::string& peer) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    // NOLINTNEXTLINE: the socket calls take the generic address type
    auto* generic = reinterpret_cast<sockaddr*>(&storage);
    const int client = ::accept4(int(listener), generic, &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) {
        return kNoSocket;
    }
    // Answers go out as they are written, not held for the client's acknowledgement of
    // the last one (which a client may delay by tens of milliseconds).
    const int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET6) {
        // NOLINTNEXTLINE: as above
        ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&storage)->sin6_addr, text,
                    sizeof text);
    } else {
        // NOLINTNEXTLINE: as above
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&storage)->sin_addr, text,
                    sizeof text);
    }
    peer = text;
    return client;
}

std::ptrdiff_t ReceiveSome(NativeSocket socket, char* bytes, std::size_t size) {
    const ssize_t got = ::recv(int(socket), bytes, size, 0);
    if (got >= 0) {
        return got;
    }
    return Busy() ? kSocketWouldBlock : kSocketFailed;
}

std::ptrdiff_t SendSome(NativeSocket socket, const char* bytes, std::size_t size) {
    // A peer gone raises no SIGPIPE: the send fails instead.
    const ssize_t sent = ::send(int(socket), bytes, size, MSG_NOSIGNAL);
    if (sent >= 0) {
        return sent;
    }
    return Busy() ? kSocketWouldBlock : kSocketFailed;
}

void ShutdownSending(NativeSocket socket) {
    ::shutdown(int(socket), SHUT_WR);
}

void CloseSocket(NativeSocket socket) {
    if (socket != kNoSocket) {
        ::close(int(socket));
    }
}

bool PollSockets(std::vector<CSocketPoll>& sockets, int timeoutMs) {
    std::vector<pollfd> waits(sockets.size());
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        waits[i].fd = int(sockets[i].m_socket);
        waits[i].events =
            short((sockets[i].m_read ? POLLIN : 0) | (sockets[i].m_write ? POLLOUT : 0));
    }
    const int ready = ::poll(waits.data(), nfds_t(waits.size()), timeoutMs);
    if (ready < 0) {
        return errno == EINTR;
    }
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        const short got = waits[i].revents;
        // A hang-up with data still to read shows as readable: the read finds the end.
        sockets[i].m_readable = (got & (POLLIN | POLLHUP)) != 0;
        sockets[i].m_writable = (got & POLLOUT) != 0;
        sockets[i].m_failed = (got & (POLLERR | POLLNVAL)) != 0;
    }
    return true;
}

CSocketWaker::CSocketWaker() {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_read = ends[0];
        m_write = ends[1];
    }
}

CSocketWaker::~CSocketWaker() {
    CloseSocket(m_read);
    CloseSocket(m_write);
}

void CSocketWaker::Wake() {
    const char byte = 1;
    // A full pipe is already awake.
    [[maybe_unused]] const ssize_t written = ::write(int(m_write), &byte, 1);
}

void CSocketWaker::Drain() {
    char bytes[64];
    while (::read(int(m_read), bytes, sizeof bytes) > 0) {
    }
}

} // namespace vantrel
