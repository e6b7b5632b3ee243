#include "platform/Terminal.h"

#include <algorithm>
#include <string>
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

bool ReadPasswordFromTerminal(const std::string& prompt, std::string& password,
                              std::string& error) {
    // The console itself, as a terminal is on POSIX: the standard streams may be redirected.
    HANDLE input =
        ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE output =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || !::GetConsoleMode(input, &mode)) {
        if (input != INVALID_HANDLE_VALUE) {
            ::CloseHandle(input);
        }
        if (output != INVALID_HANDLE_VALUE) {
            ::CloseHandle(output);
        }
        error = "there is no console to ask for the password on";
        return false;
    }
    DWORD written = 0;
    if (output != INVALID_HANDLE_VALUE) {
        ::WriteConsoleA(output, prompt.data(), DWORD(prompt.size()), &written, nullptr);
    }
    ::SetConsoleMode(input, (mode | ENABLE_LINE_INPUT) & ~DWORD(ENABLE_ECHO_INPUT));
    std::wstring line;
    bool ended = false;
    wchar_t c = 0;
    DWORD got = 0;
    while (::ReadConsoleW(input, &c, 1, &got, nullptr) && got == 1) {
        if (c == L'\n') {
            ended = true;
            break;
        }
        if (c != L'\r') {
            line += c;
        }
    }
    ::SetConsoleMode(input, mode);
    if (output != INVALID_HANDLE_VALUE) {
        ::WriteConsoleA(output, "\r\n", 2, &written, nullptr);
        ::CloseHandle(output);
    }
    ::CloseHandle(input);
    if (!ended) {
        error = "no password was entered";
        std::fill(line.begin(), line.end(), L'\0');
        return false;
    }
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, line.data(), int(line.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string utf8(std::size_t(size > 0 ? size : 0), '\0');
    if (size > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, line.data(), int(line.size()), utf8.data(), size, nullptr,
                              nullptr);
    }
    std::fill(line.begin(), line.end(), L'\0');
    password.swap(utf8);
    return true;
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
