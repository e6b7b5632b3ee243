#include "usb/linux/HidrawReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vantrel {

bool CHidrawReader::Open(const std::string& path, std::string& problem) {
    Close();
    // Non-blocking: the wait is poll()'s, so a report that another reader took first
    // (or none at all) never holds the read.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) {
        problem = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void CHidrawReader::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

int CHidrawReader::Read(std::uint8_t* buffer, std::size_t capacity, int timeoutMs,
                        CWaitObject wake) {
    if (m_fd < 0) {
        return -1;
    }
    pollfd entries[2] = {{m_fd, POLLIN, 0}, {wake.IsValid() ? int(wake.m_native) : -1, POLLIN, 0}};
    const int ready = ::poll(entries, 2, timeoutMs < 0 ? 0 : timeoutMs);
    if (ready < 0) {
        return errno == EINTR ? 0 : -1;
    }
    // A node whose device has gone polls as readable (hung up), and the read says so.
    if (ready == 0 || entries[0].revents == 0) {
        return 0;
    }
    const ssize_t got = ::read(m_fd, buffer, capacity);
    if (got < 0) {
        return errno == EAGAIN || errno == EINTR ? 0 : -1;
    }
    return int(got);
}

} // namespace vantrel
