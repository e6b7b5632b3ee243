#include "sim/linux/GadgetServer.h"

#include "codec/Commands.h"
#include "platform/Files.h"
#include "sim/DeviceSimulator.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace vantrel {
namespace {

constexpr int kStopCheckMs = 50;
// After a bind the kernel makes the gadget's node anew; it takes a moment to appear.
constexpr int kNodeReturnMs = 3000;
constexpr const char* kConfigRoot = "/sys/kernel/config/usb_gadget";

std::string SystemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

class CGadgetServer {
public:
    CGadgetServer(const CGadgetServerOptions& options, const std::function<bool()>& stop)
        : m_options(options), m_stop(stop), m_device(options.m_simulator),
          m_start(std::chrono::steady_clock::now()) {}
    ~CGadgetServer() { CloseNode(); }
    CGadgetServer(const CGadgetServer&) = delete;
    CGadgetServer& operator=(const CGadgetServer&) = delete;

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
    bool FindGadget();
    bool OpenNode();
    void CloseNode();
    // Writes the UDC file: the controller's name binds, a bare newline unbinds (an empty
    // write is refused by the kernel).
    bool WriteUdc(const std::string& text);
    // Moves reports both ways until the device leaves the bus or the server stops.
    void Serve();
    void SaveFlash();
    std::string DescribeFrames() const;

