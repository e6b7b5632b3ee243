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

struct CTerminalSize {
    int m_columns = 0; // as TerminalColumns counts them
    int m_rows = 0;
};
// The terminal's columns and rows, asked anew on each call; 0 and 0 when the stream is not
// a terminal or its size is unknown.
CTerminalSize TerminalSize(EStdStream stream);

// Tells a view drawn in place that the terminal was resized, while it lives: SIGWINCH on
// POSIX; on Windows the console's size, compared with the last one on each call. One at a
// time per process.
class CTerminalResizes {
public:
    CTerminalResizes();
    ~CTerminalResizes();
    CTerminalResizes(const CTerminalResizes&) = delete;
    CTerminalResizes& operator=(const CTerminalResizes&) = delete;

    // True once after each resize (several in a row count as one).
    bool Resized();

private:
    unsigned long m_seen = 0;
    CTerminalSize m_size;
};

} // namespace vantrel
