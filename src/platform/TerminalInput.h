#pragma once
// Lines typed at the terminal while a view owns it: an operator's keys and a barcode
// scanner, which types like a keyboard (its text, then Enter). Read on a thread of its
// own with the terminal's echo off, so that what is typed never breaks a view drawn in
// place; the echo comes back when the reader ends.

#include <functional>
#include <memory>
#include <string>

namespace vantrel {

class CTerminalInput {
public:
    virtual ~CTerminalInput() = default;
};

// Null when the standard input is no terminal (or the platform reads none yet). `line` is
// called on the reader's thread with each line, without its end; an empty line is Enter
// alone.
std::unique_ptr<CTerminalInput> StartTerminalInput(std::function<void(const std::string&)> line);

} // namespace vantrel
