#pragma once
// The operating system the tool runs on, as a support bundle names it.

#include <string>

namespace vantrel {

// Its name and version in one line ("Linux 6.1.0-18-amd64 x86_64 (Debian GNU/Linux 12
// (bookworm))", "Windows 10.0 build 19045"); "unknown system" when it does not tell.
std::string SystemName();

} // namespace vantrel
