#pragma once
// The standard streams as a terminal.

#include <cstdint>
#include <string>

namespace vantrel {

enum class EStdStream : std::uint8_t { Out, Err };

// A terminal that reads escape sequences (on Windows, a console whose virtual terminal mode
// could be turned on); false for a pipe or a file.
bool IsTerminal(EStdStream stream);
// The terminal's width in columns, asked anew on each call so that a resize shows;
// 0 when the stream is not a terminal or the width is unknown.
int TerminalColumns(EStdStream stream);

// Asks for a password on the terminal itself (not the standard streams, which may be
// redirected), with echo off, and restores the terminal however it ends. False when there
// is no terminal to ask on, or the read fails; `error` then says why.
bool ReadPasswordFromTerminal(const std::string& prompt, std::string& password, std::string& error);

} // namespace vantrel
