#pragma once
// What `vantrel web` answers, apart from the sockets that carry it (posix/ and windows/
// WebServer.cpp): GET and HEAD of plain file names directly in the page's folder, with
// the headers a page that reaches USB devices should have; 404 or 405 for the rest.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantrel {

// A request head longer than this is answered as far as it was read.
constexpr std::size_t kMaxWebRequestBytes = 8192;
// Each receive and send to a browser gives up after this long.
constexpr int kWebClientTimeoutSeconds = 5;

// True once `received` holds a whole request head, or as much of one as is read.
bool WebRequestComplete(std::string_view received);

// The whole response (status line, headers and body) to one request head, the files
// read from `root`. The connection closes after it.
std::string AnswerWebRequest(std::string_view request, const std::filesystem::path& root);

} // namespace vantrel
