#pragma once
// One HTTP/1.1 request and its answer, as bytes: finding and reading a request head, and
// writing a response head. No sockets here (Server.h carries them).

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel {

// A request head longer than this is refused (431) and the connection closed.
constexpr std::size_t kMaxHttpHeadBytes = 8192;
// A request body longer than this is refused (413); nothing served takes one, so a body
// is only read to keep the connection in step.
constexpr std::size_t kMaxHttpBodyBytes = 64 * 1024;

using HttpFields = std::vector<std::pair<std::string, std::string>>;

struct CHttpRequest {
    std::string m_method; // as sent: "GET"
    std::string m_target; // as sent: "/api/units?since=41"
    std::string m_path;   // the target before '?' or '#', percent-decoded
    std::string m_query;  // after '?', as sent
    bool m_http10 = false;
    HttpFields m_headers;        // names in lower case
    std::size_t m_bodyBytes = 0; // Content-Length
    bool m_badBody = false;      // a Content-Length that is no number, or Transfer-Encoding
    std::string m_peer;          // the client's numeric address, "127.0.0.1" or "::1"

    // The first header of that name (any case); empty when absent.
    std::string Header(std::string_view name) const;
    bool HasParam(std::string_view name) const;
    // The query parameter, percent-decoded ('+' is a space); empty when absent.
    std::string Param(std::string_view name) const;
};

using HttpBody = std::shared_ptr<const std::string>;

struct CHttpResponse {
    int m_status = 200;
    std::string m_type; // Content-Type; empty: none
    // Shared, so that a file or a page built into the program is sent to many clients
    // without a copy each. Null: no body.
    HttpBody m_body;
    HttpFields m_headers;
    // An endless answer (server-sent events): m_body is its first bytes, and the server
    // keeps the connection for what is published later (CHttpServer::Publish).
    bool m_stream = false;

    // `text` and a line end, as text/plain.
    static CHttpResponse Text(int status, std::string_view text);
    static CHttpResponse Bytes(int status, std::string type, std::string body);
};

// Where a request head ends in `received`: its length with the blank line, or 0 while it
// is incomplete. `tooLarge` once kMaxHttpHeadBytes are there without an end.
std::size_t FindHttpHead(std::string_view received, bool& tooLarge);

// Reads a head (as FindHttpHead delimited it). Lenient: whatever the request line holds
// is taken as method and target, for the site to refuse.
CHttpRequest ParseHttpHead(std::string_view head);

// "%2e%2e" -> "..", and '+' -> ' ' when `plusIsSpace`. Broken escapes stay as they are.
std::string PercentDecode(std::string_view text, bool plusIsSpace);

// "Not Found" for 404, and so on; "Unknown" for a code not used here.
const char* HttpReason(int status);

// The status line and the headers, up to and with the blank line. `contentLength` is
// left out when negative (a stream, delimited by the end of the connection).
std::string FormatHttpHead(const CHttpResponse& response, const HttpFields& siteHeaders,
                           long long contentLength, bool close);

} // namespace vantrel
