#include "engine/LoaderEngine.h"
#include "support/RecordingSink.h"
#include "support/TestHex.h"
#include "usb/SimTransport.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

using test::CRecordingSink;
using test::RecordBytes;

// Program flash in three runs with gaps and ragged ends, plus a configuration word in
// boot flash that neither side may put into program flash.
std::string GeneratedFirmware() {
    std::vector<std::vector<std::uint8_t>> records{RecordBytes(0x04, 0, {0x1D, 0x00})};
    for (int i = 0; i < 300; ++i) {
        std::vector<std::uint8_t> data(16);
        for (int j = 0; j < 16; ++j) {
            data[std::size_t(j)] = std::uint8_t(i * 31 + j * 5);
        }
        records.push_back(RecordBytes(0x00, std::uint16_t(i * 16), data));
    }
    records.push_back(RecordBytes(0x00, 0x8001, {0x12, 0x34, 0x56}));
    records.push_back(RecordBytes(0x04, 0, {0x1D, 0x01}));
    records.push_back(RecordBytes(0x00, 0x0100, {0x00, 0x00, 0xA5, 0x5A, 0x0F}));
    records.push_back(RecordBytes(0x04, 0, {0x1F, 0xC0}));
    records.push_back(RecordBytes(0x00, 0x2FF0, {0x00, 0x11, 0x22, 0x33}));
    records.push_back(RecordBytes(0x01, 0, {}));
    return test::FirmwareOf(records).m_text;
}

// Program flash written through all three address forms the device takes for it
// (physical 0x1D, KSEG0 0x9D, KSEG1 0xBD), the KSEG1 ones both inside and beyond the
// rest, and boot flash through KSEG1 too: the image must hold what the device holds.
std::string AliasedFirmware() {
    std::vector<std::vector<std::uint8_t>> records{RecordBytes(0x04, 0, {0x1D, 0x00})};
    records.push_back(RecordBytes(0x00, 0x0000, {0x10, 0x11, 0x12, 0x13}));
    records.push_back(RecordBytes(0x04, 0, {0x9D, 0x00}));
    records.push_back(RecordBytes(0x00, 0x0010, {0x20, 0x21, 0x22, 0x23}));
    records.push_back(RecordBytes(0x04, 0, {0xBD, 0x00}));
    records.push_back(RecordBytes(0x00, 0x0008, {0x30, 0x31, 0x32, 0x33}));
    records.push_back(RecordBytes(0x00, 0x0100, {0x40, 0x41, 0x42}));
    records.push_back(RecordBytes(0x04, 0, {0xBF, 0xC0}));
    records.push_back(RecordBytes(0x00, 0x2FF0, {0x00, 0x11, 0x22, 0x33}));
    records.push_back(RecordBytes(0x01, 0, {}));
    return test::FirmwareOf(records).m_text;
}

