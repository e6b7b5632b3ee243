#pragma once
// Text from outside the tool (file names, device paths, a device's or a log's words) as
// every terminal view prints it: each control character, and each byte that is no part of
// UTF-8, written as \xNN, so that a name carrying terminal escapes cannot clear the
// screen, move the cursor or retitle the window. Letters of any script stay as they are.
// JSON output escapes by its own rules and does not use this.

#include <string>
#include <string_view>

namespace vantrel {

// One line: line ends are escaped too.
std::string ShownText(std::string_view text);
// A message of several lines: its line ends stay, everything else is as ShownText.
std::string ShownLines(std::string_view text);

} // namespace vantrel
