#include "platform/Terminal.h"

#include <algorithm>
#include <cerrno>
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

} // namespace vantrel
