#include "platform/TerminalInput.h"

#include <atomic>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace vantrel {
namespace {

// How long a read waits before it looks whether the reader should end.
constexpr int kPollMs = 100;

class CPosixTerminalInput final : public CTerminalInput {
public:
    CPosixTerminalInput(std::function<void(const std::string&)> line, const termios& saved)
        : m_line(std::move(line)), m_saved(saved) {
        m_thread = std::thread([this] { Read(); });
    }
    ~CPosixTerminalInput() override {
        m_stop.store(true);
        m_thread.join();
        ::tcsetattr(STDIN_FILENO, TCSANOW, &m_saved);
    }
    CPosixTerminalInput(const CPosixTerminalInput&) = delete;
    CPosixTerminalInput& operator=(const CPosixTerminalInput&) = delete;

private:
    void Read() {
        std::string pending;
        while (!m_stop.load()) {
            pollfd input{STDIN_FILENO, POLLIN, 0};
            if (::poll(&input, 1, kPollMs) <= 0 || (input.revents & POLLIN) == 0) {
                if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                    return;
                }
                continue;
            }
            char bytes[256];
            const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
            if (got <= 0) {
                return; // the terminal is gone
            }
            for (ssize_t i = 0; i < got; ++i) {
                if (bytes[i] == '\n' || bytes[i] == '\r') {
                    m_line(pending);
                    pending.clear();
                } else {
                    pending += bytes[i];
                }
            }
        }
    }

    std::function<void(const std::string&)> m_line;
    const termios m_saved;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

std::unique_ptr<CTerminalInput> StartTerminalInput(std::function<void(const std::string&)> line) {
    termios saved{};
    if (::isatty(STDIN_FILENO) == 0 || ::tcgetattr(STDIN_FILENO, &saved) != 0) {
        return nullptr;
    }
    // Lines as the terminal edits them, but not shown: the view shows what it took.
    termios quiet = saved;
    quiet.c_lflag &= tcflag_t(~(ECHO | ECHONL));
    quiet.c_lflag |= ICANON;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    return std::make_unique<CPosixTerminalInput>(std::move(line), saved);
}

} // namespace vantrel
