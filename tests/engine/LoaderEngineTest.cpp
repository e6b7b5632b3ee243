#include "engine/LoaderEngine.h"

#include "codec/Crc16.h"
#include "support/RecordingSink.h"
#include "support/ScriptedDevice.h"
#include "support/TestHex.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vantrel {
namespace {

using test::Bytes;
using test::CAnswer;
using test::CRecordingSink;
using test::CScriptedDevice;
using test::CTestFirmware;
using test::FirmwareOf;
using test::RecordBytes;

// Appends the CRC low byte first. For the one-byte body 01 the CRC is 0x1021, so the result is 01
// 21 10, the same bytes the wire check in the first query test carries.
Bytes WithCrc(Bytes body) {
    const std::uint16_t crc = ComputeCrc16(body.data(), std::uint32_t(body.size()));
    body.push_back(std::uint8_t(crc));
    body.push_back(std::uint8_t(crc >> 8));
    return body;
}

// `lines` lines: the 1D00 linear base, 16-byte data records, and the end record.
CTestFirmware FirmwareWithLines(int lines) {
    // The base record and the end record account for two of the lines, so 25 lines mean 23 data
    // records. Passing less than 2 still yields these two records.
    std::vector<Bytes> records{RecordBytes(0x04, 0, {0x1D, 0x00})};
    for (int i = 0; i < lines - 2; ++i) {
        Bytes data(16);
        for (int j = 0; j < 16; ++j) {
            // The pattern shifts by 7 from one record to the next, so neighbouring records differ
            // in their data as well as their address, and a swapped or repeated record shows up
            // when batches are compared. Values wrap at 256.
            data[std::size_t(j)] = std::uint8_t(i * 7 + j);
        }
        // The offset is cast to 16 bits, so it stays unique only up to 4096 data records; beyond
        // that a further base record would be needed.
        records.push_back(RecordBytes(0x00, std::uint16_t(i * 16), data));
    }
    records.push_back(RecordBytes(0x01, 0, {}));
    return FirmwareOf(records);
}

// Splits a programming body (code, records, CRC) back into its records.
std::vector<Bytes> RecordsOfBatch(const Bytes& body) {
    std::vector<Bytes> records;
    // Index 0 holds the command code, so the first record starts at 1.
    std::size_t at = 1;
    // The last two bytes are the CRC. For a body holding just the end record the size is 1 + 5 + 2
    // = 8: at 1 the test 3 < 8 holds, at 6 the test 8 < 8 fails and the loop ends.
    while (at + 2 < body.size()) {
        // A record's first byte counts its data bytes; the other 5 are that count, two address
        // bytes, the type and the checksum. A 16-byte data record therefore takes 21 bytes.
        const std::size_t length = std::size_t(body[at]) + 5;
        records.emplace_back(body.begin() + std::ptrdiff_t(at),
                             body.begin() + std::ptrdiff_t(at + length));
        at += length;
    }
    return records;
}

// Gives each test an engine with keys set and its port opened on a scripted device, but with no
// worker running. Tests load firmware, set a script and freeze the clock as needed before they
// call StartWorker, so the worker's first pass already sees the final setup.
class LoaderEngineTest : public ::testing::Test {
protected:
    LoaderEngineTest() {
        m_engine.SetupKeys(m_settings);
        // The device gets a link table derived from the same settings as the engine's. With
        // different settings the two ends could not read each other's frames.
        CCipherKeys keys;
        keys.Setup(m_settings);
        auto transport = std::make_unique<CScriptedDevice>(keys.m_linkTable, m_clock);
        // The raw pointer has to be taken before the move, which leaves the unique_ptr empty. From
        // then on the engine's link owns the device, and m_device is valid for as long as the link
        // keeps it.
        m_device = transport.get();
        m_engine.Link().SetTransport(std::move(transport));
        m_engine.OpenPort(kPortKindHid, kBootloaderVendorId, kBootloaderProductId);
    }

    // The port check sits here and not in the constructor because a fatal failure in SetUp makes
    // GoogleTest skip the test body, while an ASSERT cannot be used in a constructor.
    void SetUp() override { ASSERT_TRUE(m_engine.IsPortOpen(kPortKindHid)); }

    // A fatal failure here returns from this helper alone; the calling test goes on, with the
    // failure recorded.
    void Load(const CTestFirmware& firmware) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(firmware.m_text.data());
        ASSERT_TRUE(m_engine.File().LoadPlainText({bytes, firmware.m_text.size()}, "test.hex"))
            << m_engine.File().LastError().m_message;
    }

    // Polls until `done` holds; false after a limit no healthy run comes near.
    template <class Predicate>
    static bool WaitUntil(Predicate done) {
        // The limit uses real time, not m_clock, because the manual clock may be frozen or may
        // race ahead while the worker runs.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool WaitForFrames(std::size_t count) {
        return WaitUntil([&] { return m_device->FrameCount() >= count; });
    }
    bool WaitForNotifications(std::size_t count) {
        return WaitUntil([&] { return m_sink.Count() >= count; });
    }
    // At least `reads - 1` whole worker passes run after the call begins.
    bool RunPasses(std::uint64_t reads) {
        // The target is relative to the count at the call. The first read counted may belong to a
        // pass that was already under way, which is why one pass fewer is certain.
        const std::uint64_t target = m_device->Reads() + reads;
        return WaitUntil([&] { return m_device->Reads() >= target; });
    }
    // Time then moves only by Advance.
    void FreezeClock() {
        // The manual clock has two sources of movement, the worker's sleeps and reads that find
        // nothing, and both must be switched off for the tick to stand still.
        m_clock.SetSleepAdvances(false);
        m_device->SetSilentReadsAdvanceClock(false);
    }

