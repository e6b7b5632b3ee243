#include "sim/posix/SimulatorServer.h"

#include "codec/Commands.h"
#include "platform/Files.h"
#include "platform/posix/UniqueFd.h"
#include "sim/DeviceSimulator.h"
#include "sim/ReplayDevice.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace vantrel {
namespace {

constexpr int kStopCheckMs = 50;
// A host that takes no reply for this long is dropped rather than holding the server.
constexpr int kSendTimeoutMs = 5000;
constexpr int kListenBacklog = 4;
constexpr std::size_t kReceiveChunk = 4096;

std::string SystemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// 0 when something listens at `address` (it takes connections, or would but for a full
// queue), else the errno of the connect: ECONNREFUSED when nothing does.
int ProbeSocket(const sockaddr_un& address) {
    const CUniqueFd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe.IsValid()) {
        return errno;
    }
    if (connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return 0;
    }
    // A listener whose queue is full refuses a connection that would have to wait.
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : errno;
}

class CServer {
public:
    CServer(const CSimulatorServerOptions& options, const std::function<bool()>& stopRequested)
        : m_options(options), m_stopRequested(stopRequested),
          m_model(options.m_replay ? nullptr
                                   : std::make_unique<CDeviceSimulator>(options.m_simulator)),
          m_device(options.m_replay ? static_cast<ISimulatedDevice&>(*options.m_replay) : *m_model),
          m_start(std::chrono::steady_clock::now()) {}

    int Run();

private:
    std::uint64_t NowUs() const {
        return std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now() - m_start)
                                 .count());
    }
    void Note(EServerNote kind, const std::string& text) const {
        if (m_options.m_note) {
            m_options.m_note(kind, text);
        }
    }
    bool Listen();
    void RemoveSocketFile();
    // Waits up to timeoutUs for a connection; an invalid one when none came.
    CUniqueFd Accept(std::uint64_t timeoutUs);
    void TurnAway();
    // One host session; true when reports were exchanged.
    bool Serve(CUniqueFd connection);
    bool SendAll(int fd, const std::uint8_t* bytes, std::size_t length);
    std::string DescribeFrames(const CSimulatorCounters& before) const;

    const CSimulatorServerOptions& m_options;
    bool StopRequested() const { return m_stopRequested && m_stopRequested(); }
    void WriteFlash();

    const std::function<bool()>& m_stopRequested;
    std::unique_ptr<CDeviceSimulator> m_model; // none while a recording is replayed
    ISimulatedDevice& m_device;
    const std::chrono::steady_clock::time_point m_start;
    CUniqueFd m_listener;
    dev_t m_socketDevice = 0;
    ino_t m_socketInode = 0;
};

bool CServer::Listen() {
    const std::string& path = m_options.m_socketPath;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        Note(EServerNote::Error, "socket path '" + path + "' must be 1 to " +
                                     std::to_string(sizeof address.sun_path - 1) + " bytes long");
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    struct stat existing {};
    if (lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            Note(EServerNote::Error, path + " exists and is not a socket; not replacing it");
            return false;
        }
        // A socket someone listens on is another server's, whose hosts would lose it;
        // only one that nobody answers on is stale.
        const int answer = ProbeSocket(address);
        if (answer != ECONNREFUSED) {
            Note(EServerNote::Error,
                 answer == 0 ? path + " is in use: another simulator serves it; not taking it over"
                             : SystemError("cannot tell whether " + path + " is in use", answer));
            return false;
        }
        if (unlink(path.c_str()) != 0) {
            Note(EServerNote::Error, SystemError("cannot remove the stale socket " + path, errno));
            return false;
        }
    }

    m_listener.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!m_listener.IsValid()) {
        Note(EServerNote::Error, SystemError("cannot create a socket", errno));
        return false;
    }
    if (bind(m_listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener.Get(), kListenBacklog) != 0) {
        Note(EServerNote::Error, SystemError("cannot listen on " + path, errno));
        m_listener.Reset();
        return false;
    }
    struct stat bound {};
    if (lstat(path.c_str(), &bound) == 0) {
        m_socketDevice = bound.st_dev;
        m_socketInode = bound.st_ino;
    }
    return true;
}

