#include "serve/Http.h"

#include <algorithm>
#include <charconv>

namespace vantrel {
namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Each "name=value" of the query in turn, until `take` returns true.
template <typename Take>
void EachParam(std::string_view query, const Take& take) {
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const std::size_t equals = pair.find('=');
        const std::string name = PercentDecode(pair.substr(0, equals), true);
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
        if (take(name, value)) {
            return;
        }
    }
}

} // namespace

std::string CHttpRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : m_headers) {
        if (SameText(key, name)) {
            return value;
        }
    }
    return {};
}

bool CHttpRequest::HasParam(std::string_view name) const {
    bool found = false;
    EachParam(m_query, [&](const std::string& key, std::string_view) {
        found = key == name;
        return found;
    });
    return found;
}

std::string CHttpRequest::Param(std::string_view name) const {
    std::string value;
    EachParam(m_query, [&](const std::string& key, std::string_view raw) {
        if (key != name) {
            return false;
        }
        value = PercentDecode(raw, true);
        return true;
    });
    return value;
}

CHttpResponse CHttpResponse::Text(int status, std::string_view text) {
    return Bytes(status, "text/plain; charset=utf-8", std::string(text) + "\n");
}

CHttpResponse CHttpResponse::Bytes(int status, std::string type, std::string body) {
    CHttpResponse response;
    response.m_status = status;
    response.m_type = std::move(type);
    response.m_body = std::make_shared<const std::string>(std::move(body));
    return response;
}

std::size_t FindHttpHead(std::string_view received, bool& tooLarge) {
    const std::size_t end = received.substr(0, kMaxHttpHeadBytes).find("\r\n\r\n");
    tooLarge = end == std::string_view::npos && received.size() >= kMaxHttpHeadBytes;
    return end == std::string_view::npos ? 0 : end + 4;
}

CHttpRequest ParseHttpHead(std::string_view head) {
    CHttpRequest request;
    std::size_t lineEnd = head.find("\r\n");
    std::string_view line = head.substr(0, lineEnd);
    // METHOD SP TARGET SP VERSION
    const std::size_t first = line.find(' ');
    request.m_method = std::string(line.substr(0, first));
    if (first != std::string_view::npos) {
        line.remove_prefix(first + 1);
        const std::size_t second = line.find(' ');
        request.m_target = std::string(line.substr(0, second));
        const std::string_view version =
            second == std::string_view::npos ? std::string_view() : line.substr(second + 1);
        request.m_http10 = version == "HTTP/1.0";
    }
    const std::string_view target = request.m_target;
    const std::size_t pathEnd = target.find_first_of("?#");
    request.m_path = PercentDecode(target.substr(0, pathEnd), false);
    if (pathEnd != std::string_view::npos && target[pathEnd] == '?') {
        std::string_view query = target.substr(pathEnd + 1);
        request.m_query = std::string(query.substr(0, query.find('#')));
    }

    while (lineEnd != std::string_view::npos) {
        head.remove_prefix(lineEnd + 2);
        lineEnd = head.find("\r\n");
        const std::string_view field = head.substr(0, lineEnd);
        const std::size_t colon = field.find(':');
        if (field.empty() || colon == std::string_view::npos) {
            continue;
        }
        std::string name(field.substr(0, colon));
        std::transform(name.begin(), name.end(), name.begin(), Lower);
        request.m_headers.emplace_back(std::move(name), std::string(Trim(field.substr(colon + 1))));
    }

    const std::string length = request.Header("content-length");
    if (!length.empty()) {
        const auto [end, error] =
            std::from_chars(length.data(), length.data() + length.size(), request.m_bodyBytes);
        request.m_badBody = error != std::errc() || end != length.data() + length.size();
    }
    // Nothing served takes a body, so none in chunks either.
    if (!request.Header("transfer-encoding").empty()) {
        request.m_badBody = true;
    }
    return request;
}

std::string PercentDecode(std::string_view text, bool plusIsSpace) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            decoded += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            decoded += ' ';
        } else {
            decoded += c;
        }
    }
    return decoded;
}

const char* HttpReason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Unknown";
    }
}

std::string FormatHttpHead(const CHttpResponse& response, const HttpFields& siteHeaders,
                           long long contentLength, bool close) {
    std::string head = "HTTP/1.1 " + std::to_string(response.m_status) + " " +
                       HttpReason(response.m_status) + "\r\n";
    if (!response.m_type.empty()) {
        head += "Content-Type: " + response.m_type + "\r\n";
    }
    if (contentLength >= 0) {
        head += "Content-Length: " + std::to_string(contentLength) + "\r\n";
    }
    // The response's own headers win over the site's of the same name.
    for (const auto& [name, value] : siteHeaders) {
        const bool overridden =
            std::any_of(response.m_headers.begin(), response.m_headers.end(),
                        [&name = name](const auto& field) { return SameText(field.first, name); });
        if (!overridden) {
            head += name + ": " + value + "\r\n";
        }
    }
    for (const auto& [name, value] : response.m_headers) {
        head += name + ": " + value + "\r\n";
    }
    head += close ? "Connection: close\r\n\r\n" : "\r\n";
    return head;
}

} // namespace vantrel
