#pragma once
// The few socket calls the server makes, non-blocking throughout; one implementation per
// platform (posix/, windows/ with Winsock), picked by the build.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

using NativeSocket = std::intptr_t;
constexpr NativeSocket kNoSocket = -1;

// What ReceiveSome and SendSome return besides a count of bytes.
constexpr std::ptrdiff_t kSocketEnded = 0;       // the peer closed (receive only)
constexpr std::ptrdiff_t kSocketWouldBlock = -1; // nothing now; poll again
constexpr std::ptrdiff_t kSocketFailed = -2;

// The sockets' library, for as long as a server runs (Winsock's start; nothing on POSIX).
class CSocketLibrary {
public:
    CSocketLibrary();
    ~CSocketLibrary();
    CSocketLibrary(const CSocketLibrary&) = delete;
    CSocketLibrary& operator=(const CSocketLibrary&) = delete;
    // Empty once it started; else why not.
    const std::string& Error() const { return m_error; }

private:
    std::string m_error;
};

// A listening socket on the numeric `host` (IPv4, or IPv6 when it holds a ':') and `port`
// (0: one the system picks, given back in `bound`). kNoSocket with the system's reason.
NativeSocket ListenOn(const std::string& host, std::uint16_t port, std::uint16_t& bound,
                      std::string& error);
// A connection waiting on `listener`, or kNoSocket when none is; `peer` its numeric address.
NativeSocket AcceptOn(NativeSocket listener, std::string& peer);
std::ptrdiff_t ReceiveSome(NativeSocket socket, char* bytes, std::size_t size);
std::ptrdiff_t SendSome(NativeSocket socket, const char* bytes, std::size_t size);
// The end of what is sent; the peer reads to it.
void ShutdownSending(NativeSocket socket);
void CloseSocket(NativeSocket socket);

struct CSocketPoll {
    NativeSocket m_socket = kNoSocket;
    bool m_read = false;  // wait until it can be read (or has ended)
    bool m_write = false; // wait until it can be written
    // Filled in by PollSockets.
    bool m_readable = false;
    bool m_writable = false;
    bool m_failed = false; // an error, or the peer gone in both directions
};
// Waits up to timeoutMs (-1: no limit) for any of `sockets`. False on a failure of the
// wait itself (a signal's interruption is not one).
bool PollSockets(std::vector<CSocketPoll>& sockets, int timeoutMs);

// Wakes a PollSockets on another thread: Wake() from any thread makes Socket() readable
// until Drain().
class CSocketWaker {
public:
    CSocketWaker();
    ~CSocketWaker();
    CSocketWaker(const CSocketWaker&) = delete;
    CSocketWaker& operator=(const CSocketWaker&) = delete;

    bool IsValid() const { return m_read != kNoSocket; }
    NativeSocket Socket() const { return m_read; }
    void Wake();
    void Drain();

private:
    NativeSocket m_read = kNoSocket;
    NativeSocket m_write = kNoSocket; // the same socket where one serves both
};

} // namespace vantrel
