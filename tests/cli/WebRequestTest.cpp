// What `vantrel web` answers to each request, without a socket: the page's files with
// their headers, and nothing outside the folder; and how it reads and sends, over fake
// socket calls. tests/cli/web-command.sh checks the server over a real connection.

#include "cli/WebRequest.h"

#include "support/ScratchDirectory.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vantrel {
namespace {

class WebRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_parent = test::MakeScratchDirectory("vantrel-web-", 8);
        m_root = m_parent / "page";
        std::filesystem::create_directories(m_root / "a");
        std::filesystem::create_directories(m_root / "folder.js");
        Write(m_root / "index.html", "<!DOCTYPE html><title>page</title>\n");
        Write(m_root / "vantrel-web.wasm", std::string("\0asm\1\0\0\0", 8));
        Write(m_root / ".hidden.js", "secret\n");
        Write(m_root / "notes.txt", "notes\n");
        Write(m_root / "a" / "b.js", "nested\n");
        Write(m_parent / "x.js", "outside\n");
    }
    void TearDown() override { std::filesystem::remove_all(m_parent); }

    static void Write(const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::filesystem::path m_parent;
    std::filesystem::path m_root;
};

struct CAnswer {
    std::string m_head;
    std::string m_body;
};

CAnswer Split(const std::string& response) {
    const std::size_t end = response.find("\r\n\r\n");
    if (end == std::string::npos) {
        return {response, ""};
    }
    return {response.substr(0, end + 2), response.substr(end + 4)};
}

TEST_F(WebRequestTest, ServesOnlyThePagesOwnFiles) {
    struct CRow {
        const char* m_request; // the request line
        const char* m_status;
        const char* m_type; // nullptr: not checked
        std::string m_body;
    };
    const std::string index = "<!DOCTYPE html><title>page</title>\n";
    const CRow rows[] = {
        {"GET / HTTP/1.1", "200 OK", "text/html; charset=utf-8", index},
        {"GET /index.html?v=2#top HTTP/1.1", "200 OK", "text/html; charset=utf-8", index},
        {"GET /?x=/../x.js HTTP/1.1", "200 OK", "text/html; charset=utf-8", index},
        {"GET /vantrel-web.wasm HTTP/1.1", "200 OK", "application/wasm",
         std::string("\0asm\1\0\0\0", 8)},
        {"HEAD / HTTP/1.1", "200 OK", "text/html; charset=utf-8", ""},
        {"GET /../x.js HTTP/1.1", "404 Not Found", nullptr, "not found\n"},
        {"GET /%2e%2e/x.js HTTP/1.1", "404 Not Found", nullptr, "not found\n"},
        {"GET /.hidden.js HTTP/1.1", "404 Not Found", nullptr, "not found\n"},
        {"GET /a/b.js HTTP/1.1", "404 Not Found", nullptr, "not found\n"},
        {"GET /notes.txt HTTP/1.1", "404 Not Found", nullptr, "not found\n"},
        {"GET /missing.js HTTP/1.1", "404 Not Found", nullptr, "not found\n"},
        {"GET /folder.js HTTP/1.1", "404 Not Found", nullptr, "not found\n"},
        {"GET x.js HTTP/1.1", "404 Not Found", nullptr, "not found\n"},
        {"HEAD /missing.js HTTP/1.1", "404 Not Found", nullptr, ""},
        {"POST / HTTP/1.1", "405 Method Not Allowed", nullptr, "GET or HEAD only\n"},
        {"get / HTTP/1.1", "405 Method Not Allowed", nullptr, "GET or HEAD only\n"},
        {"", "405 Method Not Allowed", nullptr, "GET or HEAD only\n"},
    };
    for (const CRow& row : rows) {
        SCOPED_TRACE(row.m_request);
        const CAnswer answer = Split(
            AnswerWebRequest(std::string(row.m_request) + "\r\nHost: 127.0.0.1\r\n\r\n", m_root));
        EXPECT_EQ(answer.m_head.rfind(std::string("HTTP/1.1 ") + row.m_status + "\r\n", 0), 0U)
            << answer.m_head;
        if (row.m_type) {
            EXPECT_NE(answer.m_head.find(std::string("\r\nContent-Type: ") + row.m_type + "\r\n"),
                      std::string::npos)
                << answer.m_head;
        }
        EXPECT_EQ(answer.m_body, row.m_body);
        // Every answer, refusals too, carries the page's policy and closes.
        for (const char* header :
             {"\r\nContent-Security-Policy: default-src 'none'; script-src 'self' "
              "'wasm-unsafe-eval';",
              "frame-ancestors 'none'\r\n", "\r\nPermissions-Policy: hid=(self)\r\n",
              "\r\nX-Content-Type-Options: nosniff\r\n", "\r\nConnection: close\r\n"}) {
            EXPECT_NE(answer.m_head.find(header), std::string::npos) << header;
        }
    }
}

