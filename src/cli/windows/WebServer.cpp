// Winsock must come before <windows.h>, which would otherwise bring the old winsock.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include "cli/WebServer.h"

#include "cli/WebRequest.h"
#include "platform/Files.h"
#include "platform/HostWait.h"
#include "platform/StopSignals.h"
#include "platform/windows/WideText.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

namespace vantrel {
namespace {

// How often the accept loop looks at the stop flag even when no event came.
constexpr int kStopCheckMs = 1000;
// One receive or send at most this much: they take an int.
constexpr std::size_t kChunkBytes = std::size_t(1) << 20;

// Where the system has no text for a code (Wine has none for Winsock's), the ones a
// server meets when it starts.
const char* WinsockReason(int code) {
    switch (code) {
    case WSAEADDRINUSE:
        return "the port is in use by another program";
    case WSAEADDRNOTAVAIL:
        return "the address is not one of this computer's";
    case WSAEACCES:
        return "access denied";
    case WSAENOBUFS:
        return "no buffer space available";
    default:
        return "Winsock error";
    }
}

std::string SystemMessage(int code) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length > 0 && text ? Utf8FromWide(text) : std::string();
    if (text) {
        ::LocalFree(text);
    }
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == '.' || message.back() == ' ')) {
        message.pop_back();
    }
    // The number too: it is what a search for the message finds.
    return (message.empty() ? WinsockReason(code) : message) + " (" + std::to_string(code) + ")";
}

// Winsock, for as long as the server runs.
class CWinsock {
public:
    CWinsock() {
        WSADATA data{};
        m_result = ::WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~CWinsock() {
        if (m_result == 0) {
            ::WSACleanup();
        }
    }
    CWinsock(const CWinsock&) = delete;
    CWinsock& operator=(const CWinsock&) = delete;
    int Result() const { return m_result; }

private:
    int m_result = 0;
};

class CSocket {
public:
    explicit CSocket(SOCKET socket) : m_socket(socket) {}
    ~CSocket() {
        if (m_socket != INVALID_SOCKET) {
            ::closesocket(m_socket);
        }
    }
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;
    SOCKET Get() const { return m_socket; }

private:
    SOCKET m_socket;
};

class CNetworkEvent {
public:
    CNetworkEvent() : m_event(::WSACreateEvent()) {}
    ~CNetworkEvent() {
        if (m_event != WSA_INVALID_EVENT) {
            ::WSACloseEvent(m_event);
        }
    }
    CNetworkEvent(const CNetworkEvent&) = delete;
    CNetworkEvent& operator=(const CNetworkEvent&) = delete;
    WSAEVENT Get() const { return m_event; }

private:
    WSAEVENT m_event;
};

void Serve(SOCKET client, const std::filesystem::path& root) {
    const WebDeadline deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(kWebClientDeadlineSeconds);
    // An accepted socket inherits the listener's event selection, and with it the
    // non-blocking mode; the time-outs need a blocking socket.
    ::WSAEventSelect(client, nullptr, 0);
    u_long nonBlocking = 0;
    ::ioctlsocket(client, FIONBIO, &nonBlocking);
    const DWORD timeoutMs = DWORD(kWebClientTimeoutSeconds) * 1000;
    // NOLINTNEXTLINE: setsockopt takes the option's bytes as char
    const auto* timeout = reinterpret_cast<const char*>(&timeoutMs);
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, timeout, sizeof timeoutMs);
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, timeout, sizeof timeoutMs);
    const std::string request = ReceiveWebRequest(
        [client](char* bytes, std::size_t size) {
            return std::ptrdiff_t(::recv(client, bytes, int(std::min(size, kChunkBytes)), 0));
        },
        deadline);
    if (request.empty()) {
        return;
    }
    const bool sent = SendWebResponse(
        AnswerWebRequest(request, root),
        [client](const char* bytes, std::size_t size) {
            return std::ptrdiff_t(::send(client, bytes, int(std::min(size, kChunkBytes)), 0));
        },
        deadline);
    if (sent) {
        // The end of the response, before the socket closes: the browser reads to it.
        ::shutdown(client, SD_SEND);
    }
}

} // namespace

