// Winsock must come before <windows.h>, which would otherwise bring the old winsock.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include "serve/Socket.h"

#include "platform/windows/WideText.h"

#include <algorithm>
#include <windows.h>

namespace vantrel {
namespace {

// One receive or send at most this much: they take an int.
constexpr std::size_t kChunkBytes = std::size_t(1) << 20;

// Where the system has no text for a code (Wine has none for Winsock's), the ones a
// server meets when it starts.
const char* WinsockReason(int code) {
    switch (code) {
    case WSAEADDRINUSE:
        return "the port is in use by another program";
    case WSAEADDRNOTAVAIL:
        return "the address is not one of this computer's";
    case WSAEACCES:
        return "access denied";
    case WSAENOBUFS:
        return "no buffer space available";
    default:
        return "Winsock error";
    }
}

std::string SystemMessage(int code) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length > 0 && text ? Utf8FromWide(text) : std::string();
    if (text) {
        ::LocalFree(text);
    }
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == '.' || message.back() == ' ')) {
        message.pop_back();
    }
    // The number too: it is what a search for the message finds.
    return (message.empty() ? WinsockReason(code) : message) + " (" + std::to_string(code) + ")";
}

SOCKET Native(NativeSocket socket) {
    return static_cast<SOCKET>(socket);
}

bool SetNonBlocking(SOCKET socket) {
    u_long on = 1;
    return ::ioctlsocket(socket, FIONBIO, &on) == 0;
}

} // namespace

CSocketLibrary::CSocketLibrary() {
    WSADATA data{};
    const int result = ::WSAStartup(MAKEWORD(2, 2), &data);
    if (result != 0) {
        m_error = SystemMessage(result);
    }
}

CSocketLibrary::~CSocketLibrary() {
    if (m_error.empty()) {
        ::WSACleanup();
    }
}

NativeSocket ListenOn(const std::string& host, std::uint16_t port, std::uint16_t& bound,
                      std::string& error) {
    sockaddr_storage storage{};
    int length = 0;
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
    // Not inherited by the browser started from here.
    const SOCKET listener =
        ::WSASocketW(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (listener == INVALID_SOCKET) {
        error = SystemMessage(::WSAGetLastError());
        return kNoSocket;
    }
    // No other program may take the port beside us (SO_REUSEADDR would let it).
    const BOOL exclusive = TRUE;
    // NOLINTNEXTLINE: setsockopt takes the option's bytes as char
    const auto* option = reinterpret_cast<const char*>(&exclusive);
    if (::setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, option, sizeof exclusive) != 0 ||
        (ipv6 &&
         ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, option, sizeof exclusive) != 0) ||
        ::bind(listener, generic, length) != 0 || ::listen(listener, SOMAXCONN) != 0 ||
        ::getsockname(listener, generic, &length) != 0 || !SetNonBlocking(listener)) {
        error = SystemMessage(::WSAGetLastError());
        ::closesocket(listener);
        return kNoSocket;
    }
    bound = ntohs(ipv6 ? v6->sin6_port : v4->sin_port);
    return static_cast<NativeSocket>(listener);
}

NativeSocket AcceptOn(NativeSocket listener, std::string& peer) {
    sockaddr_storage storage{};
    int length = sizeof storage;
    // NOLINTNEXTLINE: the socket calls take the generic address type
    auto* generic = reinterpret_cast<sockaddr*>(&storage);
    const SOCKET client = ::accept(Native(listener), generic, &length);
    if (client == INVALID_SOCKET) {
        return kNoSocket;
    }
    // Neither blocking nor inherited, whatever the listener passed on.
    ::SetHandleInformation(reinterpret_cast<HANDLE>(client), HANDLE_FLAG_INHERIT, 0);
    if (!SetNonBlocking(client)) {
        ::closesocket(client);
        return kNoSocket;
    }
    // Answers go out as they are written, not held for the client's acknowledgement of
    // the last one (which a client may delay by tens of milliseconds).
    const BOOL on = TRUE;
    // NOLINTNEXTLINE: setsockopt takes the option's bytes as char
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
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
    return static_cast<NativeSocket>(client);
}

std::ptrdiff_t ReceiveSome(NativeSocket socket, char* bytes, std::size_t size) {
    const int got = ::recv(Native(socket), bytes, int(std::min(size, kChunkBytes)), 0);
    if (got >= 0) {
        return got;
    }
    return ::WSAGetLastError() == WSAEWOULDBLOCK ? kSocketWouldBlock : kSocketFailed;
}

std::ptrdiff_t SendSome(NativeSocket socket, const char* bytes, std::size_t size) {
    const int sent = ::send(Native(socket), bytes, int(std::min(size, kChunkBytes)), 0);
    if (sent >= 0) {
        return sent;
    }
    return ::WSAGetLastError() == WSAEWOULDBLOCK ? kSocketWouldBlock : kSocketFailed;
}

void ShutdownSending(NativeSocket socket) {
    ::shutdown(Native(socket), SD_SEND);
}

void CloseSocket(NativeSocket socket) {
    if (socket != kNoSocket) {
        ::closesocket(Native(socket));
    }
}

bool PollSockets(std::vector<CSocketPoll>& sockets, int timeoutMs) {
    std::vector<WSAPOLLFD> waits(sockets.size());
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        waits[i].fd = Native(sockets[i].m_socket);
        waits[i].events =
            short((sockets[i].m_read ? POLLRDNORM : 0) | (sockets[i].m_write ? POLLWRNORM : 0));
    }
    if (::WSAPoll(waits.data(), ULONG(waits.size()), timeoutMs) == SOCKET_ERROR) {
        return false;
    }
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        const short got = waits[i].revents;
        sockets[i].m_readable = (got & (POLLRDNORM | POLLHUP)) != 0;
        sockets[i].m_writable = (got & POLLWRNORM) != 0;
        sockets[i].m_failed = (got & (POLLERR | POLLNVAL)) != 0;
    }
    return true;
}

// A datagram socket on loopback that sends to itself: WSAPoll waits on sockets only.
CSocketWaker::CSocketWaker() {
    const SOCKET socket =
        ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) {
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    // NOLINTNEXTLINE: the socket calls take the generic address type
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    if (::bind(socket, generic, length) != 0 || ::getsockname(socket, generic, &length) != 0 ||
        ::connect(socket, generic, length) != 0 || !SetNonBlocking(socket)) {
        ::closesocket(socket);
        return;
    }
    m_read = static_cast<NativeSocket>(socket);
    m_write = m_read;
}

CSocketWaker::~CSocketWaker() {
    CloseSocket(m_read);
}

void CSocketWaker::Wake() {
    const char byte = 1;
    // A full buffer is already awake.
    ::send(Native(m_write), &byte, 1, 0);
}

void CSocketWaker::Drain() {
    char bytes[64];
    while (::recv(Native(m_read), bytes, sizeof bytes, 0) > 0) {
    }
}

} // namespace vantrel
