#include "usb/linux/HidapiTransport.h"

#include "platform/EventSignal.h"
#include "platform/posix/UniqueFd.h"
#include "usb/ReportWriter.h"
#include "usb/linux/HidrawList.h"
#include "usb/linux/HidrawReader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <hidapi.h>
#include <memory>
#include <mutex>

#ifdef __linux__
#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>
#endif

namespace vantrel {
namespace {

// The library's messages are wide strings; ours are narrow. Its texts are ASCII.
std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; text != nullptr && *text != L'\0'; ++text) {
        out.push_back(*text >= 0x20 && *text < 0x7F ? char(*text) : '?');
    }
    return out;
}

std::string PermissionProblem(const std::string& path) {
    return "no permission to open " + path +
           "; install the udev rule (packaging/70-korvane-rx4.rules) or run as a user with "
           "access";
}

// Empty when we may read and write the device node.
std::string AccessProblem(const std::string& path) {
#ifdef __linux__
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM) {
            return PermissionProblem(path);
        }
        return "cannot open " + path + ": " + std::strerror(error);
    }
#else
    (void)path;
#endif
    return {};
}

// hidapi keeps one process-wide error string that hid_init and hid_open_path replace and
// hid_error(NULL) reads, without a lock of its own: sessions on several threads at once would free
// it twice. Every call that touches the library's global state goes through this lock.
std::mutex& HidapiLock() {
    static std::mutex lock;
    return lock;
}

#ifdef __linux__
// The monitor owns its descriptor and closes it when the last reference goes.
struct CUdevRelease {
    void operator()(udev* context) const { udev_unref(context); }
    void operator()(udev_monitor* monitor) const { udev_monitor_unref(monitor); }
};
using CUdevPtr = std::unique_ptr<udev, CUdevRelease>;
using CUdevMonitorPtr = std::unique_ptr<udev_monitor, CUdevRelease>;
#endif

} // namespace

// What the open device's own read and write errors tell: the device is gone. udev says
// so too, but only while its daemon runs; an error on the handle needs nothing else.
// Shared with the writer thread, which may outlive the transport.
struct CLossNotice {
    std::mutex m_mutex;
    std::string m_path;                  // the open device's path; empty while closed
    std::uint64_t m_generation = 0;      // one per Open, so a late error of a stale
    std::uint64_t m_reportedFor = ~0ULL; // handle cannot report the new device
    std::vector<CDeviceEvent> m_events;
    CEventSignal m_signal;

    // Queues one removal per opened device; later errors add nothing.
    void Report(std::uint64_t generation) {
        {
            std::lock_guard lock(m_mutex);
            if (generation != m_generation || m_path.empty() || m_reportedFor == generation) {
                return;
            }
            m_reportedFor = generation;
            m_events.push_back({kDeviceRemoveComplete, kDeviceTypeInterface, m_path});
        }
        m_signal.Signal();
    }
};

struct CHidapiTransport::CImpl {
    bool m_libraryReady = false;
    std::string m_problem;
    CHidrawReader m_reader;
    std::unique_ptr<CReportWriter> m_writer;
    std::uint64_t m_generation = 0;
    std::shared_ptr<CLossNotice> m_loss = std::make_shared<CLossNotice>();

#ifdef __linux__
    // The monitor goes first: it holds a reference to the context.
    CUdevPtr m_udev;
    CUdevMonitorPtr m_monitor;
    int m_monitorFd = -1; // the monitor's, valid while it lives
    // The host waits on one object: this epoll descriptor, ready when the udev monitor or
    // the loss notice is.
    CUniqueFd m_waitFd;
#endif

    void StartMonitor();
    void StopMonitor();
    void StartWait();
};

void CHidapiTransport::CImpl::StartWait() {
#ifdef __linux__
    m_waitFd.Reset(::epoll_create1(EPOLL_CLOEXEC));
    if (!m_waitFd.IsValid()) {
        return;
    }
    for (const int fd : {m_monitorFd, int(m_loss->m_signal.WaitObject().m_native)}) {
        if (fd >= 0) {
            epoll_event entry{};
            entry.events = EPOLLIN;
            entry.data.fd = fd;
            ::epoll_ctl(m_waitFd.Get(), EPOLL_CTL_ADD, fd, &entry);
        }
    }
#endif
}

