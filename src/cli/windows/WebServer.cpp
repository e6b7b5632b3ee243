// `vantrel web` on Windows is not there yet: the page itself works in Chrome and Edge
// from any web server, and the Windows zip may carry it.

#include "cli/WebServer.h"

namespace vantrel {

bool ServeWebPage(const CWebServerOptions& /*options*/,
                  const std::function<void(const std::string&)>& /*ready*/, std::string& error) {
    error = "serving the page is not available on Windows yet; host build/wasm/page on any "
            "web server instead";
    return false;
}

bool OpenInBrowser(const std::string& /*url*/) {
    return false;
}

std::string FindWebPage() {
    return {};
}

} // namespace vantrel
