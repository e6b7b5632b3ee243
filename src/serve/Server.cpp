#include "serve/Server.h"

#include "serve/Address.h"
#include "serve/Socket.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// After the last byte of an answer that closes, how long the client's own closing is
// waited for (what it still sends is read and dropped, so that the close loses nothing).
constexpr auto kLinger = 2s;
// What one connection may read at one turn of the loop, so that a fast sender does not
// starve the others.
constexpr std::size_t kReadTurnBytes = std::size_t(64) * 1024;
// Requests sent ahead of their answers are held up to this much; beyond, the connection
// is read no further until its answers have gone.
constexpr std::size_t kMaxPendingBytes = kMaxHttpHeadBytes + kMaxHttpBodyBytes;
// A body up to this size is copied behind its head rather than sent on its own.
constexpr std::size_t kJoinedBodyBytes = std::size_t(16) * 1024;
// Connections taken at one turn of the loop.
constexpr int kAcceptTurn = 64;
// How long the listener rests after it was ready but gave no connection.
constexpr auto kAcceptPause = 100ms;
constexpr Clock::time_point kNever = Clock::time_point::max();

enum class EState : std::uint8_t {
    Reading,   // waiting for (the rest of) a request
    Writing,   // sending an answer
    Streaming, // sending what is published, until it ends
    Draining,  // sent all, waiting for the client to close
};

struct CConnection {
    NativeSocket m_socket = kNoSocket;
    std::string m_peer;
    EState m_state = EState::Reading;
    std::string m_in;
    bool m_haveHead = false;
    CHttpRequest m_request;
    std::size_t m_bodyLeft = 0;
    bool m_answered = false; // an answer went out on it, and it was kept
    std::deque<HttpBody> m_out;
    std::size_t m_outOffset = 0; // into m_out.front()
    std::size_t m_outBytes = 0;  // not yet sent, in all
    bool m_closeAfter = true;
    bool m_streamEnds = false; // the stream ends once m_out is sent
    bool m_counted = false;    // counted among the streams
    Clock::time_point m_deadline = kNever;
    Clock::time_point m_idleUntil = kNever;
    bool m_peerClosed = false; // the client sends no more
    bool m_dead = false;
};

bool AsksToClose(const CHttpRequest& request) {
    std::string wants = request.Header("connection");
    std::transform(wants.begin(), wants.end(), wants.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return wants == "close";
}

} // namespace

struct CHttpServer::CImpl {
    CImpl(const CHttpServerOptions& options, CHttpSite site)
        : m_options(options), m_site(std::move(site)) {}
    ~CImpl() { CloseSocket(m_listener); }
    CImpl(const CImpl&) = delete;
    CImpl& operator=(const CImpl&) = delete;

    void Run();
    void TakeHandedOver(Clock::time_point now);
    void Accept(Clock::time_point now);
    void Read(CConnection& connection, Clock::time_point now);
    void Process(CConnection& connection, Clock::time_point now);
    void Answer(CConnection& connection, CHttpReply reply, Clock::time_point now);
    void Flush(CConnection& connection, Clock::time_point now);
    void Queue(CConnection& connection, HttpBody bytes);
    void Expire(CConnection& connection, Clock::time_point now);
    Clock::time_point NextDeadline(const CConnection& connection) const;
    void Close(CConnection& connection);

    const CHttpServerOptions m_options;
    const CHttpSite m_site;
    CSocketLibrary m_library;
    CSocketWaker m_waker;
    NativeSocket m_listener = kNoSocket;
    std::uint16_t m_port = 0;
    std::string m_url;
    std::thread m_thread;

    // Handed over from other threads.
    std::mutex m_mutex;
    std::vector<HttpBody> m_published;
    bool m_stopAsked = false;
    bool m_ended = false;
    std::chrono::milliseconds m_grace{0};
    std::atomic<std::size_t> m_streams{0};

    // The loop's own.
    std::vector<std::unique_ptr<CConnection>> m_connections;
    std::map<std::string, std::size_t> m_streamsByPeer;
    bool m_stopping = false;
    Clock::time_point m_stopAt = kNever;
    Clock::time_point m_acceptAgain; // the listener is left alone until then
};