void CHidapiTransport::CImpl::StartMonitor() {
#ifdef __linux__
    m_udev.reset(udev_new());
    if (!m_udev) {
        return;
    }
    m_monitor.reset(udev_monitor_new_from_netlink(m_udev.get(), "udev"));
    if (!m_monitor ||
        udev_monitor_filter_add_match_subsystem_devtype(m_monitor.get(), "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(m_monitor.get()) < 0) {
        StopMonitor();
        return;
    }
    m_monitorFd = udev_monitor_get_fd(m_monitor.get());
    // TakeEvents must never wait.
    const int flags = ::fcntl(m_monitorFd, F_GETFL);
    if (flags < 0 || ::fcntl(m_monitorFd, F_SETFL, flags | O_NONBLOCK) < 0) {
        StopMonitor();
    }
#endif
}

void CHidapiTransport::CImpl::StopMonitor() {
#ifdef __linux__
    m_monitorFd = -1;
    m_monitor.reset();
    m_udev.reset();
#endif
}

CHidapiTransport::CHidapiTransport() : m_impl(std::make_unique<CImpl>()) {
    {
        std::lock_guard lock(HidapiLock());
        m_impl->m_libraryReady = hid_init() == 0;
    }
    m_impl->StartMonitor();
    m_impl->StartWait();
}

CHidapiTransport::~CHidapiTransport() {
    Close();
#ifdef __linux__
    m_impl->m_waitFd.Reset();
#endif
    m_impl->StopMonitor();
}

std::vector<CDeviceInfo> CHidapiTransport::Enumerate() {
    m_impl->m_problem.clear();
    std::vector<CDeviceInfo> devices;
    std::vector<CHidrawNode> nodes;
    if (!ListHidrawNodes(nodes, m_impl->m_problem)) {
        return devices;
    }
    for (CHidrawNode& node : nodes) {
        CDeviceInfo device;
        device.m_path = std::move(node.m_node);
        device.m_vendorId = node.m_vendorId;
        device.m_productId = node.m_productId;
        if (device.m_vendorId == kBootloaderVendorId &&
            device.m_productId == kBootloaderProductId) {
            device.m_problem = AccessProblem(device.m_path);
            device.m_accessible = device.m_problem.empty();
            device.m_location = std::move(node.m_usbPort);
        }
        devices.push_back(std::move(device));
    }
    return devices;
}

bool CHidapiTransport::Open(const std::string& path) {
    Close();
    m_impl->m_problem.clear();
    if (!m_impl->m_libraryReady) {
        m_impl->m_problem = "the HID library could not be started";
        return false;
    }
    hid_device* writer = nullptr;
    std::string detail;
    {
        std::lock_guard lock(HidapiLock());
        writer = hid_open_path(path.c_str());
        if (writer == nullptr) {
            // Read under the same lock: another thread's open would replace it.
            detail = Narrow(hid_error(nullptr));
        }
    }
    if (writer != nullptr && !m_impl->m_reader.Open(path, detail)) {
        hid_close(writer);
        writer = nullptr;
    }
    if (writer == nullptr) {
        std::string problem = AccessProblem(path);
        if (problem.empty()) {
            problem = detail.starts_with("cannot open ")
                          ? detail
                          : "cannot open " + path + (detail.empty() ? "" : ": " + detail);
        }
        m_impl->m_problem = problem;
        return false;
    }
    const std::uint64_t generation = ++m_impl->m_generation;
    {
        std::lock_guard lock(m_impl->m_loss->m_mutex);
        m_impl->m_loss->m_path = path;
        m_impl->m_loss->m_generation = generation;
    }
    // The writer thread gets a handle of its own: it may outlive this transport's handles
    // while the system finishes a stuck write.
    m_impl->m_writer = std::make_unique<CReportWriter>(
        [writer, loss = m_impl->m_loss, generation](const std::uint8_t* report,
                                                    std::size_t length) {
            const int written = hid_write(writer, report, length);
            if (written < 0) {
                // A device that is merely slow holds the write instead; an error means
                // the handle is dead (ENODEV, EIO, a hang-up).
                loss->Report(generation);
            }
            return written == int(length);
        },
        [writer] { hid_close(writer); });
    return true;
}

void CHidapiTransport::Close() {
    {
        std::lock_guard lock(m_impl->m_loss->m_mutex);
        m_impl->m_loss->m_path.clear();
    }
    m_impl->m_writer.reset();
    m_impl->m_reader.Close();
}

std::string CHidapiTransport::LastProblem() const {
    return m_impl->m_problem;
}

bool CHidapiTransport::WriteReport(const std::uint8_t* report, std::size_t length, int timeoutMs) {
    return m_impl->m_writer && m_impl->m_writer->Write(report, length, timeoutMs);
}

int CHidapiTransport::ReadReport(std::uint8_t* report, std::size_t capacity, int timeoutMs,
                                 CWaitObject wake) {
    if (!m_impl->m_reader.IsOpen() || report == nullptr || capacity < kReportSize) {
        return -1;
    }
    std::array<std::uint8_t, kReportSize> buffer{};
    const int got = m_impl->m_reader.Read(buffer.data(), buffer.size(),
                                          std::clamp(timeoutMs, 0, kReportReadTimeoutMs), wake);
    if (got < 0) {
        m_impl->m_loss->Report(m_impl->m_generation);
        return -1;
    }
    if (got == 0) {
        return 0;
    }
    if (std::size_t(got) >= kReportSize) {
        std::memcpy(report, buffer.data(), kReportSize);
        return int(kReportSize);
    }
    report[0] = 0;
    std::memcpy(report + 1, buffer.data(), std::size_t(got));
    return got + 1;
}

CWaitObject CHidapiTransport::EventWaitObject() const {
#ifdef __linux__
    return {m_impl->m_waitFd.Get()};
#else
    return {};
#endif
}

std::vector<CDeviceEvent> CHidapiTransport::TakeEvents() {
    std::vector<CDeviceEvent> events;
    {
        CLossNotice& loss = *m_impl->m_loss;
        loss.m_signal.Clear();
        std::lock_guard lock(loss.m_mutex);
        events.swap(loss.m_events);
    }
#ifdef __linux__
    if (!m_impl->m_monitor) {
        return events;
    }
    // Bounded, so a flood of events cannot hold the host thread.
    for (int round = 0; round < 256; ++round) {
        udev_device* device = udev_monitor_receive_device(m_impl->m_monitor.get());
        if (device == nullptr) {
            // Filtered or foreign messages also come back empty; stop only when the
            // socket has nothing more.
            pollfd entry{m_impl->m_monitorFd, POLLIN, 0};
            if (::poll(&entry, 1, 0) <= 0) {
                break;
            }
            continue;
        }
        const char* action = udev_device_get_action(device);
        const char* node = udev_device_get_devnode(device);
        if (action != nullptr && node != nullptr) {
            if (std::strcmp(action, "remove") == 0) {
                events.push_back({kDeviceRemoveComplete, kDeviceTypeInterface, node});
            } else if (std::strcmp(action, "add") == 0) {
                events.push_back({kDeviceArrival, kDeviceTypeInterface, node});
            }
        }
        udev_device_unref(device);
    }
#endif
    return events;
}

} // namespace vantrel