    const CGadgetServerOptions& m_options;
    const std::function<bool()>& m_stop;
    CDeviceSimulator m_device;
    const std::chrono::steady_clock::time_point m_start;
    std::string m_gadgetDir;
    std::string m_udcName;
    int m_fd = -1;
    CSimulatorCounters m_countersAtBind;
    std::uint32_t m_lostReplies = 0; // since the bind: refused by the bus, as if on the wire
};

bool CGadgetServer::FindGadget() {
    struct stat node {};
    if (::stat(m_options.m_devicePath.c_str(), &node) != 0) {
        Note(EServerNote::Error, SystemError("cannot use " + m_options.m_devicePath, errno) +
                                     "; create and bind the gadget first "
                                     "(scripts/rx4-gadget.sh create)");
        return false;
    }
    if (!S_ISCHR(node.st_mode)) {
        Note(EServerNote::Error, m_options.m_devicePath + " is not a HID gadget device node");
        return false;
    }
    m_gadgetDir = m_options.m_gadgetDir;
    if (m_gadgetDir.empty()) {
        const std::string number =
            std::to_string(major(node.st_rdev)) + ":" + std::to_string(minor(node.st_rdev));
        m_gadgetDir = FindGadgetOfDevice(kConfigRoot, number);
        if (m_gadgetDir.empty()) {
            Note(EServerNote::Error, "no gadget under " + std::string(kConfigRoot) + " owns " +
                                         m_options.m_devicePath + "; name it with --gadget DIR");
            return false;
        }
    }
    std::ifstream udc(m_gadgetDir + "/UDC");
    std::getline(udc, m_udcName);
    m_udcName = Trimmed(m_udcName);
    if (!udc && m_udcName.empty()) {
        Note(EServerNote::Error, "cannot read " + m_gadgetDir + "/UDC; is it a gadget folder?");
        return false;
    }
    if (m_udcName.empty()) {
        Note(EServerNote::Error, "the gadget " + m_gadgetDir +
                                     " is bound to no USB device controller; bind it first "
                                     "(scripts/rx4-gadget.sh bind)");
        return false;
    }
    return true;
}

bool CGadgetServer::OpenNode() {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kNodeReturnMs);
    for (;;) {
        m_fd = ::open(m_options.m_devicePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (m_fd >= 0) {
            return true;
        }
        const int error = errno;
        if (error != ENOENT && error != ENODEV && error != ENXIO) {
            Note(EServerNote::Error, SystemError("cannot open " + m_options.m_devicePath, error));
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline || m_stop()) {
            Note(EServerNote::Error, SystemError("cannot open " + m_options.m_devicePath, error));
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void CGadgetServer::CloseNode() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool CGadgetServer::WriteUdc(const std::string& text) {
    const std::string path = m_gadgetDir + "/UDC";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        Note(EServerNote::Error, SystemError("cannot open " + path, errno));
        return false;
    }
    const ssize_t written = ::write(fd, text.data(), text.size());
    const int error = errno;
    ::close(fd);
    if (written != ssize_t(text.size())) {
        Note(EServerNote::Error, SystemError("cannot write '" + Trimmed(text) + "' to " + path,
                                             written < 0 ? error : EIO));
        return false;
    }
    return true;
}

std::string CGadgetServer::DescribeFrames() const {
    const CSimulatorCounters now = m_device.Counters();
    std::string text;
    for (std::uint8_t code = CMD_QUERY; code <= CMD_RUN; ++code) {
        const std::uint32_t frames = now.Frames(code) - m_countersAtBind.Frames(code);
        if (frames != 0) {
            text +=
                (text.empty() ? "" : ", ") + SimCommandName(code) + " " + std::to_string(frames);
        }
    }
    const std::uint32_t refused = now.m_refusedFrames - m_countersAtBind.m_refusedFrames;
    if (refused != 0) {
        text += (text.empty() ? "" : ", ") + std::string("refused ") + std::to_string(refused);
    }
    if (m_lostReplies != 0) {
        text += (text.empty() ? "" : ", ") + std::string("replies lost ") +
                std::to_string(m_lostReplies);
    }
    return text.empty() ? "no frames" : "frames: " + text;
}

void CGadgetServer::SaveFlash() {
    if (m_options.m_flashOut.empty()) {
        return;
    }
    CFileError error;
    if (!ReplaceFile(m_options.m_flashOut, m_device.Flash(), error)) {
        Note(EServerNote::Error, m_options.m_flashOut + ": " + error.m_message);
    }
}

void CGadgetServer::Serve() {
    std::optional<CSimReport> pending; // taken from the device, not yet on the bus
    while (!m_stop() && m_device.IsPluggedIn()) {
        if (!pending) {
            CSimReport report;
            if (m_device.TakeReport(NowUs(), report)) {
                pending = report;
            }
        }
        if (pending) {
            const ssize_t written = ::write(m_fd, pending->data() + 1, kSimReportPayloadSize);
            if (written == ssize_t(kSimReportPayloadSize)) {
                pending.reset();
                continue;
            }
            if (written < 0 && errno != EAGAIN && errno != EINTR) {
                // No host has configured the device (ESHUTDOWN), or the bus failed: the
                // report is lost, as it would be on the wire.
                pending.reset();
                ++m_lostReplies;
            }
        }

        std::uint64_t waitUs = kStopCheckMs * 1000;
        if (!pending) {
            if (const std::optional<std::uint64_t> due = m_device.NextReportDue()) {
                const std::uint64_t now = NowUs();
                waitUs = std::min(waitUs, *due > now ? *due - now : 0);
            }
        }
        pollfd waiting{m_fd, short(POLLIN | (pending ? POLLOUT : 0)), 0};
        const timespec limit{time_t(waitUs / 1000000), long(waitUs % 1000000) * 1000};
        if (::ppoll(&waiting, 1, &limit, nullptr) <= 0) {
            continue; // time-out, or a signal: look at the stop flag again
        }
        if ((waiting.revents & POLLIN) != 0) {
            CSimReport report{};
            const ssize_t got = ::read(m_fd, report.data() + 1, kSimReportPayloadSize);
            if (got > 0) {
                m_device.ReceiveReport(report.data(), report.size(), NowUs());
            }
        }
        if ((waiting.revents & (POLLERR | POLLNVAL)) != 0 && (waiting.revents & POLLIN) == 0) {
            // Nothing to read and the node is broken: do not spin on it.
            std::this_thread::sleep_for(std::chrono::milliseconds(kStopCheckMs));
        }
    }
}

int CGadgetServer::Run() {
    if (!FindGadget() || !OpenNode()) {
        return 1;
    }
    Note(EServerNote::Session, "serving " + m_options.m_devicePath + " as 04D8:003C (gadget " +
                                   m_gadgetDir + " on " + m_udcName + ")");
    while (!m_stop()) {
        m_countersAtBind = m_device.Counters();
        m_lostReplies = 0;
        Serve();
        if (m_stop()) {
            // What the host got this far, for a test that stops a device it waited on.
            Note(EServerNote::Session, "stopped; " + DescribeFrames());
            break;
        }
        // The device left: off the bus, as a real unplug or a started application is.
        CloseNode();
        const bool unbound = WriteUdc("\n");
        Note(EServerNote::Session,
             DescribeUnplug(m_device.UnplugReason()) + "; gadget unbound; " + DescribeFrames());
        SaveFlash();
        if (!unbound || m_options.m_once) {
            return unbound ? 0 : 1;
        }
        const std::optional<std::uint64_t> due = m_device.ReturnDue();
        if (!due) {
            Note(EServerNote::Session, "the device does not come back; stopping");
            return 0;
        }
        while (!m_stop() && NowUs() < *due) {
            const std::uint64_t leftUs = *due - NowUs();
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::min<std::uint64_t>(leftUs, kStopCheckMs * 1000)));
        }
        if (m_stop()) {
            return 0;
        }
        m_device.PlugIn();
        if (!WriteUdc(m_udcName + "\n") || !OpenNode()) {
            return 1;
        }
        Note(EServerNote::Session, "the device is back on the bus, in its bootloader");
    }
    SaveFlash();
    return 0;
}

} // namespace

std::string FindGadgetOfDevice(const std::string& configRoot, const std::string& deviceNumber) {
    namespace fs = std::filesystem;
    std::error_code error;
    for (const fs::directory_entry& gadget : fs::directory_iterator(configRoot, error)) {
        std::error_code inner;
        const fs::path functions = gadget.path() / "functions";
        for (const fs::directory_entry& function : fs::directory_iterator(functions, inner)) {
            if (function.path().filename().string().rfind("hid.", 0) != 0) {
                continue;
            }
            std::ifstream dev(function.path() / "dev");
            std::string number;
            std::getline(dev, number);
            if (Trimmed(number) == deviceNumber) {
                return gadget.path().string();
            }
        }
    }
    return {};
}

int RunGadgetServer(const CGadgetServerOptions& options, const std::function<bool()>& stop) {
    CGadgetServer server(options, stop);
    return server.Run();
}

} // namespace vantrel