void CHttpServer::CImpl::Run() {
    std::vector<CSocketPoll> polls;
    for (;;) {
        Clock::time_point now = Clock::now();
        TakeHandedOver(now);
        if (m_stopping) {
            const bool busy =
                std::any_of(m_connections.begin(), m_connections.end(), [](const auto& c) {
                    return c->m_state == EState::Writing || c->m_state == EState::Streaming;
                });
            if (!busy || now >= m_stopAt) {
                break;
            }
        }

        polls.clear();
        polls.push_back({m_waker.Socket(), true, false});
        const bool accepting = m_listener != kNoSocket && now >= m_acceptAgain;
        if (accepting) {
            polls.push_back({m_listener, true, false});
        }
        const std::size_t first = polls.size();
        Clock::time_point wake = m_stopAt;
        if (m_listener != kNoSocket && !accepting) {
            wake = m_acceptAgain;
        }
        for (const auto& connection : m_connections) {
            const EState state = connection->m_state;
            // A connection whose requests run ahead is read no further until it catches up;
            // one whose client has closed its side has nothing more to read.
            const bool holds = state == EState::Reading || state == EState::Writing;
            const bool read =
                !connection->m_peerClosed && (!holds || connection->m_in.size() < kMaxPendingBytes);
            const bool write = connection->m_outBytes > 0;
            polls.push_back({connection->m_socket, read, write});
            wake = std::min(wake, NextDeadline(*connection));
        }
        int timeoutMs = -1;
        if (wake != kNever) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
            timeoutMs = int(std::clamp<long long>(left, 0, 60000));
        }
        if (!PollSockets(polls, timeoutMs)) {
            // Not the sockets' fault: wait a little rather than spin, and try again.
            std::this_thread::sleep_for(10ms);
            continue;
        }
        now = Clock::now();
        if (polls[0].m_readable) {
            m_waker.Drain();
        }
        if (accepting && polls[1].m_readable) {
            Accept(now);
        }
        // Those accepted just now were not polled; they are read at the next turn.
        for (std::size_t i = first; i < polls.size(); ++i) {
            CConnection& connection = *m_connections[i - first];
            if (polls[i].m_failed) {
                connection.m_dead = true;
                continue;
            }
            if (polls[i].m_writable && !connection.m_dead) {
                Flush(connection, now);
            }
            if (polls[i].m_readable && !connection.m_dead) {
                Read(connection, now);
            }
        }
        for (const auto& connection : m_connections) {
            Expire(*connection, now);
        }
        const auto dead =
            std::remove_if(m_connections.begin(), m_connections.end(), [this](const auto& c) {
                if (c->m_dead) {
                    Close(*c);
                }
                return c->m_dead;
            });
        m_connections.erase(dead, m_connections.end());
    }
    for (const auto& connection : m_connections) {
        Close(*connection);
    }
    m_connections.clear();
    const std::lock_guard lock(m_mutex);
    m_ended = true;
    m_published.clear();
}

void CHttpServer::CImpl::TakeHandedOver(Clock::time_point now) {
    std::vector<HttpBody> published;
    bool stop = false;
    {
        const std::lock_guard lock(m_mutex);
        published.swap(m_published);
        stop = m_stopAsked;
    }
    for (const auto& connection : m_connections) {
        if (connection->m_state != EState::Streaming || connection->m_streamEnds ||
            published.empty()) {
            continue;
        }
        for (const HttpBody& bytes : published) {
            Queue(*connection, bytes);
        }
        if (!connection->m_dead) {
            Flush(*connection, now);
        }
    }
    if (stop && !m_stopping) {
        m_stopping = true;
        m_stopAt = now + m_grace;
        CloseSocket(m_listener);
        m_listener = kNoSocket;
        for (const auto& connection : m_connections) {
            if (connection->m_state == EState::Streaming && !connection->m_dead) {
                connection->m_streamEnds = true;
                Flush(*connection, now);
            } else if (connection->m_state == EState::Reading) {
                connection->m_dead = true;
            }
        }
    }
}

void CHttpServer::CImpl::Accept(Clock::time_point now) {
    for (int i = 0; i < kAcceptTurn; ++i) {
        std::string peer;
        const NativeSocket socket = AcceptOn(m_listener, peer);
        if (socket == kNoSocket) {
            // Ready yet nothing taken: the process may be out of descriptors, which would
            // keep the listener ready and the loop spinning. It waits a little instead.
            if (i == 0) {
                m_acceptAgain = now + kAcceptPause;
            }
            return;
        }
        if (m_connections.size() >= m_options.m_maxConnections) {
            CloseSocket(socket);
            continue;
        }
        auto connection = std::make_unique<CConnection>();
        connection->m_socket = socket;
        connection->m_peer = std::move(peer);
        connection->m_deadline = now + m_options.m_requestDeadline;
        m_connections.push_back(std::move(connection));
    }
}

