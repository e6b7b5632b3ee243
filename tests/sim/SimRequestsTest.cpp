// Requests and replies through the in-process transport, the device judged only by
// what a host sees and by its flash.

#include "SimHost.h"
#include "codec/Commands.h"
#include "codec/Crc16.h"
#include "platform/HostWait.h"
#include "usb/SimTransport.h"

#include <functional>
#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::Body;
using test::Bytes;
using test::DataBytes;
using test::LinearBytes;
using test::RecordBytes;

const Bytes kQueryReply = {CMD_QUERY, kSimVersionMajor, kSimVersionMinor};

bool AllErased(const CDeviceSimulator& device) {
    const Bytes flash = device.Flash();
    return std::all_of(flash.begin(), flash.end(), [](std::uint8_t b) { return b == 0xFF; });
}

struct CRequestCase {
    const char* m_name;
    std::vector<Bytes> m_requests;
    std::vector<std::optional<Bytes>> m_replies; // one per request; none: no reply
    std::function<void(const CDeviceSimulator&)> m_check;
};

Bytes VerifyReply(const Bytes& window) {
    const std::uint16_t crc = ComputeCrc16(window.data(), std::uint32_t(window.size()));
    return {CMD_VERIFY, std::uint8_t(crc & 0xFF), std::uint8_t(crc >> 8)};
}

