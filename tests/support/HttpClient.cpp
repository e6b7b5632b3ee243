#include "support/HttpClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel::test {

CHttpAnswer ParseHttpAnswer(const std::string& bytes) {
    CHttpAnswer answer;
    const std::size_t end = bytes.find("\r\n\r\n");
    if (end == std::string::npos || bytes.rfind("HTTP/1.1 ", 0) != 0) {
        return answer;
    }
    answer.m_status = std::stoi(bytes.substr(9, 3));
    std::size_t line = bytes.find("\r\n") + 2;
    while (line < end) {
        const std::size_t lineEnd = bytes.find("\r\n", line);
        const std::string field = bytes.substr(line, lineEnd - line);
        const std::size_t colon = field.find(':');
        if (colon != std::string::npos) {
            std::string name = field.substr(0, colon);
            for (char& c : name) {
                c = char(std::tolower(static_cast<unsigned char>(c)));
            }
            const std::size_t value = field.find_first_not_of(' ', colon + 1);
            answer.m_headers[name] = value == std::string::npos ? "" : field.substr(value);
        }
        line = lineEnd + 2;
    }
    answer.m_body = bytes.substr(end + 4);
    return answer;
}

CHttpConnection::CHttpConnection(int port, const char* from) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // NOLINTNEXTLINE: the socket calls take the generic address type
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    if (from != nullptr) {
        ::inet_pton(AF_INET, from, &address.sin_addr);
        if (::bind(m_fd, generic, sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
    }
    address.sin_port = htons(std::uint16_t(port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (m_fd >= 0 && ::connect(m_fd, generic, sizeof address) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

CHttpConnection::~CHttpConnection() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool CHttpConnection::Send(const std::string& bytes) {
    std::size_t sent = 0;
    while (m_fd >= 0 && sent < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += std::size_t(n);
    }
    return m_fd >= 0;
}

void CHttpConnection::ShutdownSending() {
    ::shutdown(m_fd, SHUT_WR);
}

void CHttpConnection::ReadUntil(std::chrono::milliseconds timeout,
                                bool (*until)(const std::string& received)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_fd >= 0 && !m_closed && !(until && until(m_received))) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return;
        }
        pollfd wait{m_fd, POLLIN, 0};
        if (::poll(&wait, 1, int(left.count())) <= 0) {
            continue;
        }
        char buffer[65536];
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            m_closed = true;
            return;
        }
        m_received.append(buffer, std::size_t(got));
    }
}

CHttpAnswer HttpFetch(int port, const std::string& method, const std::string& target,
                      const std::vector<std::pair<std::string, std::string>>& headers,
                      std::chrono::milliseconds timeout, const char* from) {
    CHttpConnection connection(port, from);
    std::string request = method + " " + target + " HTTP/1.1\r\n";
    bool host = false;
    for (const auto& [name, value] : headers) {
        request += name + ": " + value + "\r\n";
        host = host || name == "Host";
    }
    if (!host) {
        request += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    }
    request += "Connection: close\r\n\r\n";
    if (!connection.Send(request)) {
        return {};
    }
    connection.ReadUntil(timeout);
    if (!connection.Closed()) {
        return {};
    }
    return ParseHttpAnswer(connection.Received());
}

} // namespace vantrel::test