    CCipherSettings m_settings;
    // Declared before m_engine, which takes a reference to it on construction. Members are
    // destroyed in reverse order, so the engine goes first while the clock and the sink its worker
    // uses still exist.
    CManualClock m_clock;
    CRecordingSink m_sink;
    CLoaderEngine m_engine{m_clock};
    // Not owned: points at the transport held by the engine's link.
    CScriptedDevice* m_device = nullptr;
};

void ExpectNotification(const CLoaderNotification& notification, std::uint32_t message,
                        std::uint8_t command) {
    EXPECT_EQ(notification.m_message, message);
    EXPECT_EQ(notification.m_command, command);
}

TEST_F(LoaderEngineTest, QueryIsResentAfterEachTimeOutAndFailsRightAfterItsLastAttempt) {
    FreezeClock();
    // Set before the worker starts, so the first transmission happens at tick 1000 and the
    // deadlines below can be worked out exactly.
    m_clock.Set(1000);
    m_engine.StartWorker(&m_sink);
    ASSERT_TRUE(m_engine.SendCommand(CMD_QUERY, 30, 200));

    ASSERT_TRUE(WaitForFrames(1));
    const test::CReceivedFrame first = m_device->Frames()[0];
    // The body 01 21 10 between the start byte 01 and the end byte 04. Body bytes equal to a
    // framing byte are preceded by 10, so the code 01 becomes 10 01 and the CRC's high byte 10
    // becomes 10 10, while 21 goes out as it is.
    const Bytes wire{0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04};
    ASSERT_GE(first.m_wire.size(), wire.size());
    EXPECT_EQ(Bytes(first.m_wire.begin(), first.m_wire.begin() + 7), wire);

    // Not before the tick has passed the deadline: 1000 + 200.
    ASSERT_TRUE(RunPasses(3));
    // The tick is now 1200, equal to the deadline, and the frame count must still be 1. One more
    // tick, to 1201, triggers the second transmission.
    m_clock.Advance(200);
    ASSERT_TRUE(RunPasses(3));
    EXPECT_EQ(m_device->FrameCount(), 1u);
    m_clock.Advance(1);
    ASSERT_TRUE(WaitForFrames(2));

    // A step of 201 is the smallest that passes a 200 ms time-out: a frame sent at 1201 is due
    // after 1401, and the clock moves to 1402. Waiting for each frame before the next step keeps
    // one advance from covering two time-outs.
    for (std::size_t sent = 3; sent <= 30; ++sent) {
        m_clock.Advance(201);
        ASSERT_TRUE(WaitForFrames(sent)) << "transmission " << sent;
    }
    // The last transmission's time-out is not waited for: the clock stands still here.
    ASSERT_TRUE(WaitForNotifications(1));
    // Moves far past any deadline the last attempt could have left behind, to show that neither a
    // 31st frame nor a second failure follows.
    m_clock.Advance(10000);
    ASSERT_TRUE(RunPasses(5));

    EXPECT_EQ(m_device->FrameCount(), 30u);
    const auto notifications = m_sink.Notifications();
    ASSERT_EQ(notifications.size(), 1u);
    ExpectNotification(notifications[0], WM_LOADER_FAILED, CMD_QUERY);
    EXPECT_EQ(notifications[0].m_payloadLength, 0u);
    for (const auto& frame : m_device->Frames()) {
        EXPECT_EQ(frame.m_body, WithCrc({CMD_QUERY}));
    }
}

TEST_F(LoaderEngineTest, SilentDeviceGetsEveryAttemptAndOneFailureWithTheCode) {
    // The clock is not frozen here, so reads that find nothing move it and the 8000 ms time-outs
    // elapse without real waiting.
    m_engine.StartWorker(&m_sink);
    ASSERT_TRUE(m_engine.SendCommand(CMD_ERASE, 3, 8000));
    ASSERT_TRUE(WaitForNotifications(1));
    ASSERT_TRUE(RunPasses(200)); // well past another time-out

    EXPECT_EQ(m_device->FrameCount(), 3u);
    const auto notifications = m_sink.Notifications();
    ASSERT_EQ(notifications.size(), 1u);
    ExpectNotification(notifications[0], WM_LOADER_FAILED, CMD_ERASE);
    EXPECT_EQ(notifications[0].m_payloadLength, 0u);
}

TEST_F(LoaderEngineTest, ZeroAttemptRequestIsNeitherSentNorFailed) {
    m_engine.StartWorker(&m_sink);
    // The request is accepted, since the frame itself can be built; with no attempts to spend, the
    // worker neither sends it nor counts it as having run out.
    ASSERT_TRUE(m_engine.SendCommand(CMD_QUERY, 0, 200));
    ASSERT_TRUE(RunPasses(20));
    EXPECT_EQ(m_device->FrameCount(), 0u);
    EXPECT_EQ(m_sink.Count(), 0u);
}