std::vector<CRequestCase> RequestCases() {
    const Bytes sixteen = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Bytes window = sixteen; // 0x9D000100 .. 0x9D000113, one byte written at 0x112
    window.insert(window.end(), {0xFF, 0xFF, 0xA5, 0xFF});
    // Across the first page boundary (0x1000) and across the end of program flash: what
    // was never written, and what is no flash at all, read as erased.
    Bytes acrossPages(14, 0xFF);
    acrossPages.insert(acrossPages.end(), {1, 2, 3, 4});
    acrossPages.resize(32, 0xFF);
    Bytes pastTheEnd(14, 0xFF);
    pastTheEnd.insert(pastTheEnd.end(), {5, 6});
    pastTheEnd.resize(32, 0xFF);
    return {
        {"QueryRepliesWithVersion", {Body(CMD_QUERY)}, {kQueryReply}, nullptr},
        {"EraseLeavesAllFlashErased",
         {Body(CMD_PROGRAM, {LinearBytes(0x1D00), DataBytes(0x8000, {0, 1, 2, 3})}),
          Body(CMD_ERASE)},
         {Bytes{CMD_PROGRAM}, Bytes{CMD_ERASE}},
         [](const CDeviceSimulator& d) { EXPECT_TRUE(AllErased(d)); }},
        {"AddressBasePersistsFromFrameToFrame",
         {Body(CMD_PROGRAM, {LinearBytes(0x1D00), DataBytes(0x0010, {0xAA, 0xBB})}),
          Body(CMD_PROGRAM, {DataBytes(0x0020, {0xCC})})},
         {Bytes{CMD_PROGRAM}, Bytes{CMD_PROGRAM}},
         [](const CDeviceSimulator& d) {
             EXPECT_EQ(d.ReadFlash(0x9D000010, 2), (Bytes{0xAA, 0xBB}));
             EXPECT_EQ(d.ReadFlash(0x9D000020, 1), Bytes{0xCC});
         }},
        {"SegmentRecordReplacesTheLinearBase",
         {Body(CMD_PROGRAM, {LinearBytes(0x1D00), DataBytes(0x0004, {0x41})}),
          Body(CMD_PROGRAM, {RecordBytes(0x02, 0, {0x00, 0x10}), DataBytes(0x0004, {0x42})})},
         {Bytes{CMD_PROGRAM}, Bytes{CMD_PROGRAM}},
         [](const CDeviceSimulator& d) {
             // 0x10 * 16 + 4 is no program flash, so the second byte went nowhere.
             EXPECT_EQ(d.ReadFlash(0x9D000004, 1), Bytes{0x41});
             EXPECT_EQ(d.ReadFlash(0x9D000104, 1), Bytes{0xFF});
             EXPECT_EQ(d.Counters().m_refusedFrames, 0u);
         }},
        {"BootFlashAndConfigurationRecordsAreIgnored",
         {Body(CMD_PROGRAM, {LinearBytes(0x1FC0), DataBytes(0, {0, 0, 0, 0}), LinearBytes(0x9FC0),
                             DataBytes(0x2FF0, {0, 0})})},
         {Bytes{CMD_PROGRAM}},
         [](const CDeviceSimulator& d) {
             EXPECT_TRUE(AllErased(d));
             EXPECT_EQ(d.ReadFlash(0x1FC00000, 4), Bytes(4, 0xFF));
         }},
        {"ProgrammingOnlyClearsBits",
         {Body(CMD_PROGRAM, {LinearBytes(0x1D00), DataBytes(0, {0x0F, 0x3C})}),
          Body(CMD_PROGRAM, {DataBytes(0, {0xF3, 0xFF})})},
         {Bytes{CMD_PROGRAM}, Bytes{CMD_PROGRAM}},
         [](const CDeviceSimulator& d) {
             EXPECT_EQ(d.ReadFlash(0x9D000000, 2), (Bytes{0x03, 0x3C}));
         }},
        {"BadRecordChecksumDropsTheWholeFrameWithoutReply",
         {Body(CMD_PROGRAM, {LinearBytes(0x1D00), DataBytes(0, {0x11}),
                             RecordBytes(0x00, 4, {0x22}, /*badChecksum=*/true)}),
          Body(CMD_QUERY), Body(CMD_PROGRAM, {DataBytes(0x30, {0x33})})},
         {std::nullopt, kQueryReply, Bytes{CMD_PROGRAM}},
         [](const CDeviceSimulator& d) {
             // Not even the frame's base record took effect, so 0x30 missed the flash.
             EXPECT_TRUE(AllErased(d));
             EXPECT_EQ(d.Counters().m_refusedFrames, 1u);
         }},
        {"EndAndStartRecordsOnlyClearTheBase",
         {Body(CMD_PROGRAM, {LinearBytes(0x1D00), DataBytes(0, {0x11}), RecordBytes(0x01, 0, {}),
                             LinearBytes(0x1D00), DataBytes(4, {0x22}),
                             RecordBytes(0x05, 0, {0, 0, 0, 0}), DataBytes(8, {0x33})})},
         {Bytes{CMD_PROGRAM}},
         [](const CDeviceSimulator& d) {
             // The walk goes on past the end record, as the host's image does; after
             // the start record the base is 0, so 0x8 is no program flash.
             EXPECT_EQ(d.ReadFlash(0x9D000000, 9),
                       (Bytes{0x11, 0xFF, 0xFF, 0xFF, 0x22, 0xFF, 0xFF, 0xFF, 0xFF}));
             EXPECT_EQ(d.Counters().m_refusedFrames, 0u);
         }},
        {"VerifyComputesTheCrcOfItsFlashWindow",
         {Body(CMD_PROGRAM,
               {LinearBytes(0x1D00), DataBytes(0x100, sixteen), DataBytes(0x112, {0xA5})}),
          test::VerifyBody(0x9D000100, 20), test::VerifyBody(0xBD000100, 20),
          test::VerifyBody(0x9D000100, 0)},
         {Bytes{CMD_PROGRAM}, VerifyReply(window), VerifyReply(window), VerifyReply({})},
         nullptr},
        {"WritesAndVerifyCrossPagesAndTheEndOfFlash",
         {Body(CMD_PROGRAM, {LinearBytes(0x1D00), DataBytes(0x0FFE, {1, 2, 3, 4}),
                             LinearBytes(0x1D0F), DataBytes(0xFFFE, {5, 6})}),
          test::VerifyBody(0x9D000FF0, 32), test::VerifyBody(0x9D0FFFF0, 32), Body(CMD_ERASE),
          test::VerifyBody(0x9D000FF0, 32)},
         {Bytes{CMD_PROGRAM}, VerifyReply(acrossPages), VerifyReply(pastTheEnd), Bytes{CMD_ERASE},
          VerifyReply(Bytes(32, 0xFF))},
         [](const CDeviceSimulator& d) { EXPECT_TRUE(AllErased(d)); }},
        {"ShortVerifyAndUnknownCommandsGetNoReply",
         {Bytes{CMD_VERIFY, 0, 0, 0, 0x9D}, Body(9), Body(CMD_QUERY)},
         {std::nullopt, std::nullopt, kQueryReply},
         nullptr},
    };
}

void PrintTo(const CRequestCase& c, std::ostream* out) {
    *out << c.m_name;
}

class simRequests : public testing::TestWithParam<CRequestCase> {};

TEST_P(simRequests, RepliesAndFlash) {
    const CRequestCase& c = GetParam();
    test::CSimHost host(test::FastOptions());
    ASSERT_EQ(c.m_requests.size(), c.m_replies.size());
    for (std::size_t i = 0; i < c.m_requests.size(); ++i) {
        EXPECT_EQ(host.Ask(c.m_requests[i], c.m_replies[i] ? 20 : 3), c.m_replies[i])
            << "request " << i;
    }
    EXPECT_FALSE(host.m_readError);
    if (c.m_check) {
        c.m_check(*host.m_transport->Device());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, simRequests, testing::ValuesIn(RequestCases()),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.m_name); });

