#include "usb/posix/SocketTransport.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace vantrel {
namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    // Rounds down to whole milliseconds, so 0.6 ms left gives 0. A passed deadline must give 0
    // too, because poll takes a negative time-out to mean forever.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// False when the deadline passed first. Readiness includes hang-up and errors: the next
// send or recv then tells which.
bool WaitReady(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        // The time left is worked out anew each round, so that repeated signals cannot stretch the
        // wait past the deadline.
        const int ready = ::poll(&entry, 1, RemainingMs(deadline));
        if (ready > 0) {
            return true;
        }
        if (ready == 0) {
            return false;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// Waits for `fd` to be readable (or hung up) or `wake` to be ready, until the deadline.
// True when the descriptor is ready; false on the wake-up or the deadline.
bool WaitReadable(int fd, CWaitObject wake, Clock::time_point deadline) {
    for (;;) {
        pollfd entries[2] = {{fd, POLLIN, 0},
                             {wake.IsValid() ? int(wake.m_native) : -1, POLLIN, 0}};
        const int ready = ::poll(entries, 2, RemainingMs(deadline));
        if (ready > 0) {
            return entries[0].revents != 0;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

std::string ErrorText(int error) {
    return std::strerror(error);
}

// A greeted connection that the device has closed since is not worth opening. Bytes
// that wait on it do not make it so: they are read as reports once it is open, and the
// frame decoder skips whatever precedes a frame.
bool LooksAlive(int fd) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 0) <= 0) {
        return true;
    }
    if ((entry.revents & (POLLHUP | POLLERR)) != 0) {
        return false;
    }
    std::uint8_t probe = 0;
    // Peeking leaves the byte for ReadReport. Zero means that the peer has ended the stream; an
    // error result still counts as alive.
    return ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) != 0;
}

} // namespace

CSocketTransport::CSocketTransport(std::string socketPath, int greetingTimeoutMs)
    : m_path(std::move(socketPath)), m_greetingTimeoutMs(greetingTimeoutMs) {}

CSocketTransport::~CSocketTransport() {
    Close();
}

bool CSocketTransport::Connect(CConnection& connection) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_greetingTimeoutMs);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero: with the 108 bytes that Linux gives sun_path,
    // 107 characters is the longest.
    if (m_path.empty() || m_path.size() >= sizeof address.sun_path) {
        m_problem = "socket path '" + m_path + "' is empty or too long";
        return false;
    }
    std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);

    // Owned locally until the greeting is complete, so each early return closes the socket and
    // leaves `connection` as it was.
    CUniqueFd owned(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const int fd = owned.Get();
    if (!owned.IsValid()) {
        m_problem = "cannot create a socket for " + m_path + ": " + ErrorText(errno);
        return false;
    }
    // sockaddr_un is one of the address types that sockaddr stands for.
    const auto* generic = reinterpret_cast<const sockaddr*>(&address);
    if (::connect(fd, generic, sizeof address) != 0) {
        int error = errno;
        if (error == EINPROGRESS || error == EINTR) {
            // The connection goes on in the background; its outcome is in SO_ERROR.
            socklen_t size = sizeof error;
            if (!WaitReady(fd, POLLOUT, deadline) ||
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
                // Without this the message would name EINPROGRESS or EINTR. When getsockopt
                // succeeds it has replaced error itself, with 0 for an established connection.
                error = ETIMEDOUT;
            }
        }
        if (error != 0) {
            // On Linux a Unix socket whose backlog is full answers a non-blocking connect with
            // EAGAIN, which is shown as busy.
            m_problem = "no device at " + m_path + ": " +
                        (WouldBlock(error) ? std::string("it is busy") : ErrorText(error));
            return false;
        }
    }

    std::uint8_t greeting[kSocketGreetingSize] = {};
    std::size_t got = 0;
    while (got < sizeof greeting) {
        // Asks for no more than the rest of the greeting, so report bytes that follow it stay in
        // the socket for ReadReport.
        const ssize_t n = ::recv(fd, greeting + got, sizeof greeting - got, MSG_DONTWAIT);
        if (n > 0) {
            got += std::size_t(n);
            continue;
        }
        if (n == 0) {
            m_problem = m_path + " closed the connection before sending its IDs";
        } else if (errno == EINTR) {
            continue;
        } else if (!WouldBlock(errno)) {
            m_problem = "cannot read the IDs from " + m_path + ": " + ErrorText(errno);
        } else if (WaitReady(fd, POLLIN, deadline)) {
            continue;
        } else {
            m_problem = "no IDs from " + m_path + " within " + std::to_string(m_greetingTimeoutMs) +
                        " ms; is another host connected to it?";
        }
        return false;
    }
    connection.m_fd = std::move(owned);
    // Low byte first: the bytes D8 04 3C 00 give 0x04D8 and 0x003C.
    connection.m_vendorId = std::uint16_t(greeting[0] | greeting[1] << 8);
    connection.m_productId = std::uint16_t(greeting[2] | greeting[3] << 8);
    return true;
}

void CSocketTransport::DropPending() {
    m_pending = {};
}

