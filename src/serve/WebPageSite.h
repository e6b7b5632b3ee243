#pragma once
// What `vantrel web` serves of the page's folder (the upgrade in the browser, over
// WebHID), with the headers a page that reaches USB devices should have.

#include "serve/Site.h"

#include <filesystem>

namespace vantrel {

// GET and HEAD of the page's own files in `root` (CHttpFolder's rules), every answer with
// the page's policy and closing its connection; 404 or 405 for the rest.
CHttpSite WebPageSite(const std::filesystem::path& root);

} // namespace vantrel
