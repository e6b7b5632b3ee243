#pragma once
// What `vantrel web` answers, apart from the sockets that carry it (posix/ and windows/
// WebServer.cpp): GET and HEAD of plain file names directly in the page's folder, with
// the headers a page that reaches USB devices should have; 404 or 405 for the rest. Also
// the reading of a request and the sending of its response, over the socket calls each
// platform hands in.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vantrel {

// A request head longer than this is answered as far as it was read.
constexpr std::size_t kMaxWebRequestBytes = 8192;
// Each receive and send to a browser gives up after this long.
constexpr int kWebClientTimeoutSeconds = 5;
// One browser's request and its response end by this long after it connected, however
// slowly it sends or reads: the server answers one connection at a time.
constexpr int kWebClientDeadlineSeconds = 15;

using WebDeadline = std::chrono::steady_clock::time_point;
// One call of the socket's receive or send: how many bytes, 0 or less when the
// connection ended, failed or timed out.
using WebReceive = std::function<std::ptrdiff_t(char* bytes, std::size_t size)>;
using WebSend = std::function<std::ptrdiff_t(const char* bytes, std::size_t size)>;

// True once `received` holds a whole request head, or as much of one as is read.
bool WebRequestComplete(std::string_view received);

// Reads a request head until WebRequestComplete. Empty, so not to be answered, when the
// connection ends first or `deadline` passes.
std::string ReceiveWebRequest(const WebReceive& receive, WebDeadline deadline);

// Sends all of `bytes`; false when the connection fails or `deadline` passes first.
bool SendWebResponse(std::string_view bytes, const WebSend& send, WebDeadline deadline);

// The whole response (status line, headers and body) to one request head, the files
// read from `root`. The connection closes after it.
std::string AnswerWebRequest(std::string_view request, const std::filesystem::path& root);

} // namespace vantrel