// One row of the late-reply table. m_expected lists the messages in the order the sink must
// receive them, all carrying m_command as their code.
struct CLateReplyCase {
    std::uint8_t m_command;
    std::uint16_t m_attempts;
    std::uint16_t m_timeoutMs;
    int m_skipReads; // reads that pass before the reply to the third frame is readable
    std::vector<std::uint32_t> m_expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. The cast to int
// matters, because a uint8_t would be streamed as a character.
void PrintTo(const CLateReplyCase& c, std::ostream* out) {
    *out << "command " << int(c.m_command) << ", " << c.m_attempts << " attempts, answer read "
         << c.m_skipReads << " late";
}

class LateReplyTest : public LoaderEngineTest,
                      public ::testing::WithParamInterface<CLateReplyCase> {};

TEST_P(LateReplyTest, ReplyToTheThirdTransmissionEndsTheRequest) {
    const CLateReplyCase& c = GetParam();
    m_device->SetScript([&c](const Bytes& body, std::size_t index) -> std::optional<CAnswer> {
        // The index counts frames from 0, so 2 is the third transmission. The first two stay
        // unanswered and have to time out.
        if (index != 2) {
            return std::nullopt;
        }
        return CAnswer{{body[0]}, c.m_skipReads};
    });
    m_engine.StartWorker(&m_sink);
    ASSERT_TRUE(m_engine.SendCommand(c.m_command, c.m_attempts, c.m_timeoutMs));
    ASSERT_TRUE(WaitForNotifications(c.m_expected.size()));
    // The number of extra passes grows with the time-out, 200 / 100 + 20 = 22 or 8000 / 100 + 20 =
    // 100, to give a wrong fourth frame or an extra notification time to appear.
    ASSERT_TRUE(RunPasses(c.m_timeoutMs / 100 + 20));

    EXPECT_EQ(m_device->FrameCount(), 3u);
    const auto notifications = m_sink.Notifications();
    ASSERT_EQ(notifications.size(), c.m_expected.size());
    for (std::size_t i = 0; i < notifications.size(); ++i) {
        ExpectNotification(notifications[i], c.m_expected[i], c.m_command);
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, LateReplyTest,
                         ::testing::Values(
                             // Attempts left over: the reply stops them.
                             CLateReplyCase{CMD_QUERY, 30, 200, 0, {WM_LOADER_REPLY}},
                             // The last attempt is answered in the one read it is given.
                             CLateReplyCase{CMD_ERASE, 3, 8000, 0, {WM_LOADER_REPLY}},
                             // Answered one read after the last attempt ran out, before its failure
                             // was told: the answer counts, and no failure follows it.
                             CLateReplyCase{CMD_ERASE, 3, 8000, 1, {WM_LOADER_REPLY}}),
                         [](const auto& param) {
                             return "Command" + std::to_string(param.param.m_command) + "Attempts" +
                                    std::to_string(param.param.m_attempts) + "Skip" +
                                    std::to_string(param.param.m_skipReads);
                         });

class ForeignReplyCodeTest : public LoaderEngineTest,
                             public ::testing::WithParamInterface<std::uint8_t> {};

// A code the request did not send, and that no earlier request of the link had: the
// device answered wrongly. That ends the request, and the host hears it by name.
TEST_P(ForeignReplyCodeTest, ReplyWithAnotherCodeIsToldWithBothCodes) {
    const std::uint8_t code = GetParam();
    m_device->SetScript([code](const Bytes&, std::size_t) { return CAnswer{{code}}; });
    m_engine.StartWorker(&m_sink);
    ASSERT_TRUE(m_engine.SendCommand(CMD_ERASE, 3, 200));
    ASSERT_TRUE(WaitForNotifications(1));
    ASSERT_TRUE(RunPasses(30));
    EXPECT_EQ(m_device->FrameCount(), 1u);
    const auto notifications = m_sink.Notifications();
    ASSERT_EQ(notifications.size(), 1u);
    ExpectNotification(notifications[0], WM_LOADER_FOREIGN, CMD_ERASE);
    EXPECT_EQ(notifications[0].m_replyCode, code);
}

INSTANTIATE_TEST_SUITE_P(Engine, ForeignReplyCodeTest,
                         ::testing::Values(0, CMD_PROGRAM, CMD_VERIFY, CMD_RUN, 7, 0xFF),
                         [](const auto& param) { return "Code" + std::to_string(param.param); });

// Frames that answer no request in flight: each is dropped (and traced as such), and the
// request in flight goes on as if it had not come.
TEST_F(LoaderEngineTest, RepeatsAndLateAnswersNeverStandInForTheNextRequest) {
    struct CCase {
        const char* m_name;
        std::uint8_t m_first;
        CAnswer m_firstAnswer; // how the device answers each transmission of the first
        std::uint16_t m_firstTimeoutMs;
        std::uint8_t m_second; // armed once the first is answered; the device stays silent
    };
    const CCase cases[] = {
        // The verify's answer twice: the run request after it still goes out.
        {"repeated verify, then run", CMD_VERIFY, {{CMD_VERIFY, 0xCD, 0xAB}, 1, 2}, 5000, CMD_RUN},
        {"repeated query, then erase", CMD_QUERY, {{CMD_QUERY}, 1, 2}, 200, CMD_ERASE},
        // Each query answered four reads late, after its 100 ms time-out: the first
        // answer counts, the one to the re-send comes while the erase is out.
        {"query answered after its time-out", CMD_QUERY, {{CMD_QUERY}, 4, 1}, 100, CMD_ERASE},
    };
    Load(FirmwareWithLines(3));
    std::mutex mutex;
    std::vector<ETraceDirection> traced;
    m_engine.SetTrace([&](ETraceDirection direction, const std::uint8_t*, std::uint16_t) {
        std::lock_guard lock(mutex);
        traced.push_back(direction);
    });
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.m_name);
        m_sink.Clear();
        {
            std::lock_guard lock(mutex);
            traced.clear();
        }
        m_engine.OpenPort(kPortKindHid, kBootloaderVendorId, kBootloaderProductId);
        const std::size_t framesBefore = m_device->FrameCount();
        m_device->SetScript([&c](const Bytes& body, std::size_t) -> std::optional<CAnswer> {
            if (body[0] == c.m_first) {
                return c.m_firstAnswer;
            }
            return std::nullopt;
        });
        m_engine.StartWorker(&m_sink);
        ASSERT_TRUE(m_engine.SendCommand(c.m_first, 30, c.m_firstTimeoutMs));
        ASSERT_TRUE(WaitForNotifications(1));
        ASSERT_TRUE(m_engine.SendCommand(c.m_second, 2, 200));
        const bool reported = c.m_second != CMD_RUN;
        ASSERT_TRUE(WaitUntil(
            [&] { return reported ? m_sink.Count() >= 2 : m_device->RequestCount(CMD_RUN) >= 1; }));
        ASSERT_TRUE(RunPasses(10));
        m_engine.StopWorker();

        const auto notifications = m_sink.Notifications();
        ASSERT_EQ(notifications.size(), reported ? 2u : 1u);
        ExpectNotification(notifications[0], WM_LOADER_REPLY, c.m_first);
        if (reported) {
            // The second request ran its own course: every attempt, then its failure.
            ExpectNotification(notifications[1], WM_LOADER_FAILED, c.m_second);
        }
        const auto frames = m_device->Frames();
        std::size_t second = 0;
        for (std::size_t i = framesBefore; i < frames.size(); ++i) {
            second += frames[i].m_body[0] == c.m_second ? 1 : 0;
        }
        EXPECT_EQ(second, reported ? 2u : 1u);
        if (c.m_second == CMD_RUN) {
            EXPECT_TRUE(m_engine.RunSent());
        }
        std::lock_guard lock(mutex);
        EXPECT_EQ(std::count(traced.begin(), traced.end(), ETraceDirection::Received), 1);
        EXPECT_GE(std::count(traced.begin(), traced.end(), ETraceDirection::Dropped), 1);
    }
}

