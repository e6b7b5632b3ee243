// A request head as the server reads it, and the site's answer to it, without a socket.

#include "serve/Http.h"

#include "serve/Site.h"

#include <gtest/gtest.h>
#include <string>

namespace vantrel {
namespace {

TEST(HttpHeadTest, EndsAtTheBlankLineOrTheLimit) {
    bool tooLarge = false;
    EXPECT_EQ(FindHttpHead("GET / HTTP/1.1\r\nHost: a\r\n", tooLarge), 0u);
    EXPECT_FALSE(tooLarge);
    // What follows the head (a body, the next request) is not part of it.
    EXPECT_EQ(FindHttpHead("GET / HTTP/1.1\r\n\r\nGET /next", tooLarge), 18u);
    EXPECT_EQ(FindHttpHead(std::string(kMaxHttpHeadBytes - 1, 'x'), tooLarge), 0u);
    EXPECT_FALSE(tooLarge);
    EXPECT_EQ(FindHttpHead(std::string(kMaxHttpHeadBytes, 'x') + "\r\n\r\n", tooLarge), 0u);
    EXPECT_TRUE(tooLarge);
}

TEST(HttpHeadTest, ReadsTheRequestLineFieldsAndQuery) {
    const CHttpRequest request =
        ParseHttpHead("GET /a%20b/%2e%2e?since=2026-12-16+08%3A00&limit=5&flag#frag HTTP/1.1\r\n"
                      "HOST:  127.0.0.1:80 \r\nContent-Length: 12\r\nbroken line\r\n\r\n");
    EXPECT_EQ(request.m_method, "GET");
    EXPECT_EQ(request.m_path, "/a b/..");
    EXPECT_EQ(request.Header("host"), "127.0.0.1:80");
    EXPECT_EQ(request.Header("Host"), "127.0.0.1:80");
    EXPECT_EQ(request.m_bodyBytes, 12u);
    EXPECT_FALSE(request.m_badBody);
    EXPECT_FALSE(request.m_http10);
    EXPECT_EQ(request.Param("since"), "2026-12-16 08:00");
    EXPECT_EQ(request.Param("limit"), "5");
    EXPECT_TRUE(request.HasParam("flag"));
    EXPECT_FALSE(request.HasParam("frag"));
    EXPECT_EQ(request.Param("missing"), "");

    EXPECT_TRUE(ParseHttpHead("GET / HTTP/1.0\r\n\r\n").m_http10);
    for (const char* body :
         {"Content-Length: 1x", "Content-Length: -1", "Transfer-Encoding: chunked"}) {
        EXPECT_TRUE(ParseHttpHead(std::string("GET / HTTP/1.1\r\n") + body + "\r\n\r\n").m_badBody)
            << body;
    }
}

TEST(HttpSiteTest, RefusesBeforeRoutingAndAnswersHeadWithoutTheBody) {
    CHttpSite site;
    site.AddHeader("X-Policy", "site");
    site.AnswerLoopbackNamesOnly("loopback names only");
    site.Get("/x", [](const CHttpRequest&) {
        CHttpResponse response = CHttpResponse::Text(200, "x");
        response.m_headers.emplace_back("X-Policy", "route");
        return response;
    });
    site.Get("/fails",
             [](const CHttpRequest&) -> CHttpResponse { throw std::runtime_error("no"); });
    struct CRow {
        const char* m_head;
        const char* m_starts;
        const char* m_has;
    };
    const CRow rows[] = {
        {"GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 200 OK\r\n", "\r\n\r\nx\n"},
        {"GET /x HTTP/1.1\r\nHost: localhost:8080\r\n\r\n", "HTTP/1.1 200 OK\r\n",
         "X-Policy: route\r\n"},
        {"GET /x HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n", "HTTP/1.1 200 OK\r\n",
         "Content-Length: 2\r\n"},
        {"HEAD /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 200 OK\r\n",
         "Content-Length: 2\r\n"},
        {"GET /x HTTP/1.1\r\nHost: rebound.example\r\n\r\n", "HTTP/1.1 403 Forbidden\r\n",
         "X-Policy: site\r\n"},
        {"GET /x HTTP/1.1\r\n\r\n", "HTTP/1.1 403 Forbidden\r\n", "loopback names only\n"},
        {"DELETE /x HTTP/1.1\r\nHost: rebound.example\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed\r\n", "Allow: GET, HEAD\r\n"},
        {"GET /y HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 404 Not Found\r\n", "not found\n"},
        {"GET /fails HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 500 Internal Server Error\r\n",
         "Connection: close\r\n"},
        {"GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n",
         "HTTP/1.1 400 Bad Request\r\n", "Content-Length"},
    };
    for (const CRow& row : rows) {
        SCOPED_TRACE(row.m_head);
        const std::string reply = site.ReplyBytes(row.m_head);
        EXPECT_EQ(reply.rfind(row.m_starts, 0), 0u) << reply;
        EXPECT_NE(reply.find(row.m_has), std::string::npos) << reply;
        // The route's own header wins over the site's; every answer has one of them.
        EXPECT_EQ(reply.find("X-Policy: site\r\n") == std::string::npos,
                  reply.find("X-Policy: route\r\n") != std::string::npos)
            << reply;
    }
    EXPECT_EQ(site.ReplyBytes("HEAD /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").find("\r\n\r\n") + 4,
              site.ReplyBytes("HEAD /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").size())
        << "HEAD has no body";
}

} // namespace
} // namespace vantrel
