#pragma once
// The page's files served over HTTP for `vantrel web`: the sockets, the browser and the
// page's place, one implementation per platform (posix/, windows/); what is answered is
// WebRequest.h's.

#include <cstdint>
#include <functional>
#include <string>

namespace vantrel {

struct CWebServerOptions {
    std::string m_address = "127.0.0.1"; // numeric IPv4
    std::uint16_t m_port = 0;            // 0: a free port the system picks
    std::string m_root;                  // the folder that holds index.html, UTF-8
};

// Serves until a stop signal (Ctrl-C, SIGTERM). `ready` gets the page's URL once the
// server listens. False with a one-line reason when it cannot listen.
bool ServeWebPage(const CWebServerOptions& options,
                  const std::function<void(const std::string&)>& ready, std::string& error);

// Opens `url` in the user's browser; false when none could be started.
bool OpenInBrowser(const std::string& url);

// Where an installed or freshly built vantrel finds the page, UTF-8: ../share/vantrel/web
// beside the program (web\ beside vantrel.exe on Windows), or a build tree's wasm/page.
// Empty when neither holds it.
std::string FindWebPage();

} // namespace vantrel
