#pragma once
// An HTTP/1.1 server on one thread of its own: one loop that polls every connection, all
// non-blocking, so that a client that is silent, slow to send or slow to read never holds
// up another. Each request has a deadline for its head and body, each answer one for
// being read; event streams are bounded in number, in all and per client address, and in
// what may wait unread for each. What is answered is the CHttpSite's.

#include "serve/Site.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vantrel {

struct CHttpServerOptions {
    std::string m_host = "127.0.0.1"; // numeric IPv4, or IPv6 without brackets
    std::uint16_t m_port = 0;         // 0: a free port the system picks
    // Keeps a connection for the client's next request; otherwise each answer closes it.
    bool m_keepAlive = true;
    // A request's head and body must have arrived by then, counted from the connection (or
    // the end of the answer before it): a client sending a byte a second is cut off.
    std::chrono::milliseconds m_requestDeadline{10000};
    // How long a kept connection may wait, silent, for its next request.
    std::chrono::milliseconds m_keepAliveIdle{5000};
    // An answer (but a stream) must have been read by then.
    std::chrono::milliseconds m_sendDeadline{30000};
    // Connections beyond this are closed as they come; the deadlines free the others.
    std::size_t m_maxConnections = 512;
    std::size_t m_maxStreams = 64;
    // A client address with this many streams open gets 503 for another.
    std::size_t m_maxStreamsPerClient = 12;
    // A stream with this much published and still unread is closed.
    std::size_t m_maxStreamBacklog = std::size_t(256) * 1024;
    std::string m_tooManyStreams = "too many streams are open from this address; close one";
};

class CHttpServer {
public:
    ~CHttpServer();
    CHttpServer(const CHttpServer&) = delete;
    CHttpServer& operator=(const CHttpServer&) = delete;

    // Listens and serves `site` until Stop. Null with the system's reason when it cannot
    // listen (the address taken, or not this computer's).
    static std::unique_ptr<CHttpServer> Start(const CHttpServerOptions& options, CHttpSite site,
                                              std::string& error);

    std::uint16_t Port() const;
    // "http://127.0.0.1:8080/", "http://[::1]:8080/", with the port the system gave.
    const std::string& Url() const;

    // Sends `bytes` on every open stream, after what each was sent before. Any thread.
    void Publish(std::string bytes);
    // The streams open now. Any thread.
    std::size_t Streams() const;

    // Stops taking connections, ends every stream once what was published before has
    // gone out, gives answers and streams up to `grace` to be read, then closes every
    // connection and waits for the thread. Called again, it does nothing.
    void Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(0));

private:
    struct CImpl;
    explicit CHttpServer(std::unique_ptr<CImpl> impl);

    std::unique_ptr<CImpl> m_impl;
};

} // namespace vantrel
