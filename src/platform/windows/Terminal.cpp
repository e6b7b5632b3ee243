#include "platform/Terminal.h"

#include <windows.h>

namespace vantrel {
namespace {

HANDLE Handle(EStdStream stream) {
    return ::GetStdHandle(stream == EStdStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

} // namespace

// A console answers GetConsoleMode; a pipe or a file does not.
bool IsTerminal(EStdStream stream) {
    DWORD mode = 0;
    const HANDLE handle = Handle(stream);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           ::GetConsoleMode(handle, &mode) != 0;
}

int TerminalColumns(EStdStream stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!IsTerminal(stream) || !::GetConsoleScreenBufferInfo(Handle(stream), &info)) {
        return 0;
    }
    return info.srWindow.Right - info.srWindow.Left + 1;
}

} // namespace vantrel