// The hand-over: a request armed while the worker waits in its read goes out at once,
// not when the read's time-out ends. The scripted device's reads move the manual clock
// by their whole time-out unless the wake-up ends them first.
TEST_F(LoaderEngineTest, ArmedRequestGoesOutWithinAMillisecond) {
    Load(FirmwareWithLines(3));
    m_device->SetScript(test::EchoEveryRequest());
    m_engine.StartWorker(&m_sink);
    std::size_t frames = 0;
    for (const std::uint8_t command : {CMD_QUERY, CMD_ERASE, CMD_PROGRAM, CMD_VERIFY, CMD_RUN}) {
        SCOPED_TRACE(int(command));
        const std::uint64_t idleBefore = m_device->TimedOutReads();
        // The worker idles: reads that wait their whole time.
        ASSERT_TRUE(WaitUntil([&] { return m_device->TimedOutReads() >= idleBefore + 3; }));
        std::uint32_t armedAt = 0;
        m_device->Locked([&] {
            armedAt = m_clock.TickCount();
            ASSERT_TRUE(m_engine.SendCommand(command, 3, 5000));
        });
        ++frames;
        ASSERT_TRUE(WaitForFrames(frames));
        const test::CReceivedFrame frame = m_device->Frames()[frames - 1];
        EXPECT_EQ(frame.m_body[0], command);
        EXPECT_LE(frame.m_tick - armedAt, 1u);
        if (command == CMD_PROGRAM) {
            // The rest of the file follows in batches the worker chains itself.
            ASSERT_TRUE(WaitUntil([&] { return m_sink.Count() >= 3; }));
            frames = m_device->FrameCount();
        }
    }
}

class RunRequestTest : public LoaderEngineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RunRequestTest, RunGoesOutExactlyOnceAndIsNeverReported) {
    const bool deviceAnswers = GetParam();
    if (deviceAnswers) {
        m_device->SetScript(test::EchoEveryRequest());
    }
    m_engine.StartWorker(&m_sink);
    // The 7 attempts and the 999 ms are there to be disregarded: one frame must go out, whether or
    // not the device answers it.
    ASSERT_TRUE(m_engine.SendCommand(CMD_RUN, 7, 999));
    ASSERT_TRUE(WaitForFrames(1));
    ASSERT_TRUE(RunPasses(30));

