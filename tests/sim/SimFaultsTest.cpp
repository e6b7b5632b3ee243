// Every fault option has an effect a host can see, and a seed fixes the faults.

#include "SimHost.h"
#include "codec/Commands.h"
#include "codec/Crc16.h"
#include "platform/HostWait.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace vantrel {
namespace {

using test::Body;
using test::Bytes;
using test::CSimHost;
using test::DataBytes;
using test::LinearBytes;

const Bytes kQueryReply = {CMD_QUERY, kSimVersionMajor, kSimVersionMinor};

struct CFaultCase {
    const char* m_name;
    const char* m_options;
    std::function<void(CSimHost&)> m_check;
};

std::vector<CFaultCase> FaultCases() {
    return {
        {"DropInLosesRequests", "drop_in=1",
         [](CSimHost& h) {
             EXPECT_EQ(h.Ask(Body(CMD_QUERY), 3), std::nullopt);
             EXPECT_EQ(h.m_transport->Device()->Counters().Frames(CMD_QUERY), 0u);
             EXPECT_EQ(h.m_transport->Device()->Counters().m_droppedIn, 1u);
         }},
        {"DropOutLosesReplies", "drop_out=1",
         [](CSimHost& h) {
             EXPECT_EQ(h.Ask(Body(CMD_QUERY), 3), std::nullopt);
             EXPECT_EQ(h.m_transport->Device()->Counters().Frames(CMD_QUERY), 1u);
             EXPECT_EQ(h.m_transport->Device()->Counters().m_droppedOut, 1u);
         }},
        {"CorruptSpoilsReports", "corrupt=1",
         [](CSimHost& h) {
             EXPECT_EQ(h.Ask(Body(CMD_QUERY), 3), std::nullopt);
             EXPECT_EQ(h.m_transport->Device()->Counters().Frames(CMD_QUERY), 0u);
             EXPECT_EQ(h.m_transport->Device()->Counters().m_corrupted, 1u);
         }},
        {"WrongCodeAnswersWithAnotherCommand", "wrong_code=1",
         [](CSimHost& h) {
             EXPECT_EQ(h.Ask(Body(CMD_QUERY)),
                       (Bytes{CMD_ERASE, kSimVersionMajor, kSimVersionMinor}));
         }},
        {"DelayHoldsRepliesBack", "delay=300",
         [](CSimHost& h) {
             const std::uint32_t start = h.m_clock.TickCount();
             EXPECT_EQ(h.Ask(Body(CMD_QUERY)), kQueryReply);
             EXPECT_GE(h.m_clock.TickCount() - start, 300u);
         }},
        {"NoiseComesBeforeTheFrame", "noise=20",
         [](CSimHost& h) {
             EXPECT_EQ(h.Ask(Body(CMD_QUERY)), kQueryReply);
             const Bytes& piece = h.m_decoder.LastPiece();
             for (int i = 0; i < 20; ++i) {
                 EXPECT_TRUE(piece[i] != SOH && piece[i] != EOT && piece[i] != DLE) << i;
             }
             EXPECT_EQ(piece[20], SOH);
         }},
        {"SplitPushesFramesAcrossReports", "split=2",
         [](CSimHost& h) {
             // The first report ends with SOH and the DLE of the escaped version byte, so
             // the host must carry the escape over to the next report.
             EXPECT_EQ(h.Ask(Body(CMD_QUERY)), kQueryReply);
             EXPECT_EQ(h.m_reportsRead, 2);
         }},
        {"MuteNeverAnswersThatCommand", "mute=query",
         [](CSimHost& h) {
             EXPECT_EQ(h.Ask(Body(CMD_QUERY), 3), std::nullopt);
             EXPECT_EQ(h.Ask(Body(CMD_ERASE)), Bytes{CMD_ERASE});
             EXPECT_EQ(h.m_transport->Device()->Counters().Frames(CMD_QUERY), 1u);
         }},
        {"UnplugAfterCountsFrames", "unplug_after=2",
         [](CSimHost& h) {
             EXPECT_EQ(h.Ask(Body(CMD_QUERY)), kQueryReply);
             EXPECT_EQ(h.Ask(Body(CMD_QUERY), 3), std::nullopt);
             EXPECT_TRUE(h.m_readError);
             EXPECT_EQ(h.m_transport->Device()->UnplugReason(), ESimUnplugReason::FrameCount);
         }},
        {"UnplugInNamesAPhase", "unplug_in=erase",
         [](CSimHost& h) {
             EXPECT_EQ(h.Ask(Body(CMD_PROGRAM, {LinearBytes(0x1D00), DataBytes(0, {0x12})})),
                       Bytes{CMD_PROGRAM});
             EXPECT_EQ(h.Ask(Body(CMD_ERASE), 3), std::nullopt);
             EXPECT_TRUE(h.m_readError);
             EXPECT_EQ(h.m_transport->Device()->UnplugReason(), ESimUnplugReason::Phase);
             EXPECT_EQ(h.m_transport->Device()->ReadFlash(0x9D000000, 1), Bytes{0x12})
                 << "the erase that unplugged the device must not have run";
         }},
        {"FlipBitSpoilsTheVerifiedWindow", "flip_bit",
         [](CSimHost& h) {
             const Bytes data = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
             ASSERT_EQ(h.Ask(Body(CMD_PROGRAM, {LinearBytes(0x1D00), DataBytes(0x40, data)})),
                       Bytes{CMD_PROGRAM});
             const std::optional<Bytes> first = h.Ask(test::VerifyBody(0x9D000040, 8));
             ASSERT_TRUE(first.has_value());
             const std::uint16_t good = ComputeCrc16(data.data(), 8);
             EXPECT_NE(std::uint16_t((*first)[1] | (*first)[2] << 8), good);
             EXPECT_EQ(h.Ask(test::VerifyBody(0x9D000040, 8)), first) << "the flip stays";

             const Bytes flash = h.m_transport->Device()->ReadFlash(0x9D000040, 8);
             int bitsDiffering = 0;
             for (std::size_t i = 0; i < 8; ++i) {
                 bitsDiffering += __builtin_popcount(unsigned(flash[i] ^ data[i]));
             }
             EXPECT_EQ(bitsDiffering, 1);
         }},
    };
}

void PrintTo(const CFaultCase& c, std::ostream* out) {
    *out << c.m_options;
}

class simFaults : public testing::TestWithParam<CFaultCase> {};

TEST_P(simFaults, HaveTheirEffect) {
    CSimHost host(test::FastOptions(GetParam().m_options));
    GetParam().m_check(host);
}

INSTANTIATE_TEST_SUITE_P(Table, simFaults, testing::ValuesIn(FaultCases()),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.m_name); });