std::string DemoFirmware() {
    const std::filesystem::path path =
        std::filesystem::path(VANTREL_SOURCE_DIR) / "examples" / "rx4-demo-plain.hex";
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct CFirmwareCase {
    const char* m_name;
    std::string (*m_text)();
};

void PrintTo(const CFirmwareCase& c, std::ostream* out) {
    *out << c.m_name;
}

class EngineAgainstSimulatorTest : public ::testing::TestWithParam<CFirmwareCase> {
protected:
    // The clock moves with every sleep of the worker and the device, so the device's
    // erase and write times pass without real waiting.
    CManualClock m_clock;
    CRecordingSink m_sink;
    CLoaderEngine m_engine{m_clock};

    bool WaitForNotifications(std::size_t count) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m_sink.Count() < count) {
            if (std::chrono::steady_clock::now() > limit) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    void ExpectReply(std::size_t index, std::uint8_t command) {
        const CLoaderNotification notification = m_sink.Notifications().at(index);
        EXPECT_EQ(notification.m_message, WM_LOADER_REPLY);
        EXPECT_EQ(notification.m_command, command);
    }
};

TEST_P(EngineAgainstSimulatorTest, UpgradeLeavesTheImageInFlashAndVerifies) {
    const std::string text = GetParam().m_text();
    ASSERT_FALSE(text.empty()) << "the example firmware is missing from this checkout";
    const CCipherSettings settings;
    m_engine.SetupKeys(settings);
    auto transport = std::make_unique<CSimTransport>(CSimulatorOptions{}, m_clock);
    const std::shared_ptr<CDeviceSimulator> device = transport->Device();
    m_engine.Link().SetTransport(std::move(transport));
    ASSERT_TRUE(m_engine.File().LoadPlainText(
        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, GetParam().m_name))
        << m_engine.File().LastError().m_message;
    m_engine.OpenPort(kPortKindHid, kBootloaderVendorId, kBootloaderProductId);
    ASSERT_TRUE(m_engine.IsPortOpen(kPortKindHid));
    m_engine.StartWorker(&m_sink);

    // The controller's sequence: each request after the reply to the one before.
    ASSERT_TRUE(m_engine.SendCommand(CMD_ERASE, 3, 8000));
    ASSERT_TRUE(WaitForNotifications(1));
    ExpectReply(0, CMD_ERASE);
    ASSERT_TRUE(m_engine.SendCommand(CMD_PROGRAM, 3, 500));
    ASSERT_TRUE(WaitForNotifications(2));
    ExpectReply(1, CMD_PROGRAM);
    ASSERT_TRUE(m_engine.SendCommand(CMD_VERIFY, 3, 5000));
    ASSERT_TRUE(WaitForNotifications(3));
    ExpectReply(2, CMD_VERIFY);

    const CLoaderNotification verify = m_sink.Notifications()[2];
    const auto deviceCrc = std::uint16_t(verify.m_payload[0] | verify.m_payload[1] << 8);
    EXPECT_EQ(deviceCrc, m_engine.CalculateImageCrc());

    m_engine.File().BuildImage(); // the picture the device should hold
    const auto image = m_engine.File().FlashImage();
    const std::vector<std::uint8_t> flash = device->Flash();
    ASSERT_EQ(flash.size(), image.size());
    EXPECT_TRUE(std::equal(flash.begin(), flash.end(), image.begin()));
    EXPECT_EQ(device->Counters().m_refusedFrames, 0u);

    // The device leaves the bootloader; nothing is reported for that.
    ASSERT_TRUE(m_engine.SendCommand(CMD_RUN, 1, 10));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (device->IsPluggedIn() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(device->UnplugReason(), ESimUnplugReason::Run);
    m_engine.StopWorker();
    EXPECT_EQ(m_sink.Count(), 3u);
}

// Twenty records up to the end of one 64 KiB segment, an address record for the next
// segment, three records there and the end record.
std::string FirmwareAcrossASegment() {
    std::vector<std::vector<std::uint8_t>> records{RecordBytes(0x04, 0, {0x1D, 0x00})};
    for (int i = 0; i < 20; ++i) {
        std::vector<std::uint8_t> data(16);
        for (int j = 0; j < 16; ++j) {
            data[std::size_t(j)] = std::uint8_t(0x40 + i * 16 + j);
        }
        records.push_back(RecordBytes(0x00, std::uint16_t(0xFEC0 + i * 16), data));
    }
    records.push_back(RecordBytes(0x04, 0, {0x1D, 0x01}));
    for (int i = 0; i < 3; ++i) {
        records.push_back(
            RecordBytes(0x00, std::uint16_t(i * 16), std::vector<std::uint8_t>(16, 0x5A)));
    }
    records.push_back(RecordBytes(0x01, 0, {}));
    return test::FirmwareOf(records).m_text;
}

// The device keeps its address bases between frames. When the reply to a batch is
// lost and the batch is sent again, the device has already applied it, so a batch
// that carried an address record in its middle would put its first records at the new
// base the second time round.
TEST_F(EngineAgainstSimulatorTest, BatchResentAfterALostReplyWritesTheSameAddresses) {
    const std::string text = FirmwareAcrossASegment();
    m_engine.SetupKeys(CCipherSettings{});
    CSimulatorOptions options;
    options.m_reportIntervalUs = 0;
    options.m_eraseTimeUs = 0;
    options.m_wordWriteNs = 0;
    options.m_loseReplyTo = 3; // erase, first batch, second batch
    auto transport = std::make_unique<CSimTransport>(options, m_clock);
    const std::shared_ptr<CDeviceSimulator> device = transport->Device();
    m_engine.Link().SetTransport(std::move(transport));
    ASSERT_TRUE(m_engine.File().LoadPlainText(
        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, "segments.hex"));
    m_engine.OpenPort(kPortKindHid, kBootloaderVendorId, kBootloaderProductId);
    m_engine.StartWorker(&m_sink);

    ASSERT_TRUE(m_engine.SendCommand(CMD_ERASE, 3, 8000));
    ASSERT_TRUE(WaitForNotifications(1));
    ASSERT_TRUE(m_engine.SendCommand(CMD_PROGRAM, 3, 500));
    ASSERT_TRUE(WaitForNotifications(2));
    ExpectReply(1, CMD_PROGRAM);
    ASSERT_TRUE(m_engine.SendCommand(CMD_VERIFY, 3, 5000));
    ASSERT_TRUE(WaitForNotifications(3));
    ExpectReply(2, CMD_VERIFY);
    m_engine.StopWorker();

    // Batches: the base record and ten records; ten records; the next base and three
    // records; the end record. The second went out twice.
    EXPECT_EQ(device->Counters().Frames(CMD_PROGRAM), 5u);
    m_engine.File().BuildImage(); // the picture the device should hold
    const auto image = m_engine.File().FlashImage();
    const std::vector<std::uint8_t> flash = device->Flash();
    ASSERT_EQ(flash.size(), image.size());
    EXPECT_TRUE(std::equal(flash.begin(), flash.end(), image.begin()));
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineAgainstSimulatorTest,
                         ::testing::Values(CFirmwareCase{"Generated", &GeneratedFirmware},
                                           CFirmwareCase{"Aliased", &AliasedFirmware},
                                           CFirmwareCase{"Demo", &DemoFirmware}),
                         [](const auto& param) { return std::string(param.param.m_name); });

} // namespace
} // namespace vantrel
