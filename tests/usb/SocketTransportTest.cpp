#include "usb/posix/SocketTransport.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vantrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bounds every wait in these tests, so a fault shows up as a failure, never as a hang.
constexpr int kTestWaitMs = 5000;

bool WaitFd(int fd, short events, int timeoutMs) {
    pollfd entry{fd, events, 0};
    return ::poll(&entry, 1, timeoutMs) > 0;
}

Bytes ReadExactly(int fd, std::size_t count) {
    Bytes out;
    std::uint8_t chunk[256];
    while (out.size() < count && WaitFd(fd, POLLIN, kTestWaitMs)) {
        const ssize_t n = ::recv(fd, chunk, std::min(sizeof chunk, count - out.size()), 0);
        if (n <= 0) {
            break;
        }
        out.insert(out.end(), chunk, chunk + n);
    }
    return out;
}

void SendAll(int fd, const Bytes& bytes) {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
}

Bytes Report(std::uint8_t fill) {
    Bytes report(kReportSize, fill);
    report[0] = 0;
    return report;
}

sockaddr_un Address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// A device emulator in miniature: listens at a path in a fresh temporary directory and,
// when told to, accepts one host on a thread and greets it.
class CTestDevice {
public:
    CTestDevice() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vantrel-usb-XXXXXX").string();
        m_dir = ::mkdtemp(pattern.data()) != nullptr ? pattern : "";
        m_path = m_dir + "/device.sock";
    }
    ~CTestDevice() {
        if (m_acceptor.joinable()) {
            m_acceptor.join();
        }
        for (int fd : {m_listener, m_host.load()}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    const std::string& Path() const { return m_path; }

    // Creates the socket file; when `listen` is false nobody will ever answer on it.
    void Listen(bool listen = true) {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(m_listener, 0);
        const sockaddr_un address = Address(m_path);
        ASSERT_EQ(::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address),
                  0);
        if (listen) {
            ASSERT_EQ(::listen(m_listener, 4), 0);
        } else {
            ::close(m_listener);
            m_listener = -1;
        }
    }

    // Accepts one host in the background and sends it `greeting`, then hangs up at once
    // when `hangUp` is set.
    void AcceptOne(Bytes greeting, bool hangUp = false) {
        m_acceptor = std::thread([this, greeting, hangUp] {
            if (!WaitFd(m_listener, POLLIN, kTestWaitMs)) {
                return;
            }
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0 && !greeting.empty()) {
                ::send(fd, greeting.data(), greeting.size(), MSG_NOSIGNAL);
            }
            if (hangUp && fd >= 0) {
                ::close(fd);
                return;
            }
            m_host.store(fd);
        });
    }

    // The accepted host's connection, once the acceptor is done.
    int Host() {
        if (m_acceptor.joinable()) {
            m_acceptor.join();
        }
        return m_host.load();
    }

    void DropHost() {
        const int fd = Host();
        m_host.store(-1);
        ::close(fd);
    }

private:
    std::string m_dir;
    std::string m_path;
    int m_listener = -1;
    std::thread m_acceptor;
    std::atomic<int> m_host{-1};
};

const Bytes kBootloaderGreeting = {0xD8, 0x04, 0x3C, 0x00};

class usb_SocketTransport : public ::testing::Test {
protected:
    void OpenLink() {
        m_device.Listen();
        m_device.AcceptOne(kBootloaderGreeting);
        ASSERT_TRUE(m_transport.Open(m_device.Path())) << m_transport.LastProblem();
        ASSERT_GE(m_device.Host(), 0);
    }

    CTestDevice m_device;
    CSocketTransport m_transport{m_device.Path(), 300};
};

TEST_F(usb_SocketTransport, EnumerateReadsTheGreetingAndOpenKeepsThatConnection) {
    m_device.Listen();
    m_device.AcceptOne({0x34, 0x12, 0x78, 0x56});

    const std::vector<CDeviceInfo> devices = m_transport.Enumerate();
    ASSERT_EQ(devices.size(), 1u) << m_transport.LastProblem();
    EXPECT_EQ(devices[0].m_path, m_device.Path());
    EXPECT_EQ(devices[0].m_vendorId, 0x1234);
    EXPECT_EQ(devices[0].m_productId, 0x5678);
    EXPECT_TRUE(devices[0].m_accessible);

    // The device accepts only once: a second connection would never be greeted.
    ASSERT_TRUE(m_transport.Open(m_device.Path())) << m_transport.LastProblem();
    EXPECT_EQ(m_transport.Enumerate().size(), 1u);
    EXPECT_FALSE(m_transport.Open(m_device.Path() + "x"));
}

