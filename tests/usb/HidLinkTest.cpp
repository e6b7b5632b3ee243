#include "usb/HidLink.h"

#include <algorithm>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What the fake transport is told to do and what it saw. Owned by the test, so it
// survives the link that owns the transport.
struct CScript {
    std::vector<CDeviceInfo> m_devices;
    std::set<std::string> m_unopenable;
    std::deque<bool> m_writeResults; // per report; true once used up
    std::deque<Bytes> m_reads;       // an empty entry stands for a failed read (-1)
    // Each write takes this long on `m_clock` (at most its time limit) and fails once it
    // runs out: a device that takes no reports. 0: writes take no time.
    int m_writeTakesMs = 0;
    CManualClock* m_clock = nullptr;

    std::vector<std::string> m_opened;
    int m_closes = 0;
    std::vector<Bytes> m_written;
    std::vector<int> m_writeTimeouts;
    std::vector<int> m_readTimeouts;
};

class CScriptedTransport final : public IReportTransport {
public:
    explicit CScriptedTransport(CScript& script) : m_script(script) {}

    std::vector<CDeviceInfo> Enumerate() override { return m_script.m_devices; }
    bool Open(const std::string& path) override {
        if (m_script.m_unopenable.count(path) != 0) {
            m_problem = "cannot open " + path + ": device busy";
            return false;
        }
        m_script.m_opened.push_back(path);
        return true;
    }
    void Close() override { ++m_script.m_closes; }
    std::string LastProblem() const override { return m_problem; }

    bool WriteReport(const std::uint8_t* report, std::size_t length, int timeoutMs) override {
        m_script.m_written.emplace_back(report, report + length);
        m_script.m_writeTimeouts.push_back(timeoutMs);
        if (m_script.m_writeTakesMs > 0) {
            m_script.m_clock->Advance(std::uint32_t(std::min(m_script.m_writeTakesMs, timeoutMs)));
            if (m_script.m_writeTakesMs >= timeoutMs) {
                return false;
            }
        }
        if (m_script.m_writeResults.empty()) {
            return true;
        }
        const bool result = m_script.m_writeResults.front();
        m_script.m_writeResults.pop_front();
        return result;
    }
    int ReadReport(std::uint8_t* report, std::size_t capacity, int timeoutMs,
                   CWaitObject /*wake*/) override {
        m_script.m_readTimeouts.push_back(timeoutMs);
        if (m_script.m_reads.empty()) {
            return 0;
        }
        const Bytes next = m_script.m_reads.front();
        m_script.m_reads.pop_front();
        if (next.empty() || next.size() > capacity) {
            return -1;
        }
        std::copy(next.begin(), next.end(), report);
        return int(next.size());
    }
    CWaitObject EventWaitObject() const override { return {}; }
    std::vector<CDeviceEvent> TakeEvents() override { return {}; }

private:
    CScript& m_script;
    std::string m_problem;
};

CDeviceInfo Device(std::string path, std::uint16_t vendorId = kBootloaderVendorId,
                   std::uint16_t productId = kBootloaderProductId) {
    CDeviceInfo info;
    info.m_path = std::move(path);
    info.m_vendorId = vendorId;
    info.m_productId = productId;
    return info;
}

CDeviceInfo Inaccessible(std::string path) {
    CDeviceInfo info = Device(path);
    info.m_accessible = false;
    info.m_problem = "no permission to open " + path;
    return info;
}

class usb_HidLink : public ::testing::Test {
protected:
    usb_HidLink() {
        CipherSetupLinkKey(m_keys, 0x1234ABCDu);
        m_link.SetLinkKeys(m_keys);
    }

    void OpenOne(const std::string& path = "/dev/hidraw4") {
        m_script.m_devices = {Device(path)};
        ASSERT_EQ(m_link.Open(kBootloaderVendorId, kBootloaderProductId), 1);
    }

    Bytes Decipher(const Bytes& report) const {
        Bytes piece(report.begin() + 1, report.end());
        CipherLinkDecode(m_keys, piece.data(), std::uint32_t(piece.size()));
        return piece;
    }

    CRoundKeys m_keys{};
    CScript m_script;
    CHidLink m_link{std::make_unique<CScriptedTransport>(m_script)};
};