bool ServeWebPage(const CWebServerOptions& options,
                  const std::function<void(const std::string&)>& ready, std::string& error) {
    const std::string where = options.m_address + ":" + std::to_string(options.m_port);
    const CWinsock winsock;
    if (winsock.Result() != 0) {
        error = "cannot serve on " + where + ": " + SystemMessage(winsock.Result());
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options.m_port);
    if (::inet_pton(AF_INET, options.m_address.c_str(), &address.sin_addr) != 1) {
        error = "'" + options.m_address + "' is not an IPv4 address such as 127.0.0.1";
        return false;
    }
    const auto fail = [&](const char* what) {
        error = "cannot serve on " + where + ": " + what + SystemMessage(::WSAGetLastError());
        return false;
    };
    // Overlapped, as the time-outs on its accepted sockets need; not inherited by the
    // browser started from here.
    const CSocket listener(::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
    if (listener.Get() == INVALID_SOCKET) {
        return fail("");
    }
    // No other program may take the port beside us (SO_REUSEADDR would let it).
    const BOOL exclusive = TRUE;
    // NOLINTNEXTLINE: setsockopt takes the option's bytes as char
    const auto* option = reinterpret_cast<const char*>(&exclusive);
    // NOLINTNEXTLINE: the socket calls take the generic address type
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    if (::setsockopt(listener.Get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, option, sizeof exclusive) !=
            0 ||
        ::bind(listener.Get(), generic, sizeof address) != 0 ||
        ::listen(listener.Get(), SOMAXCONN) != 0) {
        return fail("");
    }
    int length = sizeof address;
    ::getsockname(listener.Get(), generic, &length);
    // Connections arrive as an event, so that one wait covers them and the stop signal.
    const CNetworkEvent accepting;
    if (accepting.Get() == WSA_INVALID_EVENT ||
        ::WSAEventSelect(listener.Get(), accepting.Get(), FD_ACCEPT) != 0) {
        return fail("waiting for connections: ");
    }

    const std::filesystem::path root = PathFromUtf8(options.m_root);
    const CStopSignals stop;
    ready("http://" + options.m_address + ":" + std::to_string(ntohs(address.sin_port)) + "/");
    const CWaitObject waits[] = {{reinterpret_cast<std::intptr_t>(accepting.Get())},
                                 stop.WaitObject()};
    while (!stop.Requested()) {
        if (WaitForAny(waits, kStopCheckMs) != 0) {
            continue;
        }
        // Clears the event; the next accept arms it again while connections are waiting.
        WSANETWORKEVENTS events{};
        ::WSAEnumNetworkEvents(listener.Get(), accepting.Get(), &events);
        const CSocket client(::accept(listener.Get(), nullptr, nullptr));
        if (client.Get() != INVALID_SOCKET) {
            Serve(client.Get(), root);
        }
    }
    return true;
}

bool OpenInBrowser(const std::string& url) {
    // The shell may hand the URL on through COM, which wants the thread to have it.
    const HRESULT com =
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring wide = WideFromUtf8(url);
    // NOLINTNEXTLINE: ShellExecuteW returns a number dressed as a module handle
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (SUCCEEDED(com)) {
        ::CoUninitialize();
    }
    // Up to 32: the reason it failed.
    return result > 32;
}

std::string FindWebPage() {
    // Module paths may be longer than MAX_PATH; the buffer grows until the name fits.
    std::wstring program(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, program.data(), DWORD(program.size()));
        if (length == 0) {
            return {};
        }
        if (length < program.size()) {
            program.resize(length);
            break;
        }
        if (program.size() >= 32768) {
            return {};
        }
        program.resize(program.size() * 2);
    }
    const std::filesystem::path folder = std::filesystem::path(program).parent_path();
    // Installed or unzipped: web\ beside vantrel.exe. Built: build\windows\src\cli\vantrel.exe
    // and build\wasm\page.
    std::error_code error;
    for (const std::filesystem::path& candidate :
         {folder / L"web", folder / L".." / L".." / L".." / L"wasm" / L"page"}) {
        if (std::filesystem::is_regular_file(candidate / L"index.html", error)) {
            const std::filesystem::path found = std::filesystem::weakly_canonical(candidate, error);
            return Utf8FromWide((error ? candidate.lexically_normal() : found).c_str());
        }
    }
    return {};
}

} // namespace vantrel
