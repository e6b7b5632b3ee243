#pragma once
// A small HTTP client for the servers' tests, over plain POSIX sockets: one request per
// connection read to its end, and a raw connection for what a browser would never do
// (sending a byte at a time, holding a stream open, coming from another address).

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::test {

struct CHttpAnswer {
    int m_status = 0;                             // 0: no answer (refused, cut off or too slow)
    std::map<std::string, std::string> m_headers; // names in lower case
    std::string m_body;

    std::string Header(const std::string& lowerName) const {
        const auto found = m_headers.find(lowerName);
        return found == m_headers.end() ? std::string() : found->second;
    }
};

// Splits a whole response as read from its connection.
CHttpAnswer ParseHttpAnswer(const std::string& bytes);

class CHttpConnection {
public:
    // Connects to 127.0.0.1:port, from the loopback address `from` when given (Linux
    // reaches 127.0.0.1 from any of 127.0.0.0/8).
    explicit CHttpConnection(int port, const char* from = nullptr);
    ~CHttpConnection();
    CHttpConnection(const CHttpConnection&) = delete;
    CHttpConnection& operator=(const CHttpConnection&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // False once the connection failed.
    bool Send(const std::string& bytes);
    // Nothing more will be sent; the server may still answer.
    void ShutdownSending();
    // What arrived until `until` returns true for it, the server closed, or `timeout`
    // passed; Received() holds it all, and Closed() whether the server closed.
    void ReadUntil(std::chrono::milliseconds timeout,
                   bool (*until)(const std::string& received) = nullptr);
    const std::string& Received() const { return m_received; }
    bool Closed() const { return m_closed; }

private:
    int m_fd = -1;
    std::string m_received;
    bool m_closed = false;
};

// One request on a connection of its own, read until the server closes it (the request
// asks it to).
CHttpAnswer HttpFetch(int port, const std::string& method, const std::string& target,
                      const std::vector<std::pair<std::string, std::string>>& headers = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(10),
                      const char* from = nullptr);
inline CHttpAnswer HttpGet(int port, const std::string& target) {
    return HttpFetch(port, "GET", target);
}

} // namespace vantrel::test