    const auto frames = m_device->Frames();
    ASSERT_EQ(frames.size(), 1u);
    // Code 05 and its CRC 0x50A5, low byte first, between the start and end bytes. None of the
    // three body bytes equals a framing byte, so no 10 is inserted.
    const Bytes wire{0x01, 0x05, 0xA5, 0x50, 0x04};
    EXPECT_EQ(Bytes(frames[0].m_wire.begin(), frames[0].m_wire.begin() + 5), wire);
    EXPECT_EQ(m_sink.Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Engine, RunRequestTest, ::testing::Bool(), [](const auto& param) {
    return std::string(param.param ? "Answered" : "Unanswered");
});

class UnknownCommandTest : public LoaderEngineTest,
                           public ::testing::WithParamInterface<std::uint8_t> {};

TEST_P(UnknownCommandTest, UnknownCodeBuildsNothingAndEmptiesThePendingFrame) {
    const std::uint8_t code = GetParam();
    FreezeClock();
    m_engine.StartWorker(&m_sink);
    ASSERT_TRUE(m_engine.SendCommand(CMD_QUERY, 3, 50));
    ASSERT_TRUE(WaitForFrames(1));

    // A refused code still replaces the last command. That is also why the older query's failure
    // is not reported: the code on record by then is the unknown one.
    EXPECT_FALSE(m_engine.SendCommand(code, 3, 500));
    EXPECT_EQ(m_engine.LastCommand(), code);
    // The query's remaining attempts now carry an empty frame, and a request of an
    // unknown code is not reported when they run out.
    for (int i = 0; i < 5; ++i) {
        // Each step of 100 exceeds the query's 50 ms time-out, so five rounds are more than enough
        // to use up the two attempts left.
        m_clock.Advance(100);
        ASSERT_TRUE(RunPasses(3));
    }
    EXPECT_EQ(m_device->FrameCount(), 1u);
    EXPECT_EQ(m_sink.Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Engine, UnknownCommandTest, ::testing::Values(0, 6),
                         [](const auto& param) { return "Code" + std::to_string(param.param); });

TEST_F(LoaderEngineTest, VerifySendsTheImageWindowAndReportsTheDeviceCrc) {
    // Bytes at 0x9D000000..3 and 0x9D000006..7: window start 0x9D000000, length 8.
    Load(FirmwareOf({RecordBytes(0x04, 0, {0x1D, 0x00}),
                     RecordBytes(0x00, 0, {0x11, 0x22, 0x33, 0x44}),
                     RecordBytes(0x00, 6, {0x55, 0x66}), RecordBytes(0x01, 0, {})}));
    // The gap at offsets 4 and 5, which no record covers, counts as FF in the image the CRC is
    // taken over.
    const Bytes window{0x11, 0x22, 0x33, 0x44, 0xFF, 0xFF, 0x55, 0x66};
    const std::uint16_t crc = ComputeCrc16(window.data(), std::uint32_t(window.size()));

    // The reply spans two reports, and its bytes past the CRC are not the host's concern.
    Bytes reply{CMD_VERIFY, 0xCD, 0xAB};
    // 90 bytes in all: the code, the two CRC bytes CD AB and 87 filler bytes. The expected payload
    // length is 89, because the code is reported separately.
    reply.resize(90, 0x5A);
    m_device->SetScript([&reply](const Bytes&, std::size_t) { return CAnswer{reply}; });
    m_engine.StartWorker(&m_sink);
    ASSERT_TRUE(m_engine.SendCommand(CMD_VERIFY, 3, 5000));
    ASSERT_TRUE(WaitForNotifications(1));

    const auto frames = m_device->Frames();
    ASSERT_EQ(frames.size(), 1u);
    // After the code come the start address 0x9D000000, the length 8 and the image CRC, each low
    // byte first. The base record 1D00 alone gives 0x1D000000; the address sent has the top bit
    // set as well.
    EXPECT_EQ(frames[0].m_body, WithCrc({CMD_VERIFY, 0x00, 0x00, 0x00, 0x9D, 0x08, 0x00, 0x00, 0x00,
                                         std::uint8_t(crc), std::uint8_t(crc >> 8)}));
    const CLoaderNotification notification = m_sink.Notifications()[0];
    ExpectNotification(notification, WM_LOADER_REPLY, CMD_VERIFY);
    // The payload alone: the frame's CRC is not part of it.
    ASSERT_EQ(notification.m_payloadLength, reply.size() - 1);
    EXPECT_EQ(notification.m_payload[0], 0xCD);
    EXPECT_EQ(notification.m_payload[1], 0xAB);
    EXPECT_EQ(m_engine.CalculateImageCrc(), crc);
}

// m_batches holds the number of records expected in each successive frame, so its size is also the
// expected number of frames.
struct CBatchCase {
    int m_lines;
    std::vector<std::size_t> m_batches;
};

void PrintTo(const CBatchCase& c, std::ostream* out) {
    *out << c.m_lines << " lines";
}

class ProgrammingChainTest : public LoaderEngineTest,
                             public ::testing::WithParamInterface<CBatchCase> {};

// Each echoed reply makes the worker build the next batch by itself. The sink hears nothing of the
// batches in between, so the single notification marks the end of the whole chain.
TEST_P(ProgrammingChainTest, BatchesChainOnTheWorkerUntilTheLastRecord) {
    const CBatchCase& c = GetParam();
    const CTestFirmware firmware = FirmwareWithLines(c.m_lines);
    Load(firmware);
    m_device->SetScript(test::EchoEveryRequest());
    m_engine.StartWorker(&m_sink);
    ASSERT_TRUE(m_engine.SendCommand(CMD_PROGRAM, 3, 500));
    ASSERT_TRUE(WaitForNotifications(1));
    ASSERT_TRUE(RunPasses(20));

    const auto frames = m_device->Frames();
    ASSERT_EQ(frames.size(), c.m_batches.size());
    std::vector<Bytes> sent;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].m_body[0], CMD_PROGRAM);
        const std::vector<Bytes> batch = RecordsOfBatch(frames[i].m_body);
        EXPECT_EQ(batch.size(), c.m_batches[i]) << "batch " << i;
        // A record that sets or clears the address bases only ever opens a batch.
        for (std::size_t k = 1; k < batch.size(); ++k) {
            // Byte 3 of a record is its type, after the count and two address bytes. Starting at k
            // = 1 leaves out the opening record, which may be of any type.
            EXPECT_EQ(batch[k][3], 0x00) << "batch " << i << ", record " << k;
        }
        sent.insert(sent.end(), batch.begin(), batch.end());
        if (i > 0) {
            // Built and sent in the pass that read the previous batch's reply.
            EXPECT_EQ(frames[i].m_readsBefore, frames[i - 1].m_answeredAt) << "batch " << i;
        }
    }
    // Joined together, the batches must give back every record once and in file order, whatever
    // the split.
    EXPECT_EQ(sent, firmware.m_records);

    const auto notifications = m_sink.Notifications();
    ASSERT_EQ(notifications.size(), 1u);
    ExpectNotification(notifications[0], WM_LOADER_REPLY, CMD_PROGRAM);
    std::uint32_t recordsRead = 0;
    std::uint32_t lines = 0;
    m_engine.GetProgress(recordsRead, lines);
    EXPECT_EQ(recordsRead, std::uint32_t(c.m_lines));
    EXPECT_EQ(lines, std::uint32_t(c.m_lines));
}

// With 25 lines the base record and 10 data records fill the first batch of 11, the next takes 11
// data records, the third the remaining 2, and the end record goes alone. With 11 lines the first
// batch stops at 10 although there is room for one more, because the end record must open a batch
// of its own.
INSTANTIATE_TEST_SUITE_P(Engine, ProgrammingChainTest,
                         ::testing::Values(CBatchCase{25, {11, 11, 2, 1}}, CBatchCase{12, {11, 1}},
                                           CBatchCase{11, {10, 1}}),
                         [](const auto& param) {
                             return std::to_string(param.param.m_lines) + "Lines";
                         });

