#include "cli/WebServer.h"

#include "cli/WebRequest.h"
#include "platform/Files.h"
#include "platform/StopSignals.h"
#include "platform/posix/UniqueFd.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vantrel {
namespace {

void Serve(int client, const std::filesystem::path& root) {
    const WebDeadline deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(kWebClientDeadlineSeconds);
    timeval timeout{kWebClientTimeoutSeconds, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    const std::string request = ReceiveWebRequest(
        [client](char* bytes, std::size_t size) { return ::recv(client, bytes, size, 0); },
        deadline);
    if (request.empty()) {
        return;
    }
    SendWebResponse(
        AnswerWebRequest(request, root),
        [client](const char* bytes, std::size_t size) {
            return ::send(client, bytes, size, MSG_NOSIGNAL);
        },
        deadline);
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
    CUniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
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

    const std::filesystem::path root = PathFromUtf8(options.m_root);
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
            const CUniqueFd client(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (client.Get() >= 0) {
                Serve(client.Get(), root);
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