void CHttpServer::CImpl::Read(CConnection& connection, Clock::time_point now) {
    const bool holds =
        connection.m_state == EState::Reading || connection.m_state == EState::Writing;
    char buffer[16384];
    std::size_t turn = 0;
    while (turn < kReadTurnBytes) {
        const std::ptrdiff_t got = ReceiveSome(connection.m_socket, buffer, sizeof buffer);
        if (got == kSocketWouldBlock) {
            break;
        }
        if (got < 0 || (got == kSocketEnded && !holds)) {
            connection.m_dead = true;
            return;
        }
        if (got == kSocketEnded) {
            // The client has sent all it will: what it asked for is still answered.
            connection.m_peerClosed = true;
            break;
        }
        turn += std::size_t(got);
        // What a stream's client sends, or one that was answered last, is dropped.
        if (holds) {
            connection.m_in.append(buffer, std::size_t(got));
            if (connection.m_in.size() >= kMaxPendingBytes) {
                break;
            }
        }
    }
    if (connection.m_state == EState::Reading) {
        Process(connection, now);
    }
}

void CHttpServer::CImpl::Process(CConnection& connection, Clock::time_point now) {
    while (connection.m_state == EState::Reading && !connection.m_dead) {
        if (!connection.m_haveHead) {
            bool tooLarge = false;
            const std::size_t length = FindHttpHead(connection.m_in, tooLarge);
            if (tooLarge) {
                Answer(connection,
                       m_site.Refuse(CHttpRequest(), 431, "the request's head is too long"), now);
                return;
            }
            if (length == 0) {
                // A client that closed without a whole request gets no answer.
                connection.m_dead = connection.m_peerClosed;
                return;
            }
            connection.m_request =
                ParseHttpHead(std::string_view(connection.m_in).substr(0, length));
            connection.m_request.m_peer = connection.m_peer;
            connection.m_in.erase(0, length);
            if (connection.m_request.m_bodyBytes > kMaxHttpBodyBytes) {
                Answer(connection,
                       m_site.Refuse(connection.m_request, 413, "nothing here takes a body"), now);
                return;
            }
            connection.m_bodyLeft =
                connection.m_request.m_badBody ? 0 : connection.m_request.m_bodyBytes;
            connection.m_haveHead = true;
        }
        // Nothing served takes a body: it is read to keep the connection in step, and dropped.
        const std::size_t take = std::min(connection.m_bodyLeft, connection.m_in.size());
        connection.m_in.erase(0, take);
        connection.m_bodyLeft -= take;
        if (connection.m_bodyLeft > 0) {
            connection.m_dead = connection.m_peerClosed;
            return;
        }
        connection.m_haveHead = false;
        const CHttpRequest& request = connection.m_request;
        const bool close = !m_options.m_keepAlive || m_stopping || connection.m_peerClosed ||
                           request.m_http10 || AsksToClose(request);
        CHttpReply reply = m_site.Reply(request, !close);
        if (reply.m_stream) {
            std::size_t& mine = m_streamsByPeer[connection.m_peer];
            if (mine >= m_options.m_maxStreamsPerClient ||
                m_streams.load() >= m_options.m_maxStreams) {
                reply = m_site.Refuse(request, 503, m_options.m_tooManyStreams);
            } else {
                ++mine;
                ++m_streams;
                connection.m_counted = true;
            }
        }
        Answer(connection, std::move(reply), now);
    }
}

void CHttpServer::CImpl::Answer(CConnection& connection, CHttpReply reply, Clock::time_point now) {
    connection.m_state = reply.m_stream ? EState::Streaming : EState::Writing;
    connection.m_closeAfter = reply.m_close;
    connection.m_deadline = reply.m_stream ? kNever : now + m_options.m_sendDeadline;
    // A small body goes out in one piece with its head: one send, one segment.
    if (reply.m_body && reply.m_body->size() <= kJoinedBodyBytes) {
        reply.m_head += *reply.m_body;
        reply.m_body.reset();
    }
    Queue(connection, std::make_shared<const std::string>(std::move(reply.m_head)));
    if (reply.m_body && !reply.m_body->empty()) {
        Queue(connection, std::move(reply.m_body));
    }
    Flush(connection, now);
}

void CHttpServer::CImpl::Queue(CConnection& connection, HttpBody bytes) {
    // A stream's client that reads too slowly is let go rather than buffered for.
    if (connection.m_state == EState::Streaming &&
        connection.m_outBytes + bytes->size() > m_options.m_maxStreamBacklog) {
        connection.m_dead = true;
        return;
    }
    connection.m_outBytes += bytes->size();
    connection.m_out.push_back(std::move(bytes));
}

