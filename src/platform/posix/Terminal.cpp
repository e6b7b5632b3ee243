#include "platform/Terminal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace vantrel {
namespace {

int Descriptor(EStdStream stream) {
    return stream == EStdStream::Out ? STDOUT_FILENO : STDERR_FILENO;
}

// Bumped by the handler; lock-free, so that the handler may touch it.
std::atomic<unsigned long> g_resizes{0};
struct sigaction g_previousWinch {};

void OnWinch(int /*signal*/) {
    g_resizes.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

bool IsTerminal(EStdStream stream) {
    return ::isatty(Descriptor(stream)) != 0;
}

int TerminalColumns(EStdStream stream) {
    winsize size{};
    if (!IsTerminal(stream) || ::ioctl(Descriptor(stream), TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

bool ReadPasswordFromTerminal(const std::string& prompt, std::string& password,
                              std::string& error) {
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
        error = "there is no terminal to ask for the password on";
        return false;
    }
    termios saved{};
    if (::tcgetattr(tty, &saved) != 0) {
        error = std::string("cannot set up the terminal: ") + std::strerror(errno);
        ::close(tty);
        return false;
    }
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ICANON;
    ::tcsetattr(tty, TCSAFLUSH, &quiet);
    [[maybe_unused]] const ssize_t shown = ::write(tty, prompt.data(), prompt.size());
    std::string line;
    bool ended = false;
    char c = 0;
    for (;;) {
        const ssize_t got = ::read(tty, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        if (c == '\n') {
            ended = true;
            break;
        }
        line += c;
    }
    ::tcsetattr(tty, TCSAFLUSH, &saved);
    [[maybe_unused]] const ssize_t newline = ::write(tty, "\n", 1);
    ::close(tty);
    if (!ended) {
        error = "no password was entered";
        std::fill(line.begin(), line.end(), '\0');
        return false;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    password.swap(line);
    std::fill(line.begin(), line.end(), '\0');
    return true;
}

CTerminalSize TerminalSize(EStdStream stream) {
    winsize size{};
    if (!IsTerminal(stream) || ::ioctl(Descriptor(stream), TIOCGWINSZ, &size) != 0) {
        return {};
    }
    return {size.ws_col, size.ws_row};
}

CTerminalResizes::CTerminalResizes() {
    m_seen = g_resizes.load();
    struct sigaction action {};
    action.sa_handler = OnWinch;
    sigemptyset(&action.sa_mask);
    // A read or a wait that the signal meets goes on: a resize is no reason to stop one.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &action, &g_previousWinch);
}

CTerminalResizes::~CTerminalResizes() {
    ::sigaction(SIGWINCH, &g_previousWinch, nullptr);
}

bool CTerminalResizes::Resized() {
    const unsigned long now = g_resizes.load();
    const bool resized = now != m_seen;
    m_seen = now;
    return resized;
}

} // namespace vantrel
