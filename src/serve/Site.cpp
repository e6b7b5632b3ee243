#include "serve/Site.h"

#include "serve/Address.h"

#include <exception>

namespace vantrel {

void CHttpSite::AddHeader(std::string name, std::string value) {
    m_headers.emplace_back(std::move(name), std::move(value));
}

void CHttpSite::Get(std::string path, HttpHandler handler) {
    m_routes[std::move(path)] = std::move(handler);
}

CHttpReply CHttpSite::Reply(const CHttpRequest& request, bool keepAlive) const {
    if (request.m_badBody) {
        return Refuse(request, 400, "a request body needs a Content-Length");
    }
    // Nothing served changes anything: every other method is refused, whatever the path,
    // before any route is looked at.
    if (request.m_method != "GET" && request.m_method != "HEAD") {
        CHttpResponse refusal = CHttpResponse::Text(405, m_methodRefusal);
        refusal.m_headers.emplace_back("Allow", "GET, HEAD");
        return Send(request, refusal, !keepAlive);
    }
    if (!m_loopbackRefusal.empty()) {
        const std::string host = HostOfHeader(request.Header("host"));
        if (!IsLoopback(host) && host != "localhost") {
            return Send(request, CHttpResponse::Text(403, m_loopbackRefusal), !keepAlive);
        }
    }
    const auto route = m_routes.find(request.m_path);
    const HttpHandler* handler = route != m_routes.end() ? &route->second
                                 : m_otherwise           ? &m_otherwise
                                                         : nullptr;
    if (handler == nullptr) {
        return Send(request, CHttpResponse::Text(404, "not found"), !keepAlive);
    }
    // A handler's failure is one request's, never the server's.
    try {
        return Send(request, (*handler)(request), !keepAlive);
    } catch (const std::exception&) {
        return Refuse(request, 500, "the server could not answer this request");
    }
}

CHttpReply CHttpSite::Refuse(const CHttpRequest& request, int status, std::string_view text) const {
    return Send(request, CHttpResponse::Text(status, text), true);
}

CHttpReply CHttpSite::Send(const CHttpRequest& request, const CHttpResponse& response,
                           bool close) const {
    const bool head = request.m_method == "HEAD";
    CHttpReply reply;
    if (response.m_stream) {
        // Delimited by the end of the connection; a HEAD gets the head alone.
        reply.m_head = FormatHttpHead(response, m_headers, -1, true);
        reply.m_stream = !head;
        reply.m_close = true;
    } else {
        const std::size_t length = response.m_body ? response.m_body->size() : 0;
        reply.m_head = FormatHttpHead(response, m_headers, static_cast<long long>(length), close);
        reply.m_close = close;
    }
    if (!head) {
        reply.m_body = response.m_body;
    }
    return reply;
}

std::string CHttpSite::ReplyBytes(std::string_view head) const {
    const CHttpReply reply = Reply(ParseHttpHead(head), false);
    return reply.m_head + (reply.m_body ? *reply.m_body : std::string());
}

} // namespace vantrel