TEST(simTransport, RunUnplugsAndRaisesOneRemovalEvent) {
    test::CSimHost host(test::FastOptions());
    ASSERT_EQ(host.Ask(Body(CMD_QUERY)), kQueryReply);
    EXPECT_EQ(host.Ask(Body(CMD_RUN), 3), std::nullopt);
    EXPECT_TRUE(host.m_readError);

    CSimTransport& transport = *host.m_transport;
    const CWaitObject event[] = {transport.EventWaitObject()};
    EXPECT_EQ(WaitForAny(event, 0), 0);
    const std::vector<CDeviceEvent> events = transport.TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].m_event, kDeviceRemoveComplete);
    EXPECT_EQ(events[0].m_deviceType, kDeviceTypeInterface);
    EXPECT_EQ(events[0].m_path, "sim");
    EXPECT_EQ(WaitForAny(event, 0), -1) << "taking the events must clear the wait object";

    EXPECT_TRUE(transport.Enumerate().empty());
    EXPECT_FALSE(transport.Open("sim"));
    const CSimReport report{};
    EXPECT_FALSE(transport.WriteReport(report.data(), report.size(), 100));
    EXPECT_EQ(transport.Device()->UnplugReason(), ESimUnplugReason::Run);
}

TEST(simTransport, EnumeratesOneBootloaderAndOpensOnlyItsPath) {
    CManualClock clock;
    CSimTransport transport(test::FastOptions(), clock);
    const std::vector<CDeviceInfo> devices = transport.Enumerate();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].m_path, "sim");
    EXPECT_EQ(devices[0].m_vendorId, 0x04D8);
    EXPECT_EQ(devices[0].m_productId, 0x003C);

    CSimReport report{};
    EXPECT_FALSE(transport.WriteReport(report.data(), report.size(), 100));
    EXPECT_EQ(transport.ReadReport(report.data(), report.size(), 100, {}), -1);
    EXPECT_FALSE(transport.Open("/dev/hidraw0"));
    EXPECT_NE(transport.LastProblem().find("/dev/hidraw0"), std::string::npos);
    EXPECT_TRUE(transport.Open("sim"));
    EXPECT_FALSE(transport.WriteReport(report.data(), 64, 100)) << "reports are 65 bytes";
}

// With a clock that nobody moves, a read still ends, with nothing.
TEST(simTransport, ReadOnAStoppedManualClockReturnsNothing) {
    CManualClock clock;
    clock.SetSleepAdvances(false);
    CSimTransport transport(test::FastOptions(), clock);
    ASSERT_TRUE(transport.Open("sim"));
    CSimReport report{};
    EXPECT_EQ(transport.ReadReport(report.data(), report.size(), 50, {}), 0);
}

// The model's time, read on the manual clock: one interval per report each way, plus
// the erase time or the word writes.
TEST(simTransport, RepliesFallDueAfterTheLinkTime) {
    CSimulatorOptions options; // 1 ms per report, erase 400 ms, 20 us per word
    test::CSimHost host(options);
    // In microseconds: the link costs what its times add up to, not whole milliseconds.
    const auto elapsed = [&](const Bytes& body, const Bytes& reply) {
        const std::uint64_t start = host.m_clock.MicroCount();
        EXPECT_EQ(host.Ask(body), reply);
        return host.m_clock.MicroCount() - start;
    };
    EXPECT_EQ(elapsed(Body(CMD_QUERY), kQueryReply), 2000u);
    EXPECT_EQ(elapsed(Body(CMD_ERASE), Bytes{CMD_ERASE}), 402000u);

    std::vector<Bytes> records = {LinearBytes(0x1D00)};
    for (std::uint16_t i = 0; i < 10; ++i) {
        records.push_back(DataBytes(std::uint16_t(i * 16), Bytes(16, std::uint8_t(i))));
    }
    Bytes batch = {CMD_PROGRAM};
    for (const Bytes& r : records) {
        batch.insert(batch.end(), r.begin(), r.end());
    }
    const auto reports = std::uint32_t(test::ToReports(batch, test::DefaultLinkTable()).size());
    // The reports in, 40 words of 20 us, and the reply's report out.
    EXPECT_EQ(elapsed(batch, Bytes{CMD_PROGRAM}), reports * 1000u + 40u * 20u + 1000u);
}

} // namespace
} // namespace vantrel