void CHttpServer::CImpl::Flush(CConnection& connection, Clock::time_point now) {
    while (!connection.m_out.empty()) {
        const std::string& piece = *connection.m_out.front();
        const std::ptrdiff_t sent =
            SendSome(connection.m_socket, piece.data() + connection.m_outOffset,
                     piece.size() - connection.m_outOffset);
        if (sent == kSocketWouldBlock) {
            return;
        }
        if (sent < 0) {
            connection.m_dead = true;
            return;
        }
        connection.m_outOffset += std::size_t(sent);
        connection.m_outBytes -= std::size_t(sent);
        if (connection.m_outOffset == piece.size()) {
            connection.m_out.pop_front();
            connection.m_outOffset = 0;
        }
    }
    const bool finished = connection.m_state == EState::Writing ||
                          (connection.m_state == EState::Streaming && connection.m_streamEnds);
    if (!finished) {
        return;
    }
    if (connection.m_closeAfter) {
        ShutdownSending(connection.m_socket);
        // Closed on both sides: nothing to wait for.
        connection.m_dead = connection.m_peerClosed;
        connection.m_state = EState::Draining;
        connection.m_in.clear();
        connection.m_deadline = now + kLinger;
        return;
    }
    if (connection.m_peerClosed && connection.m_in.empty()) {
        connection.m_dead = true;
        return;
    }
    connection.m_state = EState::Reading;
    connection.m_answered = true;
    connection.m_deadline = now + m_options.m_requestDeadline;
    connection.m_idleUntil = now + m_options.m_keepAliveIdle;
    // Requests that came ahead of this answer.
    if (!connection.m_in.empty()) {
        Process(connection, now);
    }
}

Clock::time_point CHttpServer::CImpl::NextDeadline(const CConnection& connection) const {
    if (connection.m_state == EState::Reading && connection.m_answered && connection.m_in.empty() &&
        !connection.m_haveHead) {
        return std::min(connection.m_deadline, connection.m_idleUntil);
    }
    return connection.m_deadline;
}

void CHttpServer::CImpl::Expire(CConnection& connection, Clock::time_point now) {
    if (!connection.m_dead && now >= NextDeadline(connection)) {
        connection.m_dead = true;
    }
}

void CHttpServer::CImpl::Close(CConnection& connection) {
    if (connection.m_counted) {
        const auto mine = m_streamsByPeer.find(connection.m_peer);
        if (mine != m_streamsByPeer.end() && --mine->second == 0) {
            m_streamsByPeer.erase(mine);
        }
        --m_streams;
        connection.m_counted = false;
    }
    CloseSocket(connection.m_socket);
    connection.m_socket = kNoSocket;
}

CHttpServer::CHttpServer(std::unique_ptr<CImpl> impl) : m_impl(std::move(impl)) {}

CHttpServer::~CHttpServer() {
    Stop();
}

std::unique_ptr<CHttpServer> CHttpServer::Start(const CHttpServerOptions& options, CHttpSite site,
                                                std::string& error) {
    auto impl = std::make_unique<CImpl>(options, std::move(site));
    if (!impl->m_library.Error().empty()) {
        error = impl->m_library.Error();
        return nullptr;
    }
    if (!impl->m_waker.IsValid()) {
        error = "no socket to wake the server with";
        return nullptr;
    }
    impl->m_listener = ListenOn(options.m_host, options.m_port, impl->m_port, error);
    if (impl->m_listener == kNoSocket) {
        return nullptr;
    }
    impl->m_url = "http://" + HostAndPort(options.m_host, impl->m_port) + "/";
    CImpl* const raw = impl.get();
    impl->m_thread = std::thread([raw] { raw->Run(); });
    return std::unique_ptr<CHttpServer>(new CHttpServer(std::move(impl)));
}

std::uint16_t CHttpServer::Port() const {
    return m_impl->m_port;
}

const std::string& CHttpServer::Url() const {
    return m_impl->m_url;
}

void CHttpServer::Publish(std::string bytes) {
    {
        const std::lock_guard lock(m_impl->m_mutex);
        if (m_impl->m_ended || m_impl->m_stopAsked) {
            return;
        }
        m_impl->m_published.push_back(std::make_shared<const std::string>(std::move(bytes)));
    }
    m_impl->m_waker.Wake();
}

std::size_t CHttpServer::Streams() const {
    return m_impl->m_streams.load();
}

void CHttpServer::Stop(std::chrono::milliseconds grace) {
    if (!m_impl || !m_impl->m_thread.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(m_impl->m_mutex);
        m_impl->m_stopAsked = true;
        m_impl->m_grace = grace;
    }
    m_impl->m_waker.Wake();
    m_impl->m_thread.join();
}

} // namespace vantrel
