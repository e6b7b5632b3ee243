#include "platform/Terminal.h"

#include <windows.h>

namespace vantrel {
namespace {

HANDLE Handle(EStdStream stream) {
    return ::GetStdHandle(stream == EStdStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

} // namespace

// A console answers GetConsoleMode; a pipe or a file does not. What is drawn in place is
// drawn with escape sequences, so a console counts only once it reads them: its virtual
// terminal mode is turned on here, and a console that refuses it gets plain lines.
bool IsTerminal(EStdStream stream) {
    DWORD mode = 0;
    const HANDLE handle = Handle(stream);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        ::GetConsoleMode(handle, &mode) == 0) {
        return false;
    }
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int TerminalColumns(EStdStream stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!IsTerminal(stream) || !::GetConsoleScreenBufferInfo(Handle(stream), &info)) {
        return 0;
    }
    // A console moves to the next line as soon as its last column is written, so a line
    // that fills the width would scroll on every redraw: leave that column free.
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 1 ? columns - 1 : columns;
}

CTerminalSize TerminalSize(EStdStream stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!IsTerminal(stream) || !::GetConsoleScreenBufferInfo(Handle(stream), &info)) {
        return {};
    }
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return {columns > 1 ? columns - 1 : columns, info.srWindow.Bottom - info.srWindow.Top + 1};
}

// A console sends no signal when its window is resized (only an input record, which the
// terminal's reader would have to share): the size is compared on each call instead.
CTerminalResizes::CTerminalResizes() : m_size(TerminalSize(EStdStream::Out)) {}

CTerminalResizes::~CTerminalResizes() = default;

bool CTerminalResizes::Resized() {
    const CTerminalSize now = TerminalSize(EStdStream::Out);
    const bool resized = now.m_columns != m_size.m_columns || now.m_rows != m_size.m_rows;
    m_size = now;
    return resized;
}

} // namespace vantrel