TEST_F(WebRequestTest, HeadGivesTheLengthOfTheBodyItLeavesOut) {
    const std::string get = AnswerWebRequest("GET /vantrel-web.wasm HTTP/1.1\r\n\r\n", m_root);
    const std::string head = AnswerWebRequest("HEAD /vantrel-web.wasm HTTP/1.1\r\n\r\n", m_root);
    EXPECT_NE(head.find("\r\nContent-Length: 8\r\n"), std::string::npos) << head;
    EXPECT_EQ(get, head + std::string("\0asm\1\0\0\0", 8));
}

// A FIFO with a page's name would block the server for good if it were opened.
TEST_F(WebRequestTest, AFifoIsNotFoundInsteadOfBlocking) {
    const std::filesystem::path fifo = m_root / "pipe.js";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::future<std::string> answer = std::async(std::launch::async, [&] {
        return AnswerWebRequest("GET /pipe.js HTTP/1.1\r\n\r\n", m_root);
    });
    if (answer.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        // A writer that leaves at once ends the blocked read, so the test ends too.
        ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
        FAIL() << "opened the FIFO";
    }
    EXPECT_EQ(answer.get().rfind("HTTP/1.1 404", 0), 0U);
}

// A receiver handing out `pieces` one per call, then the end of the connection.
class CPiecesReceiver {
public:
    explicit CPiecesReceiver(std::vector<std::string> pieces) : m_pieces(std::move(pieces)) {}
    std::ptrdiff_t operator()(char* bytes, std::size_t size) {
        ++m_calls;
        if (m_next == m_pieces.size()) {
            return 0;
        }
        const std::string& piece = m_pieces[m_next++];
        EXPECT_LE(piece.size(), size);
        std::copy(piece.begin(), piece.end(), bytes);
        return std::ptrdiff_t(piece.size());
    }
    int m_calls = 0;

private:
    std::vector<std::string> m_pieces;
    std::size_t m_next = 0;
};

TEST(WebExchangeTest, ReceivesAHeadInPiecesAndNothingOfAnUnfinishedOne) {
    const WebDeadline later = std::chrono::steady_clock::now() + std::chrono::hours(1);
    // Stops at the head's end: what follows is not waited for.
    CPiecesReceiver whole({"GET / HT", "TP/1.1\r\n", "\r\n", "more"});
    EXPECT_EQ(ReceiveWebRequest(std::ref(whole), later), "GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(whole.m_calls, 3);

    CPiecesReceiver cut({"GET / HTTP/1.1\r\n"});
    EXPECT_EQ(ReceiveWebRequest(std::ref(cut), later), "");

    // A head that never ends is read only up to the limit.
    CPiecesReceiver endless(std::vector<std::string>(100, std::string(1000, 'x')));
    const std::string longest = ReceiveWebRequest(std::ref(endless), later);
    EXPECT_GE(longest.size(), kMaxWebRequestBytes);
    EXPECT_LT(longest.size(), kMaxWebRequestBytes + 1000);

    // A browser sending too slowly is dropped at the deadline.
    CPiecesReceiver slow({"GET / HTTP/1.1\r\n\r\n"});
    EXPECT_EQ(ReceiveWebRequest(std::ref(slow), std::chrono::steady_clock::now()), "");
    EXPECT_EQ(slow.m_calls, 0);
}

TEST(WebExchangeTest, SendsEverythingInPiecesUnlessTheConnectionFails) {
    const WebDeadline later = std::chrono::steady_clock::now() + std::chrono::hours(1);
    std::string received;
    const auto threeAtATime = [&](const char* bytes, std::size_t size) {
        received.append(bytes, std::min<std::size_t>(size, 3));
        return std::ptrdiff_t(std::min<std::size_t>(size, 3));
    };
    EXPECT_TRUE(SendWebResponse("HTTP/1.1 200 OK\r\n\r\nbody", threeAtATime, later));
    EXPECT_EQ(received, "HTTP/1.1 200 OK\r\n\r\nbody");

    int calls = 0;
    const auto failing = [&](const char*, std::size_t) {
        ++calls;
        return std::ptrdiff_t(-1);
    };
    EXPECT_FALSE(SendWebResponse("body", failing, later));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(SendWebResponse("body", failing, std::chrono::steady_clock::now()));
    EXPECT_EQ(calls, 1);
}

TEST(WebRequestCompleteTest, WaitsForTheEndOfTheHeadOrTheLimit) {
    EXPECT_FALSE(WebRequestComplete(""));
    EXPECT_FALSE(WebRequestComplete("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    EXPECT_TRUE(WebRequestComplete("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_FALSE(WebRequestComplete(std::string(kMaxWebRequestBytes - 1, 'x')));
    EXPECT_TRUE(WebRequestComplete(std::string(kMaxWebRequestBytes, 'x')));
}

} // namespace
} // namespace vantrel