TEST_F(usb_SocketTransport, ReportsTravelWholeInBothDirections) {
    OpenLink();
    const int host = m_device.Host();

    const Bytes sent = Report(0x5A);
    ASSERT_TRUE(m_transport.WriteReport(sent.data(), sent.size(), kReportWriteTimeoutMs));
    EXPECT_EQ(ReadExactly(host, kReportSize), sent);
    EXPECT_FALSE(m_transport.WriteReport(sent.data(), 64, kReportWriteTimeoutMs));

    // A report that arrives in parts is kept until it is whole.
    const Bytes first = Report(0x01);
    SendAll(host, Bytes(first.begin(), first.begin() + 10));
    Bytes received(kReportSize);
    EXPECT_EQ(m_transport.ReadReport(received.data(), received.size(), 20, {}), 0);
    SendAll(host, Bytes(first.begin() + 10, first.end()));
    ASSERT_EQ(m_transport.ReadReport(received.data(), received.size(), kTestWaitMs, {}),
              int(kReportSize));
    EXPECT_EQ(received, first);

    // Back-to-back reports come out one per read.
    Bytes two = Report(0x02);
    const Bytes third = Report(0x03);
    two.insert(two.end(), third.begin(), third.end());
    SendAll(host, two);
    ASSERT_EQ(m_transport.ReadReport(received.data(), received.size(), kTestWaitMs, {}),
              int(kReportSize));
    EXPECT_EQ(received, Report(0x02));
    ASSERT_EQ(m_transport.ReadReport(received.data(), received.size(), kTestWaitMs, {}),
              int(kReportSize));
    EXPECT_EQ(received, third);
    EXPECT_EQ(m_transport.ReadReport(received.data(), received.size(), 0, {}), 0);
}

TEST_F(usb_SocketTransport, PeerCloseEndsReadsAndRaisesOneRemovalEvent) {
    OpenLink();
    const int events = int(m_transport.EventWaitObject().m_native);
    ASSERT_GE(events, 0);
    EXPECT_FALSE(WaitFd(events, POLLIN, 0));

    m_device.DropHost();
    Bytes received(kReportSize);
    EXPECT_EQ(m_transport.ReadReport(received.data(), received.size(), kTestWaitMs, {}), -1);
    EXPECT_EQ(m_transport.ReadReport(received.data(), received.size(), kTestWaitMs, {}), -1);
    const Bytes report = Report(0x00);
    EXPECT_FALSE(m_transport.WriteReport(report.data(), report.size(), kReportWriteTimeoutMs));

    ASSERT_TRUE(WaitFd(events, POLLIN, kTestWaitMs));
    const std::vector<CDeviceEvent> taken = m_transport.TakeEvents();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].m_event, kDeviceRemoveComplete);
    EXPECT_EQ(taken[0].m_deviceType, kDeviceTypeInterface);
    EXPECT_EQ(taken[0].m_path, m_device.Path());
    EXPECT_FALSE(WaitFd(events, POLLIN, 0));
    EXPECT_TRUE(m_transport.TakeEvents().empty());
}

TEST_F(usb_SocketTransport, WriteToAClosedPeerFailsWithoutASignal) {
    OpenLink();
    m_device.DropHost();
    // Without MSG_NOSIGNAL this would end the test process with SIGPIPE.
    const Bytes report = Report(0x00);
    EXPECT_FALSE(m_transport.WriteReport(report.data(), report.size(), kReportWriteTimeoutMs));
    ASSERT_TRUE(WaitFd(int(m_transport.EventWaitObject().m_native), POLLIN, kTestWaitMs));
    EXPECT_EQ(m_transport.TakeEvents().size(), 1u);
}

TEST_F(usb_SocketTransport, NoDeviceWhenNothingAnswers) {
    struct Case {
        const char* name;
        void (*prepare)(CTestDevice&);
        const char* problem;
    };
    const Case cases[] = {
        {"no socket file", [](CTestDevice&) {}, "No such file"},
        {"nobody listening", [](CTestDevice& d) { d.Listen(false); }, "refused"},
        {"listening but never accepting", [](CTestDevice& d) { d.Listen(); }, "no IDs"},
        {"accepted but silent",
         [](CTestDevice& d) {
             d.Listen();
             d.AcceptOne({});
         },
         "no IDs"},
        {"closed before the greeting was complete",
         [](CTestDevice& d) {
             d.Listen();
             d.AcceptOne({0xD8, 0x04}, true);
         },
         "closed the connection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestDevice device;
        c.prepare(device);
        CSocketTransport transport(device.Path(), 200);
        EXPECT_TRUE(transport.Enumerate().empty());
        EXPECT_NE(transport.LastProblem().find(device.Path()), std::string::npos)
            << transport.LastProblem();
        EXPECT_NE(transport.LastProblem().find(c.problem), std::string::npos)
            << transport.LastProblem();
        EXPECT_FALSE(transport.Open(device.Path()));
    }
}

TEST_F(usb_SocketTransport, ASilentOpenDeviceOnlyTimesOut) {
    OpenLink();
    Bytes received(kReportSize);
    EXPECT_EQ(m_transport.ReadReport(received.data(), received.size(), 20, {}), 0);
    EXPECT_TRUE(m_transport.TakeEvents().empty());
    m_transport.Close();
    EXPECT_EQ(m_transport.ReadReport(received.data(), received.size(), 20, {}), -1);
    // The device sees the host go.
    EXPECT_TRUE(ReadExactly(m_device.Host(), 1).empty());
}

} // namespace
} // namespace vantrel