void CServer::RemoveSocketFile() {
    // Only our own socket: someone may have replaced it meanwhile.
    struct stat current {};
    if (lstat(m_options.m_socketPath.c_str(), &current) == 0 && S_ISSOCK(current.st_mode) &&
        current.st_dev == m_socketDevice && current.st_ino == m_socketInode) {
        unlink(m_options.m_socketPath.c_str());
    }
}

CUniqueFd CServer::Accept(std::uint64_t timeoutUs) {
    pollfd waiting{m_listener.Get(), POLLIN, 0};
    const timespec limit{time_t(timeoutUs / 1000000), long(timeoutUs % 1000000) * 1000};
    if (ppoll(&waiting, 1, &limit, nullptr) <= 0) {
        return {}; // time-out, or a signal that may have asked to stop
    }
    return CUniqueFd(accept4(m_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
}

void CServer::TurnAway() {
    while (CUniqueFd(accept4(m_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC)).IsValid()) {
    }
}

bool CServer::SendAll(int fd, const std::uint8_t* bytes, std::size_t length) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendTimeoutMs);
    while (length > 0) {
        const ssize_t sent = send(fd, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes += sent;
            length -= std::size_t(sent);
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        if (StopRequested() || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        pollfd writable{fd, POLLOUT, 0};
        poll(&writable, 1, kStopCheckMs);
    }
    return true;
}

std::string CServer::DescribeFrames(const CSimulatorCounters& before) const {
    if (!m_model) {
        const CReplayDevice& replay = *m_options.m_replay;
        if (const std::optional<CReplayDivergence> divergence = replay.Divergence()) {
            return "the session left the recording at " + divergence->m_description;
        }
        return "requests as recorded: " + std::to_string(replay.RequestsMatched()) + " of " +
               std::to_string(replay.RequestsRecorded());
    }
    const CSimulatorCounters now = m_model->Counters();
    std::string text;
    for (std::uint8_t code = CMD_QUERY; code <= CMD_RUN; ++code) {
        const std::uint32_t frames = now.Frames(code) - before.Frames(code);
        if (frames != 0) {
            text +=
                (text.empty() ? "" : ", ") + SimCommandName(code) + " " + std::to_string(frames);
        }
    }
    const std::uint32_t refused = now.m_refusedFrames - before.m_refusedFrames;
    if (refused != 0) {
        text += (text.empty() ? "" : ", ") + std::string("refused ") + std::to_string(refused);
    }
    return text.empty() ? "no frames" : "frames: " + text;
}

bool CServer::Serve(CUniqueFd connection) {
    const int fd = connection.Get();
    Note(EServerNote::Session, "host connected");
    const std::uint8_t greeting[] = {
        std::uint8_t(kSimVendorId & 0xFF), std::uint8_t(kSimVendorId >> 8),
        std::uint8_t(kSimProductId & 0xFF), std::uint8_t(kSimProductId >> 8)};
    const CSimulatorCounters before = m_model ? m_model->Counters() : CSimulatorCounters{};
    std::string reason;
    bool exchanged = false;
    std::vector<std::uint8_t> received;
    const std::uint64_t connectedUs = NowUs();
    const std::uint64_t silentLimitUs = std::uint64_t(m_options.m_silentLimitMs) * 1000;

    if (!SendAll(fd, greeting, sizeof greeting)) {
        reason = "the greeting could not be sent";
    }
    while (reason.empty()) {
        if (StopRequested()) {
            reason = "the simulator is stopping";
            break;
        }
        // Other hosts are turned away while one is served: one that never speaks must
        // not hold the device for ever.
        if (!exchanged && silentLimitUs != 0 && NowUs() - connectedUs >= silentLimitUs) {
            reason = "the host sent nothing for " + std::to_string(m_options.m_silentLimitMs) +
                     " ms; dropped";
            break;
        }
        CSimReport report;
        while (m_device.TakeReport(NowUs(), report)) {
            if (!SendAll(fd, report.data(), report.size())) {
                reason = "the host stopped taking replies";
                break;
            }
        }
        if (!reason.empty()) {
            break;
        }
        if (!m_device.IsPluggedIn()) {
            reason = m_model ? DescribeUnplug(m_model->UnplugReason())
                             : "the device went away, as recorded";
            break;
        }

        std::uint64_t waitUs = kStopCheckMs * 1000;
        if (const std::optional<std::uint64_t> due = m_device.NextReportDue()) {
            const std::uint64_t now = NowUs();
            waitUs = std::min(waitUs, *due > now ? *due - now : 0);
        }
        pollfd waiting[2] = {{fd, POLLIN, 0}, {m_listener.Get(), POLLIN, 0}};
        const timespec limit{time_t(waitUs / 1000000), long(waitUs % 1000000) * 1000};
        if (ppoll(waiting, 2, &limit, nullptr) < 0) {
            continue; // a signal: look at the stop flag again
        }
        if ((waiting[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            std::uint8_t chunk[kReceiveChunk];
            const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
            if (got == 0) {
                reason = "the host closed the connection";
                break;
            }
            if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                reason = SystemError("connection lost", errno);
                break;
            }
            if (got > 0) {
                received.insert(received.end(), chunk, chunk + got);
            }
            std::size_t used = 0;
            while (received.size() - used >= kSimReportSize && m_device.IsPluggedIn()) {
                m_device.ReceiveReport(received.data() + used, kSimReportSize, NowUs());
                used += kSimReportSize;
                exchanged = true;
            }
            received.erase(received.begin(), received.begin() + std::ptrdiff_t(used));
        }
        if ((waiting[1].revents & POLLIN) != 0) {
            TurnAway(); // one host at a time
        }
    }
    connection.Reset();

    if (!exchanged) {
        Note(EServerNote::Session, "host left without sending a report (" + reason + ")");
        return false;
    }
    Note(EServerNote::Session, "host session ended: " + reason + "; " + DescribeFrames(before));
    WriteFlash();
    return true;
}

void CServer::WriteFlash() {
    if (m_options.m_flashOut.empty() || !m_model) {
        return; // a replayed recording has no flash
    }
    // Through a temporary file and a rename, so that a reader never sees half a flash.
    CFileError error;
    if (!ReplaceFile(m_options.m_flashOut, m_model->Flash(), error)) {
        Note(EServerNote::Error, m_options.m_flashOut + ": " + error.m_message);
    }
}

int CServer::Run() {
    if (!Listen()) {
        return 1;
    }
#ifdef __linux__
    // Reports fall due a millisecond apart, and each wait for one would otherwise end up
    // to the system's default slack (50 us) late: 2 % of the link's time, not the device's.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    Note(EServerNote::Session, "listening on " + m_options.m_socketPath + " as 04D8:003C");
    while (!StopRequested()) {
        if (!m_device.IsPluggedIn()) {
            const std::optional<std::uint64_t> due = m_device.ReturnDue();
            if (!due) {
                Note(EServerNote::Session, "the device does not come back; stopping");
                break;
            }
            const std::uint64_t now = NowUs();
            if (now >= *due) {
                m_device.PlugIn();
                Note(EServerNote::Session, "the device is back in its bootloader");
                continue;
            }
            // Away: connections are refused at once, as a missing device would be.
            Accept(std::min<std::uint64_t>(*due - now, kStopCheckMs * 1000));
            continue;
        }
        CUniqueFd connection = Accept(kStopCheckMs * 1000);
        if (!connection.IsValid()) {
            continue;
        }
        if (Serve(std::move(connection)) && m_options.m_once) {
            break;
        }
    }
    m_listener.Reset();
    RemoveSocketFile();
    return 0;
}

} // namespace

std::string DescribeUnplug(ESimUnplugReason reason) {
    switch (reason) {
    case ESimUnplugReason::Run:
        return "the device left the bootloader (run)";
    case ESimUnplugReason::FrameCount:
        return "the device was unplugged (unplug_after)";
    case ESimUnplugReason::Phase:
        return "the device was unplugged (unplug_in)";
    default:
        return "the device was unplugged";
    }
}

std::size_t MaxSocketPathBytes() {
    return sizeof(sockaddr_un::sun_path) - 1;
}

int RunSimulatorServer(const CSimulatorServerOptions& options,
                       const std::function<bool()>& stopRequested) {
    CServer server(options, stopRequested);
    return server.Run();
}

} // namespace vantrel