// Which of 24 queries were answered, under a drop share and a seed.
std::string AnsweredPattern(const char* options) {
    CSimHost host(test::FastOptions(options));
    std::string pattern;
    for (int i = 0; i < 24; ++i) {
        pattern += host.Ask(Body(CMD_QUERY), 2) ? 'R' : '-';
    }
    return pattern;
}

TEST(simFaultsSeed, SameSeedSameFaultsOtherSeedOtherFaults) {
    const std::string seven = AnsweredPattern("drop_in=0.5,seed=7");
    EXPECT_EQ(AnsweredPattern("drop_in=0.5,seed=7"), seven);
    EXPECT_NE(AnsweredPattern("drop_in=0.5,seed=8"), seven);
    EXPECT_NE(seven.find('R'), std::string::npos);
    EXPECT_NE(seven.find('-'), std::string::npos);
}

TEST(simFaultsReturn, DeviceComesBackAfterRunWithItsFlash) {
    CSimHost host(test::FastOptions("return_after=500"));
    CSimTransport& transport = *host.m_transport;
    ASSERT_EQ(host.Ask(Body(CMD_PROGRAM, {LinearBytes(0x1D00), DataBytes(0, {0x5A})})),
              Bytes{CMD_PROGRAM});
    host.Send(Body(CMD_RUN));
    EXPECT_TRUE(transport.Enumerate().empty());

    host.m_clock.Advance(499);
    EXPECT_TRUE(transport.Enumerate().empty());
    host.m_clock.Advance(1);
    EXPECT_EQ(transport.Enumerate().size(), 1u);
    const std::vector<CDeviceEvent> events = transport.TakeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].m_event, kDeviceRemoveComplete);
    EXPECT_EQ(events[1].m_event, kDeviceArrival);

    CSimReport report{};
    EXPECT_EQ(transport.ReadReport(report.data(), report.size(), 10, {}), -1)
        << "the handle from before the unplug stays dead";
    transport.Close();
    ASSERT_TRUE(transport.Open("sim"));
    EXPECT_EQ(host.Ask(Body(CMD_QUERY)), kQueryReply);
    EXPECT_EQ(transport.Device()->ReadFlash(0x9D000000, 1), Bytes{0x5A});
}

