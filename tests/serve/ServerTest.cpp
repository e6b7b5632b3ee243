// The server over real connections on loopback: requests that come in pieces, ahead of
// their answers or never whole; clients that are silent, slow or do not read; streams and
// their bounds; a folder that nothing leads out of.

#include "serve/Server.h"

#include "serve/Folder.h"
#include "support/HttpClient.h"
#include "support/ScratchDirectory.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using test::CHttpAnswer;
using test::CHttpConnection;
using test::HttpFetch;
using Clock = std::chrono::steady_clock;

constexpr const char* kGet = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
constexpr const char* kStream = "GET /stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

class CServerTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_server) {
            m_server->Stop();
        }
    }

    // "/x" answers "x", "/stream" is a stream that starts with "hello".
    int Start(const CHttpServerOptions& options = {}) {
        CHttpSite site;
        site.Get("/x", [](const CHttpRequest&) { return CHttpResponse::Text(200, "x"); });
        site.Get("/stream", [](const CHttpRequest&) {
            CHttpResponse response = CHttpResponse::Bytes(200, "text/event-stream", "hello\n");
            response.m_stream = true;
            return response;
        });
        std::string error;
        m_server = CHttpServer::Start(options, std::move(site), error);
        EXPECT_TRUE(m_server) << error;
        return m_server ? m_server->Port() : 0;
    }

    static std::size_t Answers(const std::string& received) {
        std::size_t count = 0;
        for (std::size_t at = received.find("HTTP/1.1 "); at != std::string::npos;
             at = received.find("HTTP/1.1 ", at + 1)) {
            ++count;
        }
        return count;
    }

    std::unique_ptr<CHttpServer> m_server;
};

