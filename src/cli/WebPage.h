#pragma once
// The page of `vantrel web`: where an installed or built vantrel finds it, and the
// user's browser opened on it (one implementation of each per platform, posix/ and
// windows/). What is served of it is serve/WebPageSite.h.

#include <string>

namespace vantrel {

// Opens `url` in the user's browser; false when none could be started.
bool OpenInBrowser(const std::string& url);

// Where an installed or freshly built vantrel finds the page, UTF-8: ../share/vantrel/web
// beside the program (web\ beside vantrel.exe on Windows), or a build tree's wasm/page.
// Empty when neither holds it.
std::string FindWebPage();

} // namespace vantrel
