#pragma once
// The standard streams as a terminal.

#include <cstdint>

namespace vantrel {

enum class EStdStream : std::uint8_t { Out, Err };

// A terminal that reads escape sequences (on Windows, a console whose virtual terminal mode
// could be turned on); false for a pipe or a file.
bool IsTerminal(EStdStream stream);
// The terminal's width in columns, asked anew on each call so that a resize shows;
// 0 when the stream is not a terminal or the width is unknown.
int TerminalColumns(EStdStream stream);

} // namespace vantrel
