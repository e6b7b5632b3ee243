// What `vantrel web` answers to each request, without a socket: the page's files with
// their headers, and nothing outside the folder. tests/cli/web-command.sh checks the
// server over a real connection, tests/serve the server itself.

#include "serve/WebPageSite.h"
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
        std::filesystem::create_symlink("../x.js", m_root / "out.js");
        std::filesystem::create_symlink("a/b.js", m_root / "in.js");
        std::filesystem::create_symlink(m_parent, m_root / "up.js");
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
        // A link is followed only as long as it stays inside the folder.
        {"GET /out.js HTTP/1.1", "404 Not Found", nullptr, "not found\n"},
        {"GET /up.js HTTP/1.1", "404 Not Found", nullptr, "not found\n"},
        {"GET /in.js HTTP/1.1", "200 OK", "text/javascript; charset=utf-8", "nested\n"},
        {"GET x.js HTTP/1.1", "404 Not Found", nullptr, "not found\n"},
        {"HEAD /missing.js HTTP/1.1", "404 Not Found", nullptr, ""},
        {"POST / HTTP/1.1", "405 Method Not Allowed", nullptr, "GET or HEAD only\n"},
        {"get / HTTP/1.1", "405 Method Not Allowed", nullptr, "GET or HEAD only\n"},
        {"", "405 Method Not Allowed", nullptr, "GET or HEAD only\n"},
    };
    const CHttpSite site = WebPageSite(m_root);
    for (const CRow& row : rows) {
        SCOPED_TRACE(row.m_request);
        const CAnswer answer =
            Split(site.ReplyBytes(std::string(row.m_request) + "\r\nHost: 127.0.0.1\r\n\r\n"));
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
    const CHttpSite site = WebPageSite(m_root);
    const std::string get = site.ReplyBytes("GET /vantrel-web.wasm HTTP/1.1\r\n\r\n");
    const std::string head = site.ReplyBytes("HEAD /vantrel-web.wasm HTTP/1.1\r\n\r\n");
    EXPECT_NE(head.find("\r\nContent-Length: 8\r\n"), std::string::npos) << head;
    EXPECT_EQ(get, head + std::string("\0asm\1\0\0\0", 8));
}

// A FIFO with a page's name would block the server for good if it were opened.
TEST_F(WebRequestTest, AFifoIsNotFoundInsteadOfBlocking) {
    const std::filesystem::path fifo = m_root / "pipe.js";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::future<std::string> answer = std::async(std::launch::async, [&] {
        return WebPageSite(m_root).ReplyBytes("GET /pipe.js HTTP/1.1\r\n\r\n");
    });
    if (answer.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        // A writer that leaves at once ends the blocked read, so the test ends too.
        ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
        FAIL() << "opened the FIFO";
    }
    EXPECT_EQ(answer.get().rfind("HTTP/1.1 404", 0), 0U);
}

} // namespace
} // namespace vantrel
