#pragma once
// What a server answers, apart from its sockets: the routes of GET (and HEAD, which is
// GET without the body), the headers every answer carries, and the refusals - 405 for
// every other method, whatever the path; 403 for a Host that is not loopback, where asked;
// 404 for any path without a route.

#include "serve/Http.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace vantrel {

using HttpHandler = std::function<CHttpResponse(const CHttpRequest&)>;

// An answer as it goes out: the head, then the body (null: nothing after the head).
struct CHttpReply {
    std::string m_head;
    HttpBody m_body;
    bool m_stream = false; // the connection stays for what is published
    bool m_close = true;   // the connection closes once it is sent
};

class CHttpSite {
public:
    // A header on every answer, refusals too.
    void AddHeader(std::string name, std::string value);
    // What a 405 says beside its `Allow: GET, HEAD`.
    void SetMethodRefusal(std::string text) { m_methodRefusal = std::move(text); }
    // Refuses (403, `text`) a request whose Host is not a loopback address or localhost:
    // for a server on loopback, so that a web site whose name was made to resolve to
    // 127.0.0.1 reads nothing through a browser here.
    void AnswerLoopbackNamesOnly(std::string text) { m_loopbackRefusal = std::move(text); }

    // GET and HEAD of exactly `path`.
    void Get(std::string path, HttpHandler handler);
    // GET and HEAD of any path without a route of its own; 404 without it.
    void Otherwise(HttpHandler handler) { m_otherwise = std::move(handler); }

    // The answer to `request`; kept alive after it only where `keepAlive`.
    CHttpReply Reply(const CHttpRequest& request, bool keepAlive) const;
    // A refusal with the site's headers; the connection closes after it.
    CHttpReply Refuse(const CHttpRequest& request, int status, std::string_view text) const;

    // What the server sends for the request head `head` on a connection it closes after
    // the answer: head and body together.
    std::string ReplyBytes(std::string_view head) const;

private:
    CHttpReply Send(const CHttpRequest& request, const CHttpResponse& response, bool close) const;

    HttpFields m_headers;
    std::string m_methodRefusal = "GET or HEAD only";
    std::string m_loopbackRefusal; // empty: any Host
    std::map<std::string, HttpHandler, std::less<>> m_routes;
    HttpHandler m_otherwise;
};

} // namespace vantrel