TEST_F(usb_HidLink, WriteSendsEachPieceEncipheredWithZeroFiller) {
    struct Case {
        int length;
        std::size_t reports;
    };
    // Time stands still, so the last piece gets the whole deadline however busy the machine.
    CManualClock clock;
    m_link.SetClock(&clock);
    for (const Case c : {Case{1, 1}, Case{64, 1}, Case{65, 2}, Case{128, 2}, Case{129, 3}}) {
        SCOPED_TRACE(c.length);
        OpenOne();
        m_script.m_written.clear();
        // Exactly `length` bytes on the heap: a read past the run trips the sanitizer.
        Bytes run(std::size_t(c.length));
        for (std::size_t i = 0; i < run.size(); ++i) {
            run[i] = std::uint8_t(0xA0 + i * 7);
        }
        const Bytes original = run;

        EXPECT_NE(m_link.Write(run.data(), c.length), 0);

        EXPECT_EQ(run, original);
        ASSERT_EQ(m_script.m_written.size(), c.reports);
        Bytes received;
        for (const Bytes& report : m_script.m_written) {
            ASSERT_EQ(report.size(), kReportSize);
            EXPECT_EQ(report[0], 0);
            const Bytes piece = Decipher(report);
            received.insert(received.end(), piece.begin(), piece.end());
        }
        EXPECT_TRUE(std::equal(original.begin(), original.end(), received.begin()));
        EXPECT_TRUE(std::all_of(received.begin() + c.length, received.end(),
                                [](std::uint8_t b) { return b == 0; }));
        EXPECT_EQ(m_script.m_writeTimeouts.back(), kReportWriteTimeoutMs);
        m_link.Close();
    }
}

TEST_F(usb_HidLink, WriteSendsNothingWithoutBytesOrLink) {
    const Bytes run(10, 0x42);
    EXPECT_EQ(m_link.Write(run.data(), 10), 0); // never opened
    OpenOne();
    EXPECT_EQ(m_link.Write(run.data(), 0), 0);
    EXPECT_EQ(m_link.Write(run.data(), -1), 0);
    EXPECT_EQ(m_link.Write(nullptr, 10), 0);
    m_link.Close();
    EXPECT_EQ(m_link.Write(run.data(), 10), 0);
    EXPECT_TRUE(m_script.m_written.empty());
}

TEST_F(usb_HidLink, WriteGoesOnAfterAFailedPieceAndReportsTheLast) {
    OpenOne();
    const Bytes run(129, 0x11);
    m_script.m_writeResults = {false, true, true};
    EXPECT_NE(m_link.Write(run.data(), 129), 0);
    EXPECT_EQ(m_script.m_written.size(), 3u);

    m_script.m_writeResults = {true, true, false};
    EXPECT_EQ(m_link.Write(run.data(), 129), 0);
    EXPECT_EQ(m_script.m_written.size(), 6u);
}

// A device that stops taking reports must not hold a worker pass (and with it the dialog's
// close) for the sum of every piece's time limit: one deadline covers the whole frame.
TEST_F(usb_HidLink, AFrameOfPiecesSharesOneWriteDeadline) {
    struct Case {
        int writeTakesMs;
        int length;
        bool written;
        std::size_t reports; // tried before the deadline
    };
    for (const Case c : {Case{kReportWriteTimeoutMs * 2, 512, false, 1},
                         Case{kReportWriteTimeoutMs, 512, false, 1},
                         Case{300, 512, false, 4}, // 300, 300, 300, then 100 left runs out
                         Case{100, 512, true, 8}, Case{124, 512, true, 8}}) {
        SCOPED_TRACE(c.writeTakesMs);
        CManualClock clock;
        clock.Set(0xFFFFFF00u); // the tick count wraps within the frame
        m_link.SetClock(&clock);
        m_script.m_clock = &clock;
        m_script.m_writeTakesMs = c.writeTakesMs;
        m_script.m_writeTimeouts.clear();
        OpenOne();
        const Bytes frame(std::size_t(c.length), 0x5A);

        EXPECT_EQ(m_link.Write(frame.data(), c.length) != 0, c.written);

        EXPECT_EQ(m_script.m_writeTimeouts.size(), c.reports);
        EXPECT_LE(clock.TickCount() - 0xFFFFFF00u, std::uint32_t(kReportWriteTimeoutMs));
        int remaining = kReportWriteTimeoutMs;
        for (const int timeout : m_script.m_writeTimeouts) {
            EXPECT_EQ(timeout, remaining); // each piece gets what is left of the frame's time
            remaining -= std::min(timeout, c.writeTakesMs);
        }
        m_link.Close();
    }
}

