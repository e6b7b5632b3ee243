#include "platform/Terminal.h"

#include <atomic>
#include <csignal>
#include <sys/ioctl.h>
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
