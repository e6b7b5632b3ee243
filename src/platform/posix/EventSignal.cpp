#include "platform/EventSignal.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vantrel {

// A self-pipe rather than eventfd, which only Linux has: write() is safe in a signal
// handler, and the read end stays readable while a byte is in the pipe.
CEventSignal::CEventSignal() {
    int fds[2] = {-1, -1};
    if (::pipe(fds) == 0) {
        for (const int fd : fds) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        m_waitHandle = fds[0];
        m_signalHandle = fds[1];
    }
}

CEventSignal::~CEventSignal() {
    if (m_waitHandle != -1) {
        ::close(int(m_waitHandle));
        ::close(int(m_signalHandle));
    }
}

void CEventSignal::Signal() {
    const int savedErrno = errno; // a signal handler must leave errno as it found it
    const char byte = 1;
    // A full pipe is already signalled, so a failed write loses nothing.
    [[maybe_unused]] const auto written = ::write(int(m_signalHandle), &byte, 1);
    errno = savedErrno;
}

void CEventSignal::Clear() {
    char drain[64];
    while (::read(int(m_waitHandle), drain, sizeof drain) > 0) {
    }
}

} // namespace vantrel