// Only empty data records: the window is empty, and its CRC 0 would match any device.
TEST_F(LoaderEngineTest, VerifyOfAnEmptyWindowIsNeverSent) {
    const std::string text = ":020000041D00DD\r\n:0000000000\r\n:00000001FF\r\n";
    m_engine.File().AdoptUncheckedText(
        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    m_device->SetScript(test::EchoEveryRequest());
    m_engine.StartWorker(&m_sink);
    EXPECT_FALSE(m_engine.SendCommand(CMD_VERIFY, 3, 5000));
    ASSERT_TRUE(RunPasses(5));
    EXPECT_EQ(m_device->FrameCount(), 0u);
    EXPECT_EQ(m_sink.Count(), 0u);
}

TEST_F(LoaderEngineTest, ProgrammingAfterAnInterruptedRunStartsAtTheFirstLine) {
    const CTestFirmware firmware = FirmwareWithLines(25);
    Load(firmware);
    // The first batch is answered, the second never.
    m_device->SetScript([](const Bytes& body, std::size_t index) -> std::optional<CAnswer> {
        if (index != 0) {
            return std::nullopt;
        }
        return CAnswer{{body[0]}};
    });
    m_engine.StartWorker(&m_sink);
    ASSERT_TRUE(m_engine.SendCommand(CMD_PROGRAM, 3, 500));
    ASSERT_TRUE(WaitForNotifications(1));
    ExpectNotification(m_sink.Notifications()[0], WM_LOADER_FAILED, CMD_PROGRAM);
    // One frame for the answered first batch and three for the second, which used up all its
    // attempts.
    ASSERT_EQ(m_device->FrameCount(), 4u);
    std::uint32_t recordsRead = 0;
    std::uint32_t lines = 0;
    m_engine.GetProgress(recordsRead, lines);
    // Progress counts the records put into batches, not those the device confirmed: 11 + 11,
    // although the second batch got no answer.
    EXPECT_EQ(recordsRead, 22u);

    // A new request rewinds the file. Without that, this batch would start at record 23 of the
    // interrupted run.
    ASSERT_TRUE(m_engine.SendCommand(CMD_PROGRAM, 3, 500));
    ASSERT_TRUE(WaitForFrames(5));
    const std::vector<Bytes> batch = RecordsOfBatch(m_device->Frames()[4].m_body);
    ASSERT_EQ(batch.size(), 11u);
    EXPECT_EQ(batch.front(), firmware.m_records.front());
    m_engine.GetProgress(recordsRead, lines);
    // The script leaves the fifth frame unanswered too, so no further batch is built and the count
    // stays at 11.
    EXPECT_EQ(recordsRead, 11u);
}

TEST_F(LoaderEngineTest, ProgressIsReportedOnlyWhileTheLastCommandIsProgram) {
    Load(FirmwareWithLines(25));
    // 777 and 888 are markers: GetProgress must leave its arguments untouched when the last
    // command is not programming, so callers have to initialise them.
    std::uint32_t recordsRead = 777;
    std::uint32_t lines = 888;
    m_engine.GetProgress(recordsRead, lines);
    EXPECT_EQ(recordsRead, 777u);
    EXPECT_EQ(lines, 888u);

    // No worker runs in this test, so the 11 records read show that SendCommand builds the first
    // batch itself, on the calling thread.
    ASSERT_TRUE(m_engine.SendCommand(CMD_PROGRAM, 3, 500));
    m_engine.GetProgress(recordsRead, lines);
    EXPECT_EQ(recordsRead, 11u);
    EXPECT_EQ(lines, 25u);

    recordsRead = 777;
    lines = 888;
    ASSERT_TRUE(m_engine.SendCommand(CMD_VERIFY, 3, 5000));
    m_engine.GetProgress(recordsRead, lines);
    EXPECT_EQ(recordsRead, 777u);
    EXPECT_EQ(lines, 888u);
}

TEST_F(LoaderEngineTest, TraceSeesTheBodiesSentAndReceived) {
    struct CTraced {
        ETraceDirection m_direction;
        Bytes m_body;
    };
    // The trace callback captures the mutex and the vector by reference and is called while the
    // worker runs. Stopping the worker before the checks makes it possible to read the vector
    // without the lock, and keeps a late call from reaching these locals after the test has
    // returned.
    std::mutex mutex;
    std::vector<CTraced> traced;
    m_engine.SetTrace(
        [&](ETraceDirection direction, const std::uint8_t* body, std::uint16_t length) {
            std::lock_guard lock(mutex);
            traced.push_back({direction, Bytes(body, body + length)});
        });
    m_device->SetScript(test::EchoEveryRequest());
    m_engine.StartWorker(&m_sink);
    ASSERT_TRUE(m_engine.SendCommand(CMD_QUERY, 30, 200));
    ASSERT_TRUE(WaitForNotifications(1));
    m_engine.StopWorker();

    ASSERT_EQ(traced.size(), 2u);
    EXPECT_EQ(traced[0].m_direction, ETraceDirection::Sent);
    EXPECT_EQ(traced[0].m_body, WithCrc({CMD_QUERY}));
    EXPECT_EQ(traced[1].m_direction, ETraceDirection::Received);
    EXPECT_EQ(traced[1].m_body, WithCrc({CMD_QUERY}));
}

// Rule: a request is visible to the worker only once complete. Requests are rebuilt
// as fast as the host can while the worker keeps re-sending; every frame that reaches
// the device must be whole and one of those built.
TEST_F(LoaderEngineTest, RequestsBuiltWhileTheWorkerSendsAreNeverTorn) {
    Load(FirmwareWithLines(25));
    m_engine.StartWorker(&m_sink);
    const std::uint8_t codes[] = {CMD_QUERY, CMD_ERASE, CMD_PROGRAM, CMD_VERIFY};
    for (int i = 0; i < 200; ++i) {
        // With a time-out of 0 and 1000 attempts, the worker has something to send again on nearly
        // every pass, which makes an overlap with the rebuilding of a request likely.
        ASSERT_TRUE(m_engine.SendCommand(codes[i % 4], 1000, 0));
        // The pauses come at i = 0, 8, ... 192, 25 times in all, and let the worker run so that
        // enough frames are sent. Since 8 is a multiple of 4, the request current during a pause
        // is the query.
        if (i % 8 == 0) {
            ASSERT_TRUE(RunPasses(2));
        }
    }
    ASSERT_TRUE(RunPasses(3));
    m_engine.StopWorker();

    const auto frames = m_device->Frames();
    EXPECT_GT(frames.size(), 10u);
    for (const auto& frame : frames) {
        const std::uint8_t code = frame.m_body.at(0);
        EXPECT_TRUE(code >= CMD_QUERY && code <= CMD_VERIFY);
        if (code == CMD_QUERY || code == CMD_ERASE) {
            EXPECT_EQ(frame.m_body, WithCrc({code}));
        }
    }
    // A torn frame fails its CRC, and its reports would show up as extras before the
    // next whole frame or at the end.
    std::uint64_t reports = 0;
    for (const auto& frame : frames) {
        CFrameCodec encoder;
        // The decoded body ends with its CRC, which EncodeFrame adds anew, so the two bytes are
        // left out of the copy and of the length.
        std::copy(frame.m_body.begin(), frame.m_body.end() - 2, encoder.RequestBuffer());
        encoder.EncodeFrame(std::uint16_t(frame.m_body.size() - 2));
        // Rounds up to whole reports: a frame one byte longer than a report's payload takes two.
        const std::size_t expected =
            (encoder.TransmitLength() + kReportPayloadSize - 1) / kReportPayloadSize;
        EXPECT_EQ(frame.m_reports, expected);
        reports += frame.m_reports;
    }
    // Had any report belonged to a frame that did not decode, the device would have received more
    // reports than the whole frames account for.
    EXPECT_EQ(reports, m_device->ReportsWritten());
}

TEST_F(LoaderEngineTest, StartingAgainWhileRunningOnlyRedirectsNotifications) {
    CRecordingSink other;
    m_device->SetScript(test::EchoEveryRequest());
    m_engine.StartWorker(&m_sink);
    // The second call must replace the sink without starting another thread; one reader thread at
    // the end confirms it.
    m_engine.StartWorker(&other);
    ASSERT_TRUE(m_engine.SendCommand(CMD_QUERY, 30, 200));
    ASSERT_TRUE(WaitUntil([&] { return other.Count() >= 1; }));
    // The second sink is a local, while the engine belongs to the fixture and lives longer. The
    // worker has to be stopped before that sink goes out of scope.
    m_engine.StopWorker();

    EXPECT_EQ(m_sink.Count(), 0u);
    EXPECT_EQ(other.Count(), 1u);
    EXPECT_EQ(m_device->ReaderThreads(), 1u);
}

// A read that fails at once would otherwise make the worker spin; an empty read, which
// waited its time, is followed by the usual short pause.
TEST_F(LoaderEngineTest, WorkerPausesLongerOnlyAfterAFailedRead) {
    FreezeClock();
    m_clock.SetSleepAdvances(true); // so the clock counts the worker's pauses alone
    // The read count and the clock, taken with no read in between: however long this
    // thread is held up, at most the pause after the last read falls inside.
    auto ReadsAndTicks = [this] {
        for (;;) {
            const std::uint64_t reads = m_device->Reads();
            const std::uint32_t ticks = m_clock.TickCount();
            // An unchanged read count means the tick was taken between two reads; otherwise the
            // pair is discarded and taken again.
            if (m_device->Reads() == reads) {
                return std::pair(reads, ticks);
            }
        }
    };
    m_engine.StartWorker(&m_sink);
    struct Case {
        bool m_fail;
        std::uint32_t m_pauseMs;
    };
    for (const Case c : {Case{true, kReadErrorPauseMs}, Case{false, 1}}) {
        SCOPED_TRACE(c.m_fail ? "failed reads" : "empty reads");
        m_device->SetReadsFail(c.m_fail);
        ASSERT_TRUE(RunPasses(2)); // the pass under way may be of the other kind
        const auto [reads, start] = ReadsAndTicks();
        ASSERT_TRUE(RunPasses(20));
        const auto [readsAfter, end] = ReadsAndTicks();
        // At least 20, since RunPasses counts from a point no earlier than the first snapshot, so
        // passes - 2 cannot wrap below zero. With 20 passes the failed reads must add up to
        // between 18 and 22 of the long pauses, the empty ones to between 18 and 22 ms.
        const std::uint64_t passes = readsAfter - reads;
        const std::uint32_t paused = end - start;
        // Each snapshot may fall between a pass's read and its pause, so one pause more or
        // less either way; the two kinds of pause are 20 times apart.
        EXPECT_GE(paused, (passes - 2) * c.m_pauseMs);
        EXPECT_LE(paused, (passes + 2) * c.m_pauseMs);
    }
    m_engine.StopWorker();
}

TEST_F(LoaderEngineTest, StopWithoutAWorkerReturnsAtOnce) {
    m_engine.StopWorker();
    m_engine.StopWorker();
    EXPECT_FALSE(m_engine.WorkerRunning());
    EXPECT_EQ(m_device->Reads(), 0u);
}

TEST_F(LoaderEngineTest, WorkerStopsAndStartsAgainRepeatedly) {
    m_device->SetScript(test::EchoEveryRequest());
    for (std::size_t round = 1; round <= 3; ++round) {
        m_engine.StartWorker(&m_sink);
        EXPECT_TRUE(m_engine.WorkerRunning());
        ASSERT_TRUE(m_engine.SendCommand(CMD_QUERY, 30, 200));
        // The sink keeps its notifications from one round to the next, so the count to wait for
        // equals the round number.
        ASSERT_TRUE(WaitForNotifications(round)) << "round " << round;

        m_engine.StopWorker();
        EXPECT_FALSE(m_engine.WorkerRunning());
        // Nothing touches the link once StopWorker has returned.
        const std::uint64_t reads = m_device->Reads();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(m_device->Reads(), reads) << "round " << round;
    }
}

// A sink that handles notifications in place may stop the engine from the worker.
TEST_F(LoaderEngineTest, SinkMayStopTheWorkerFromItsOwnThread) {
    class CStoppingSink final : public ILoaderSink {
    public:
        explicit CStoppingSink(CLoaderEngine& engine) : m_engine(engine) {}
        // Runs on the worker thread, and a thread cannot join itself. This call therefore has to
        // return without waiting for the worker to end.
        void Post(const CLoaderNotification&) override { m_engine.StopWorker(); }

    private:
        CLoaderEngine& m_engine;
    };
    CStoppingSink stopping(m_engine);
    m_device->SetScript(test::EchoEveryRequest());
    m_engine.StartWorker(&stopping);
    ASSERT_TRUE(m_engine.SendCommand(CMD_QUERY, 30, 200));
    ASSERT_TRUE(WaitUntil([&] { return !m_engine.WorkerRunning(); }));

    // Starting again after such a stop must give a fresh worker and switch to m_sink, so the local
    // sink is no longer the one notified.
    m_engine.StartWorker(&m_sink);
    EXPECT_TRUE(m_engine.WorkerRunning());
    ASSERT_TRUE(m_engine.SendCommand(CMD_QUERY, 30, 200));
    ASSERT_TRUE(WaitForNotifications(1));
    ExpectNotification(m_sink.Notifications()[0], WM_LOADER_REPLY, CMD_QUERY);
}

TEST_F(LoaderEngineTest, ClosingThePortStopsTheWorkerFirst) {
    EXPECT_TRUE(m_engine.IsDevicePath(kPortKindHid, "/DEV/HIDRAW-TEST0"));
    m_engine.StartWorker(&m_sink);
    ASSERT_TRUE(m_engine.SendCommand(CMD_QUERY, 30, 200));
    // Makes sure the worker is already using the link when the port is closed. The device has no
    // script, so no answer ends the query first.
    ASSERT_TRUE(WaitForFrames(1));

    m_engine.ClosePort(kPortKindHid);
    EXPECT_FALSE(m_engine.WorkerRunning());
    EXPECT_FALSE(m_engine.IsPortOpen(kPortKindHid));
}

// The browser's way: no thread; the engine moves only inside the host's Poll calls, and
// the same step does what the worker's pass does (batches chain, re-sends fall due,
// the last attempt fails, a stop ends the run's notifications).
TEST_F(LoaderEngineTest, HostDrivenEngineMovesOnlyInsideTheHostsPolls) {
    FreezeClock();
    m_engine.SetDrive(EEngineDrive::Host);
    const CTestFirmware firmware = FirmwareWithLines(25);
    Load(firmware);
    m_device->SetScript(test::EchoEveryRequest());

    ASSERT_TRUE(m_engine.SendCommand(CMD_PROGRAM, 3, 500));
    EXPECT_FALSE(m_engine.Poll().m_sent) << "stepped before StartWorker";
    EXPECT_EQ(m_device->Reads(), 0u);

    m_engine.StartWorker(&m_sink);
    EXPECT_TRUE(m_engine.WorkerRunning());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(m_device->Reads(), 0u) << "something steps the engine besides the host";

    int polls = 0;
    bool received = false;
    while (m_sink.Count() == 0 && polls < 1000) {
        received = m_engine.Poll().m_received || received;
        ++polls;
    }
    ASSERT_EQ(m_sink.Count(), 1u);
    EXPECT_TRUE(received);
    ExpectNotification(m_sink.Notifications()[0], WM_LOADER_REPLY, CMD_PROGRAM);
    EXPECT_EQ(m_device->FrameCount(), 4u); // 11 + 11 + 2 + 1 records
    EXPECT_EQ(m_device->ReaderThreads(), 1u);

    // A silent device: the re-send waits for its deadline, the last attempt fails.
    m_device->SetAnswer(CMD_QUERY, test::EAnswer::Silent);
    m_device->SetScript(nullptr);
    m_clock.Set(1000);
    ASSERT_TRUE(m_engine.SendCommand(CMD_QUERY, 2, 200));
    EXPECT_TRUE(m_engine.Poll().m_sent);
    m_clock.Advance(200);
    EXPECT_FALSE(m_engine.Poll().m_sent);
    m_clock.Advance(1);
    EXPECT_TRUE(m_engine.Poll().m_sent);
    m_engine.Poll();
    m_engine.Poll();
    ASSERT_EQ(m_sink.Count(), 2u);
    ExpectNotification(m_sink.Notifications()[1], WM_LOADER_FAILED, CMD_QUERY);
    EXPECT_EQ(m_sink.Notifications()[1].m_linkGeneration, m_engine.LinkGeneration());

    const std::uint32_t generation = m_engine.LinkGeneration();
    m_engine.StopWorker();
    EXPECT_FALSE(m_engine.WorkerRunning());
    EXPECT_NE(m_engine.LinkGeneration(), generation);
    const std::uint64_t reads = m_device->Reads();
    m_engine.Poll();
    EXPECT_EQ(m_device->Reads(), reads);
}

// Under the sanitizers this shows the worker never outlives the link and file it uses.
TEST(LoaderEngineLifetime, DestroyingARunningEngineStopsItsWorker) {
    CManualClock clock;
    CRecordingSink sink;
    // Declared after the clock and the sink, so it is destroyed before them. The fixture is not
    // used here, because the engine's destruction at the end of the body is the very thing under
    // test.
    CLoaderEngine engine(clock);
    engine.SetupKeys(CCipherSettings{});
    CCipherKeys keys;
    keys.Setup(CCipherSettings{});
    auto transport = std::make_unique<CScriptedDevice>(keys.m_linkTable, clock);
    CScriptedDevice* device = transport.get();
    engine.Link().SetTransport(std::move(transport));
    engine.OpenPort(kPortKindHid, kBootloaderVendorId, kBootloaderProductId);
    engine.StartWorker(&sink);
    ASSERT_TRUE(engine.SendCommand(CMD_QUERY, 30, 200));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (device->FrameCount() == 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(device->FrameCount(), 1u); // re-sends may follow on a busy machine
    // The engine goes here with its worker mid-request.
}

} // namespace
} // namespace vantrel