TEST(simFaultsReturn, NewBoardComesBackErasedWithItsFaultsArmedAgain) {
    CSimHost host(test::FastOptions("return_after=100,new_board,unplug_in=erase"));
    CSimTransport& transport = *host.m_transport;
    for (int board = 0; board < 2; ++board) {
        SCOPED_TRACE(board);
        EXPECT_EQ(host.Ask(Body(CMD_PROGRAM, {LinearBytes(0x1D00), DataBytes(0, {0x5A})})),
                  Bytes{CMD_PROGRAM});
        EXPECT_EQ(transport.Device()->ReadFlash(0x9D000000, 1), Bytes{0x5A});
        host.Send(Body(CMD_ERASE));
        EXPECT_TRUE(transport.Enumerate().empty()) << "the fault fires on every board";
        host.m_clock.Advance(100);
        ASSERT_EQ(transport.Enumerate().size(), 1u);
        transport.TakeEvents();
        transport.Close();
        ASSERT_TRUE(transport.Open("sim"));
        EXPECT_EQ(transport.Device()->ReadFlash(0x9D000000, 1), Bytes{0xFF});
    }
}

// The engine's threads: reads and writes on a worker, enumeration and events on the
// host thread. Run under TSan to mean anything.
TEST(simFaultsThreads, WorkerTrafficWhileTheHostPollsAndThenRemoval) {
    CSteadyClock clock;
    CSimTransport transport(test::FastOptions(), clock);
    ASSERT_TRUE(transport.Open("sim"));
    std::atomic<int> answered{0};
    std::thread worker([&] {
        test::CReplyDecoder decoder(test::DefaultLinkTable());
        for (int i = 0; i < 20; ++i) {
            const Bytes body = Body(i < 19 ? CMD_QUERY : CMD_RUN);
            for (const CSimReport& r : test::ToReports(body, test::DefaultLinkTable())) {
                transport.WriteReport(r.data(), r.size(), kReportWriteTimeoutMs);
            }
            CSimReport report{};
            for (int reads = 0; i < 19 && reads < 10; ++reads) {
                if (transport.ReadReport(report.data(), report.size(), 100, {}) ==
                        int(kReportSize) &&
                    decoder.Feed(report.data())) {
                    decoder.Take();
                    ++answered;
                    break;
                }
            }
        }
    });
    std::vector<CDeviceEvent> events;
    for (int i = 0; i < 500 && events.empty(); ++i) {
        transport.Enumerate();
        const CWaitObject ready[] = {transport.EventWaitObject()};
        if (WaitForAny(ready, 10) == 0) {
            events = transport.TakeEvents();
        }
    }
    worker.join();
    EXPECT_EQ(answered.load(), 19);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].m_event, kDeviceRemoveComplete);
}

} // namespace
} // namespace vantrel