std::vector<CDeviceInfo> CSocketTransport::Enumerate() {
    m_problem.clear();
    const CConnection* known = &m_link;
    // An open link is listed with the IDs from its own greeting; no second connection is made.
    if (!m_link.m_fd.IsValid()) {
        // A fresh greeting each time: the device behind PATH may have been replaced.
        DropPending();
        if (!Connect(m_pending)) {
            return {};
        }
        known = &m_pending;
    }
    CDeviceInfo device;
    device.m_path = m_path;
    device.m_vendorId = known->m_vendorId;
    device.m_productId = known->m_productId;
    return {device};
}

bool CSocketTransport::Open(const std::string& path) {
    m_problem.clear();
    if (path != m_path) {
        m_problem = "no device at " + path + " (this link serves " + m_path + ")";
        return false;
    }
    if (m_link.m_fd.IsValid()) {
        Close();
    }
    // The connection parked by Enumerate may have been closed by the peer since; a new one is then
    // made below.
    if (m_pending.m_fd.IsValid() && !LooksAlive(m_pending.m_fd.Get())) {
        DropPending();
    }
    if (!m_pending.m_fd.IsValid() && !Connect(m_pending)) {
        return false;
    }
    m_link = std::move(m_pending);
    m_pending = {};
    m_removed = false;
    m_received.clear();
    m_unsent.clear();
    return true;
}

void CSocketTransport::Close() {
    DropPending();
    m_link = {};
    m_removed = false;
    m_received.clear();
    m_unsent.clear();
}

void CSocketTransport::MarkRemoved() {
    if (m_removed) {
        return;
    }
    m_removed = true;
    {
        std::lock_guard<std::mutex> lock(m_eventMutex);
        m_events.push_back(CDeviceEvent{kDeviceRemoveComplete, kDeviceTypeInterface, m_path});
    }
    // Signalled after the push, so that a host woken by it finds the event.
    m_eventSignal.Signal();
}

std::vector<CDeviceEvent> CSocketTransport::TakeEvents() {
    // Cleared before the swap: the other order could wipe the signal of an event queued just after
    // the swap, which would then sit unnoticed.
    m_eventSignal.Clear();
    std::lock_guard<std::mutex> lock(m_eventMutex);
    std::vector<CDeviceEvent> events;
    events.swap(m_events);
    return events;
}

bool CSocketTransport::WriteReport(const std::uint8_t* report, std::size_t length, int timeoutMs) {
    if (!m_link.m_fd.IsValid() || m_removed || report == nullptr || length != kReportSize) {
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Sends what it can by the deadline; false when the connection failed.
    auto send = [&](const std::uint8_t* data, std::size_t size, std::size_t& sent) {
        sent = 0;
        while (sent < size) {
            const ssize_t n =
                ::send(m_link.m_fd.Get(), data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += std::size_t(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && WouldBlock(errno)) {
                if (!WaitReady(m_link.m_fd.Get(), POLLOUT, deadline)) {
                    // Out of time but not broken: the caller tells this from `sent` being less
                    // than `size`.
                    return true;
                }
            } else {
                return false;
            }
        }
        return true;
    };

    std::size_t sent = 0;
    // The tail of an earlier report must go first, or the peer would take the new bytes as part of
    // that report.
    if (!m_unsent.empty()) {
        if (!send(m_unsent.data(), m_unsent.size(), sent)) {
            MarkRemoved();
            return false;
        }
        m_unsent.erase(m_unsent.begin(), m_unsent.begin() + std::ptrdiff_t(sent));
        // The tail is still not through, so the new report is not begun and none of it is kept.
        if (!m_unsent.empty()) {
            return false;
        }
    }
    if (!send(report, length, sent)) {
        MarkRemoved();
        return false;
    }
    // If 40 of, say, 64 bytes went out, the last 24 wait for the next call, although this one
    // returns false. If none did, nothing is kept and the peer sees nothing of the report.
    if (sent > 0 && sent < length) {
        m_unsent.assign(report + sent, report + length);
    }
    return sent == length;
}

int CSocketTransport::ReadReport(std::uint8_t* report, std::size_t capacity, int timeoutMs,
                                 CWaitObject wake) {
    if (!m_link.m_fd.IsValid() || m_removed || report == nullptr || capacity < kReportSize) {
        return -1;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::uint8_t chunk[kReportSize];
    while (m_received.size() < kReportSize) {
        // Never more than the current report, so the buffer holds at most one.
        const ssize_t n =
            ::recv(m_link.m_fd.Get(), chunk, kReportSize - m_received.size(), MSG_DONTWAIT);
        if (n > 0) {
            m_received.insert(m_received.end(), chunk, chunk + n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && WouldBlock(errno)) {
            if (!WaitReadable(m_link.m_fd.Get(), wake, deadline)) {
                return 0;
            }
        } else {
            MarkRemoved();
            return -1;
        }
    }
    std::memcpy(report, m_received.data(), kReportSize);
    m_received.clear();
    return int(kReportSize);
}

} // namespace vantrel
