#include "cli/WebRequest.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace vantrel {
namespace {

// The page's own policy, as a header too: frame-ancestors only works there.
constexpr const char* kSecurityHeaders =
    "Content-Security-Policy: default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; "
    "style-src 'self'; img-src 'self'; connect-src 'self'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'\r\n"
    "Permissions-Policy: hid=(self)\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Cache-Control: no-cache\r\n";

const char* ContentType(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    const std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot);
    if (extension == ".html") {
        return "text/html; charset=utf-8";
    }
    if (extension == ".js") {
        return "text/javascript; charset=utf-8";
    }
    if (extension == ".css") {
        return "text/css; charset=utf-8";
    }
    if (extension == ".wasm") {
        return "application/wasm";
    }
    if (extension == ".png") {
        return "image/png";
    }
    return nullptr;
}

// Only plain names of files directly in the folder: no paths, no hidden files, nothing
// escaped, so nothing outside the page can be reached.
bool IsPlainName(std::string_view name) {
    if (name.empty() || name.front() == '.') {
        return false;
    }
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::string Response(const char* status, const char* type, const std::string& body, bool head) {
    std::ostringstream response;
    response << "HTTP/1.1 " << status << "\r\n"
             << "Content-Type: " << (type ? type : "text/plain; charset=utf-8") << "\r\n"
             << "Content-Length: " << body.size() << "\r\n"
             << kSecurityHeaders << "Connection: close\r\n\r\n";
    if (!head) {
        response << body;
    }
    return response.str();
}

} // namespace

bool WebRequestComplete(std::string_view received) {
    return received.find("\r\n\r\n") != std::string_view::npos ||
           received.size() >= kMaxWebRequestBytes;
}

std::string ReceiveWebRequest(const WebReceive& receive, WebDeadline deadline) {
    std::string request;
    char buffer[1024];
    while (!WebRequestComplete(request)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return {};
        }
        const std::ptrdiff_t got = receive(buffer, sizeof buffer);
        if (got <= 0) {
            return {};
        }
        request.append(buffer, std::size_t(got));
    }
    return request;
}

bool SendWebResponse(std::string_view bytes, const WebSend& send, WebDeadline deadline) {
    while (!bytes.empty()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        const std::ptrdiff_t sent = send(bytes.data(), bytes.size());
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(std::size_t(sent));
    }
    return true;
}

std::string AnswerWebRequest(std::string_view request, const std::filesystem::path& root) {
    std::istringstream line{std::string(request.substr(0, request.find("\r\n")))};
    std::string method;
    std::string target;
    line >> method >> target;
    const bool head = method == "HEAD";
    if (method != "GET" && !head) {
        return Response("405 Method Not Allowed", nullptr, "GET or HEAD only\n", false);
    }
    std::string name = target.substr(0, target.find_first_of("?#"));
    name = name == "/" ? "index.html" : name.substr(name.empty() ? 0 : 1);
    const char* type = ContentType(name);
    std::ifstream file;
    if (IsPlainName(name) && type != nullptr) {
        const std::filesystem::path path = root / name;
        // Anything but a file (a folder, a FIFO that would block the server) is not found.
        std::error_code ignored;
        if (std::filesystem::is_regular_file(path, ignored)) {
            file.open(path, std::ios::binary);
        }
    }
    // A stream never opened reads as good: ask whether it opened.
    if (!file.is_open() || !file) {
        return Response("404 Not Found", nullptr, "not found\n", head);
    }
    std::ostringstream body;
    body << file.rdbuf();
    return Response("200 OK", type, body.str(), head);
}

} // namespace vantrel