TEST_F(usb_HidLink, ReadDeciphersOneReportWhateverItsId) {
    OpenOne();
    Bytes plain(kReportPayloadSize);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        plain[i] = std::uint8_t(i * 3 + 1);
    }
    Bytes report(1, 0x55);
    report.insert(report.end(), plain.begin(), plain.end());
    CipherLinkEncode(m_keys, report.data() + 1, std::uint32_t(kReportPayloadSize));
    m_script.m_reads = {report};

    Bytes destination(245, 0xEE);
    ASSERT_EQ(m_link.Read(destination.data(), int(destination.size())), kReportPayloadSize);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), destination.begin()));
    EXPECT_EQ(destination[kReportPayloadSize], 0xEE);
    EXPECT_EQ(m_script.m_readTimeouts.back(), kReportReadTimeoutMs);
}

TEST_F(usb_HidLink, ReadGivesNothingForShortFailedOrMissingReports) {
    OpenOne();
    Bytes destination(kReportPayloadSize, 0xEE);
    m_script.m_reads = {Bytes(30, 0x01), Bytes{}};
    EXPECT_EQ(m_link.Read(destination.data(), 64), 0); // incomplete report
    EXPECT_EQ(m_link.Read(destination.data(), 64), 0); // transport error
    EXPECT_EQ(m_link.Read(destination.data(), 64), 0); // nothing in time
    EXPECT_EQ(destination, Bytes(kReportPayloadSize, 0xEE));

    const std::size_t calls = m_script.m_readTimeouts.size();
    EXPECT_EQ(m_link.Read(destination.data(), 63), 0);
    EXPECT_EQ(m_script.m_readTimeouts.size(), calls);
}

TEST_F(usb_HidLink, ReadOnAClosedLinkDoesNotTouchTheTransport) {
    Bytes destination(kReportPayloadSize);
    m_script.m_reads = {Bytes(kReportSize, 0)};
    EXPECT_EQ(m_link.Read(destination.data(), 64), 0);
    OpenOne();
    m_link.Close();
    EXPECT_EQ(m_link.Read(destination.data(), 64), 0);
    EXPECT_TRUE(m_script.m_readTimeouts.empty());
}

TEST_F(usb_HidLink, OpenTakesTheFirstUsableMatchInEnumerationOrder) {
    m_script.m_devices = {Device("/dev/hidraw0", kBootloaderVendorId, 0x0001),
                          Device("/dev/hidraw1", 0x1234, kBootloaderProductId),
                          Inaccessible("/dev/hidraw2"),
                          Device("/dev/hidraw3"),
                          Device("/dev/hidraw4"),
                          Device("/dev/hidraw5")};
    m_script.m_unopenable = {"/dev/hidraw3"};

    ASSERT_EQ(m_link.Open(kBootloaderVendorId, kBootloaderProductId), 1);
    EXPECT_TRUE(m_link.IsOpen());
    EXPECT_EQ(m_script.m_opened, std::vector<std::string>{"/dev/hidraw4"});
    EXPECT_EQ(m_link.DevicePath(), "/dev/hidraw4");
    // The skipped device is still worth telling about.
    EXPECT_EQ(m_link.LastProblem(), "no permission to open /dev/hidraw2");
}

TEST_F(usb_HidLink, OpenFailsWithTheReasonOfTheMatchThatCouldNotBeOpened) {
    m_script.m_devices = {Device("/dev/hidraw0", 0x1234, 0x5678), Inaccessible("/dev/hidraw1")};
    EXPECT_EQ(m_link.Open(kBootloaderVendorId, kBootloaderProductId), 0);
    EXPECT_FALSE(m_link.IsOpen());
    EXPECT_EQ(m_link.LastProblem(), "no permission to open /dev/hidraw1");

    m_script.m_devices = {Device("/dev/hidraw7")};
    m_script.m_unopenable = {"/dev/hidraw7"};
    EXPECT_EQ(m_link.Open(kBootloaderVendorId, kBootloaderProductId), 0);
    EXPECT_EQ(m_link.LastProblem(), "cannot open /dev/hidraw7: device busy");

    m_script.m_devices = {Device("/dev/hidraw0", 0x1234, 0x5678)};
    EXPECT_EQ(m_link.Open(kBootloaderVendorId, kBootloaderProductId), 0);
    EXPECT_EQ(m_link.LastProblem(), "");
    EXPECT_TRUE(m_script.m_opened.empty());
}

