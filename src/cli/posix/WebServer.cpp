#include "cli/WebServer.h"

#include "platform/StopSignals.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string_view>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vantrel {
namespace {

constexpr std::size_t kMaxRequestBytes = 8192;
constexpr int kClientTimeoutSeconds = 5;

// The page's own policy, as a header too: frame-ancestors only works there.
constexpr const char* kSecurityHeaders =
    "Content-Security-Policy: default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; "
    "style-src 'self'; img-src 'self'; connect-src 'self'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'\r\n"
    "Permissions-Policy: hid=(self)\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Cache-Control: no-cache\r\n";

class CFd {
public:
    explicit CFd(int fd) : m_fd(fd) {}
    ~CFd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

const char* ContentType(const std::string& name) {
    const std::string extension = std::filesystem::path(name).extension().string();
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

void SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return;
        }
        bytes.remove_prefix(std::size_t(sent));
    }
}

void Respond(int fd, const char* status, const char* type, const std::string& body, bool head) {
    std::ostringstream header;
    header << "HTTP/1.1 " << status << "\r\n"
           << "Content-Type: " << (type ? type : "text/plain; charset=utf-8") << "\r\n"
           << "Content-Length: " << body.size() << "\r\n"
           << kSecurityHeaders << "Connection: close\r\n\r\n";
    SendAll(fd, header.str());
    if (!head) {
        SendAll(fd, body);
    }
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

void Serve(int client, const std::string& root) {
    timeval timeout{kClientTimeoutSeconds, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequestBytes) {
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return;
        }
        request.append(buffer, std::size_t(got));
    }
    std::istringstream line(request.substr(0, request.find("\r\n")));
    std::string method;
    std::string target;
    line >> method >> target;
    const bool head = method == "HEAD";
    if (method != "GET" && !head) {
        Respond(client, "405 Method Not Allowed", nullptr, "GET or HEAD only\n", false);
        return;
    }
    std::string name = target.substr(0, target.find_first_of("?#"));
    name = name == "/" ? "index.html" : name.substr(name.empty() ? 0 : 1);
    const char* type = ContentType(name);
    std::ifstream file;
    if (IsPlainName(name) && type != nullptr) {
        file.open(std::filesystem::path(root) / name, std::ios::binary);
    }
    // A stream never opened reads as good: ask whether it opened.
    if (!file.is_open() || !file) {
        Respond(client, "404 Not Found", nullptr, "not found\n", head);
        return;
    }
    std::ostringstream body;
    body << file.rdbuf();
    Respond(client, "200 OK", type, body.str(), head);
}

} // namespace

bool ServeWebPage(const CWebServerOptions& options,
                  const std::function<void(const std::string&)>& ready, std::string& error) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options.m_port);
    if (::inet_pton(AF_INET, options.m_address.c_str(), &address.sin_addr) != 1) {
        error = "'" + options.m_address + "' is not an IPv4 address such as 127.0.0.1";
        return false;
    }
    CFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    ::setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // NOLINTNEXTLINE: the socket calls take the generic address type
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    if (listener.Get() < 0 || ::bind(listener.Get(), generic, sizeof address) != 0 ||
        ::listen(listener.Get(), SOMAXCONN) != 0) {
        error = "cannot serve on " + options.m_address + ":" + std::to_string(options.m_port) +
                ": " + std::strerror(errno);
        return false;
    }
    socklen_t length = sizeof address;
    ::getsockname(listener.Get(), generic, &length);

    CStopSignals stop;
    ready("http://" + options.m_address + ":" + std::to_string(ntohs(address.sin_port)) + "/");
    while (!stop.Requested()) {
        pollfd waits[2] = {{listener.Get(), POLLIN, 0},
                           {int(stop.WaitObject().m_native), POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR) {
            error = std::string("waiting for the browser: ") + std::strerror(errno);
            return false;
        }
        if ((waits[0].revents & POLLIN) != 0) {
            const CFd client(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (client.Get() >= 0) {
                Serve(client.Get(), options.m_root);
            }
        }
    }
    return true;
}

bool OpenInBrowser(const std::string& url) {
    std::string argument = url;
    char program[] = "xdg-open";
    char* const argv[] = {program, argument.data(), nullptr};
    pid_t child = 0;
    if (::posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0) {
        return false;
    }
    // xdg-open hands the URL over and leaves; its status says whether a browser took it.
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string FindWebPage() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    const std::filesystem::path folder = program.parent_path();
    // Installed: bin/vantrel and share/vantrel/web. Built: build/dev/src/cli/vantrel and
    // build/wasm/page.
    for (const std::filesystem::path& candidate : {folder / ".." / "share" / "vantrel" / "web",
                                                   folder / ".." / ".." / ".." / "wasm" / "page"}) {
        if (std::filesystem::is_regular_file(candidate / "index.html", error)) {
            return std::filesystem::weakly_canonical(candidate, error).string();
        }
    }
    return {};
}

} // namespace vantrel
