#include "platform/EventSignal.h"

#include "platform/posix/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>

namespace vantrel {

// A self-pipe rather than eventfd, which only Linux has: write() is safe in a signal
// handler, and the read end stays readable while a byte is in the pipe. The header keeps
// the ends as plain handles, shared with other systems; they are owned here all the same.
CEventSignal::CEventSignal() {
    int fds[2] = {-1, -1};
    if (::pipe(fds) != 0) {
        return;
    }
    CUniqueFd readEnd(fds[0]);
    CUniqueFd writeEnd(fds[1]);
    for (const int fd : fds) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 ||
            ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
            return; // a blocking end could stall Signal(), even in a signal handler
        }
    }
    m_waitHandle = readEnd.Release();
    m_signalHandle = writeEnd.Release();
}

CEventSignal::~CEventSignal() {
    const CUniqueFd readEnd{static_cast<int>(m_waitHandle)};
    const CUniqueFd writeEnd{static_cast<int>(m_signalHandle)};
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