TEST_F(usb_HidLink, RequiredPathLimitsTheSearch) {
    m_script.m_devices = {Device("/dev/hidraw1"), Device("/dev/hidraw2"),
                          Device("/dev/hidraw3", 0x1234, 0x5678)};
    m_link.SetRequiredPath("/dev/hidraw2");
    ASSERT_EQ(m_link.Open(kBootloaderVendorId, kBootloaderProductId), 1);
    EXPECT_EQ(m_link.DevicePath(), "/dev/hidraw2");
    m_link.Close();

    m_link.SetRequiredPath("/dev/hidraw9");
    EXPECT_EQ(m_link.Open(kBootloaderVendorId, kBootloaderProductId), 0);

    m_link.SetRequiredPath("/dev/hidraw3");
    EXPECT_EQ(m_link.Open(kBootloaderVendorId, kBootloaderProductId), 0);
    EXPECT_EQ(m_link.LastProblem(), "/dev/hidraw3 is device 1234:5678, not 04D8:003C");
    EXPECT_EQ(m_script.m_opened, std::vector<std::string>{"/dev/hidraw2"});
}

TEST_F(usb_HidLink, IsSamePathIgnoresLetterCaseOnly) {
    EXPECT_EQ(m_link.IsSamePath(nullptr), 1); // nothing opened yet: the stored path is empty
    EXPECT_EQ(m_link.IsSamePath(""), 1);
    EXPECT_EQ(m_link.IsSamePath("/dev/hidraw4"), 0);

    const std::string stored = R"(\\?\hid#vid_04d8&pid_003c#7&1a2b3c&0&0000#{4d1e55b2})";
    OpenOne(stored);
    struct Case {
        const char* path;
        int expected;
    };
    const Case cases[] = {
        {R"(\\?\hid#vid_04d8&pid_003c#7&1a2b3c&0&0000#{4d1e55b2})", 1},
        {R"(\\?\HID#VID_04D8&PID_003C#7&1A2B3C&0&0000#{4D1E55B2})", 1},
        {R"(\\?\hid#vid_04d8&pid_003c#7&1a2b3c&0&0000#{4d1e55b2)", 0},   // prefix
        {R"(\\?\hid#vid_04d8&pid_003c#7&1a2b3c&0&0000#{4d1e55b2}x)", 0}, // extension
        {R"(\\?\hid#vid_04d8&pid_003c#7&1a2b3c&0&0001#{4d1e55b2})", 0},  // one digit
        {R"(\\?\hid#vid_04d8&pid_003c#7&1a2b3c&0&0000#[4d1e55b2])", 0},  // { is not [
        {"", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        EXPECT_EQ(m_link.IsSamePath(c.path), c.expected);
    }

    // A late removal notice must still be recognised, and a failed Open keeps the path.
    m_link.Close();
    EXPECT_EQ(m_link.IsSamePath(stored.c_str()), 1);
    m_script.m_devices.clear();
    EXPECT_EQ(m_link.Open(kBootloaderVendorId, kBootloaderProductId), 0);
    EXPECT_EQ(m_link.IsSamePath(stored.c_str()), 1);
}

TEST_F(usb_HidLink, CloseIsIdempotentAndTheDestructorCloses) {
    OpenOne();
    m_link.Close();
    m_link.Close();
    EXPECT_EQ(m_script.m_closes, 1);
    EXPECT_FALSE(m_link.IsOpen());

    CScript script;
    script.m_devices = {Device("/dev/hidraw1")};
    {
        CHidLink link(std::make_unique<CScriptedTransport>(script));
        ASSERT_EQ(link.Open(kBootloaderVendorId, kBootloaderProductId), 1);
    }
    EXPECT_EQ(script.m_closes, 1);
}

TEST_F(usb_HidLink, WithoutATransportNothingOpens) {
    CHidLink link;
    EXPECT_EQ(link.Open(kBootloaderVendorId, kBootloaderProductId), 0);
    EXPECT_FALSE(link.IsOpen());
}

} // namespace
} // namespace vantrel
