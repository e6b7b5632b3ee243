#include "serve/WebPageSite.h"

#include "serve/Folder.h"

#include <memory>

namespace vantrel {

CHttpSite WebPageSite(const std::filesystem::path& root) {
    CHttpSite site;
    // The page's own policy, as a header too: frame-ancestors only works there.
    site.AddHeader("Content-Security-Policy",
                   "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; "
                   "img-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'none'; "
                   "frame-ancestors 'none'");
    site.AddHeader("Permissions-Policy", "hid=(self)");
    site.AddHeader("X-Content-Type-Options", "nosniff");
    site.AddHeader("Referrer-Policy", "no-referrer");
    site.AddHeader("Cache-Control", "no-cache");
    auto folder = std::make_shared<const CHttpFolder>(root);
    site.Otherwise([folder](const CHttpRequest& request) { return folder->Get(request); });
    return site;
}

} // namespace vantrel
