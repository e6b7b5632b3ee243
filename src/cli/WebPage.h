#pragma once
// The page of `vantrel web` (the upgrade in the browser, over WebHID): what is served of
// its folder, with the headers a page that reaches USB devices should have; where an
// installed or built vantrel finds it, and the user's browser opened on it (one
// implementation of those two per platform, posix/ and windows/).

#include "serve/Site.h"

#include <filesystem>
#include <string>

namespace vantrel {

// GET and HEAD of the page's own files in `root` (CHttpFolder's rules), every answer with
// the page's policy and closing its connection; 404 or 405 for the rest.
CHttpSite WebPageSite(const std::filesystem::path& root);

// Opens `url` in the user's browser; false when none could be started.
bool OpenInBrowser(const std::string& url);

// Where an installed or freshly built vantrel finds the page, UTF-8: ../share/vantrel/web
// beside the program (web\ beside vantrel.exe on Windows), or a build tree's wasm/page.
// Empty when neither holds it.
std::string FindWebPage();

} // namespace vantrel