TEST_F(CServerTest, ReadsRequestsInPiecesAndInTurnOnAKeptConnection) {
    const int port = Start();
    CHttpConnection connection(port);
    ASSERT_TRUE(connection.Send("GET /x HT"));
    std::this_thread::sleep_for(50ms);
    // The rest, a GET with a body (read and dropped), and a third sent before any answer.
    ASSERT_TRUE(
        connection.Send("TP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                        "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nhello"
                        "GET /none HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    connection.ReadUntil(5s, [](const std::string& received) {
        return received.find("not found\n") != std::string::npos;
    });
    const std::string& received = connection.Received();
    EXPECT_EQ(Answers(received), 3u) << received;
    EXPECT_EQ(received.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << received;
    EXPECT_NE(received.find("HTTP/1.1 404 Not Found\r\n"), std::string::npos) << received;
    EXPECT_EQ(received.find("Connection: close"), std::string::npos) << "kept alive";
    EXPECT_FALSE(connection.Closed());

    // A request that asks for the close gets it, after its answer.
    ASSERT_TRUE(connection.Send("GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
    connection.ReadUntil(5s);
    EXPECT_TRUE(connection.Closed());
    EXPECT_EQ(Answers(connection.Received()), 4u);
}

TEST_F(CServerTest, RefusesWhatItWillNotReadAndCloses) {
    const int port = Start();
    struct CRow {
        std::string m_request;
        const char* m_status;
    };
    const CRow rows[] = {
        {std::string(kMaxHttpHeadBytes + 100, 'x'), "HTTP/1.1 431 "},
        {"GET /x HTTP/1.1\r\nContent-Length: 100000\r\n\r\n", "HTTP/1.1 413 "},
        {"GET /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 400 "},
        {"POST /x HTTP/1.1\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc", "HTTP/1.1 405 "},
    };
    for (const CRow& row : rows) {
        SCOPED_TRACE(row.m_request.substr(0, 40));
        CHttpConnection connection(port);
        connection.Send(row.m_request);
        connection.ReadUntil(5s);
        EXPECT_EQ(connection.Received().rfind(row.m_status, 0), 0u) << connection.Received();
        EXPECT_TRUE(connection.Closed());
    }
    // A client that sent its request and closed its side still gets the answer.
    CHttpConnection halfClosed(port);
    halfClosed.Send(kGet);
    halfClosed.ShutdownSending();
    halfClosed.ReadUntil(5s);
    EXPECT_TRUE(halfClosed.Closed());
    EXPECT_EQ(test::ParseHttpAnswer(halfClosed.Received()).m_body, "x\n");
}

// Clients that hold a connection without finishing a request lose it at the deadline,
// and nobody else waits for them meanwhile.
TEST_F(CServerTest, SilentAndSlowClientsAreCutOffAtTheDeadline) {
    CHttpServerOptions options;
    options.m_requestDeadline = 1500ms;
    options.m_keepAliveIdle = 500ms;
    const int port = Start(options);
    CHttpConnection silent(port);
    CHttpConnection slow(port);
    CHttpConnection kept(port);
    ASSERT_TRUE(kept.Send(kGet));
    kept.ReadUntil(5s, [](const std::string& received) {
        return received.find("\r\n\r\nx\n") != std::string::npos;
    });
    ASSERT_EQ(Answers(kept.Received()), 1u);

    const auto start = Clock::now();
    const std::string request = kGet;
    std::size_t sent = 0;
    // A byte a second, as long as the connection stays.
    while (!slow.Closed() && Clock::now() - start < 5s) {
        if (Clock::now() - start >= std::chrono::seconds(sent) && sent < request.size()) {
            slow.Send(request.substr(sent++, 1));
        }
        const auto asked = Clock::now();
        EXPECT_EQ(HttpFetch(port, "GET", "/x", {}, 2s).m_status, 200);
        EXPECT_LT(Clock::now() - asked, 1s) << "another client waited";
        slow.ReadUntil(100ms);
    }
    const auto slowLasted = Clock::now() - start;
    EXPECT_TRUE(slow.Closed());
    EXPECT_GE(slowLasted, 1400ms);
    EXPECT_LT(slowLasted, 3s) << "cut off at the deadline, not when it stopped";
    EXPECT_TRUE(slow.Received().empty());
    silent.ReadUntil(2s);
    EXPECT_TRUE(silent.Closed());
    EXPECT_TRUE(silent.Received().empty());
    kept.ReadUntil(2s);
    EXPECT_TRUE(kept.Closed()) << "a kept connection left idle";
    EXPECT_EQ(Answers(kept.Received()), 1u);
}

TEST_F(CServerTest, StreamsAreBoundedPerClientAddressAndInWhatWaitsUnread) {
    CHttpServerOptions options;
    options.m_maxStreamsPerClient = 2;
    options.m_maxStreamBacklog = 64 * 1024;
    const int port = Start(options);
    const auto hello = [](const std::string& received) {
        return received.find("hello\n") != std::string::npos;
    };
    CHttpConnection first(port);
    CHttpConnection second(port);
    CHttpConnection third(port);
    CHttpConnection other(port, "127.0.0.2");
    ASSERT_TRUE(other.IsOpen()) << "no second loopback address to test from";
    for (CHttpConnection* connection : {&first, &second, &third, &other}) {
        connection->Send(kStream);
        connection->ReadUntil(5s, hello);
    }
    EXPECT_EQ(test::ParseHttpAnswer(first.Received()).m_status, 200);
    EXPECT_EQ(test::ParseHttpAnswer(second.Received()).m_status, 200);
    EXPECT_EQ(test::ParseHttpAnswer(third.Received()).m_status, 503) << "a third from one address";
    EXPECT_EQ(test::ParseHttpAnswer(other.Received()).m_status, 200) << "another address";
    EXPECT_EQ(m_server->Streams(), 3u);

    // What is published reaches every stream.
    m_server->Publish("event: one\n\n");
    for (CHttpConnection* connection : {&first, &second, &other}) {
        connection->ReadUntil(5s, [](const std::string& received) {
            return received.find("event: one\n\n") != std::string::npos;
        });
        EXPECT_NE(connection->Received().find("hello\nevent: one\n\n"), std::string::npos);
    }

    // Streams whose clients stop reading are let go once the kernel's buffers and the
    // backlog are full; the server itself stays as quick as ever.
    const std::string piece(32 * 1024, 'p');
    for (int i = 0; i < 256 && m_server->Streams() > 0; ++i) {
        m_server->Publish(piece);
        std::this_thread::sleep_for(1ms);
    }
    const auto deadline = Clock::now() + 5s;
    while (m_server->Streams() > 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(m_server->Streams(), 0u);
    EXPECT_EQ(HttpFetch(port, "GET", "/x", {}, 2s).m_status, 200);
    CHttpConnection again(port);
    again.Send(kStream);
    again.ReadUntil(5s, hello);
    EXPECT_EQ(test::ParseHttpAnswer(again.Received()).m_status, 200)
        << "their places are free again";
}

TEST_F(CServerTest, StopSendsWhatWasPublishedThenEndsEveryStream) {
    const int port = Start();
    CHttpConnection reader(port);
    reader.Send(kStream);
    reader.ReadUntil(5s, [](const std::string& received) {
        return received.find("hello\n") != std::string::npos;
    });
    CHttpConnection waiting(port); // half a request: not answered, just closed
    waiting.Send("GET /x HTTP/1.1\r\n");
    std::this_thread::sleep_for(50ms);

    m_server->Publish("bye\n");
    const auto asked = Clock::now();
    m_server->Stop(1s);
    EXPECT_LT(Clock::now() - asked, 1500ms);
    reader.ReadUntil(2s);
    EXPECT_TRUE(reader.Closed());
    const std::string& received = reader.Received();
    EXPECT_EQ(received.substr(received.size() - 10), "hello\nbye\n") << received;
    waiting.ReadUntil(2s);
    EXPECT_TRUE(waiting.Closed());
    EXPECT_FALSE(CHttpConnection(port).IsOpen()) << "still listening";
    m_server->Publish("after the end\n");
}

// The folder's files over a real connection: nothing through a link or a ".." that leads
// out of it, and nothing but GET and HEAD.
TEST_F(CServerTest, AFolderServesNothingOutsideItself) {
    const std::filesystem::path parent = test::MakeScratchDirectory("vantrel-serve-", 8);
    const std::filesystem::path root = parent / "root";
    std::filesystem::create_directories(root);
    std::ofstream(root / "index.html") << "<!DOCTYPE html>\n";
    std::ofstream(parent / "secret.js") << "secret\n";
    std::filesystem::create_symlink(parent / "secret.js", root / "linked.js");
    std::filesystem::create_symlink("../secret.js", root / "relative.js");
    std::filesystem::create_symlink("index.html", root / "same.html");

    CHttpSite site;
    auto folder = std::make_shared<const CHttpFolder>(root);
    site.Otherwise([folder](const CHttpRequest& request) { return folder->Get(request); });
    std::string error;
    m_server = CHttpServer::Start({}, std::move(site), error);
    ASSERT_TRUE(m_server) << error;
    const int port = m_server->Port();
    struct CRow {
        const char* m_method;
        const char* m_target;
        int m_status;
    };
    const CRow rows[] = {
        {"GET", "/", 200},
        {"GET", "/same.html", 200},
        {"GET", "/linked.js", 404},
        {"GET", "/relative.js", 404},
        {"GET", "/../secret.js", 404},
        {"GET", "/%2e%2e/secret.js", 404},
        {"GET", "/..%2fsecret.js", 404},
        {"POST", "/", 405},
        {"PUT", "/index.html", 405},
    };
    for (const CRow& row : rows) {
        const CHttpAnswer answer = HttpFetch(port, row.m_method, row.m_target);
        EXPECT_EQ(answer.m_status, row.m_status) << row.m_method << ' ' << row.m_target;
        EXPECT_EQ(answer.m_body.find("secret"), std::string::npos);
    }
    EXPECT_EQ(HttpFetch(port, "POST", "/").Header("allow"), "GET, HEAD");
    m_server->Stop();
    std::filesystem::remove_all(parent);
}

} // namespace
} // namespace vantrel
