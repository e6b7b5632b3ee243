// One upgrade session against the simulated bootloader on a manual clock, with the
// device's faults in how it answers: repeated answers, answers with a foreign code and
// late ones, in every phase. Each run ends with the outcome that says what happened, the
// run request goes out exactly when the verify matched, and never is a success told
// that the device's flash does not bear out.

#include "codec/Commands.h"
#include "codec/Crc16.h"
#include "controller/ControllerTestKit.h"
#include "session/UpgradeSession.h"
#include "support/TestHex.h"
#include "usb/SimTransport.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace vantrel {
namespace {

// Time passes on the manual clock only while the session has nothing to do, a little at
// a time: the worker waits on the simulated link in real time meanwhile. So whatever the
// device sends after an answer comes only once the session has handled that answer,
// as it would beside a real device, whose reports come a millisecond apart.
class CManualWait final : public ISessionWait {
public:
    explicit CManualWait(CManualClock& clock) : m_clock(clock) {}
    void Wait(std::span<const CWaitObject> objects, std::uint32_t timeoutMs) override {
        if (WaitForAny(objects, 0) >= 0) {
            return;
        }
        m_clock.Advance(std::min<std::uint32_t>(timeoutMs, 10));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    CManualClock& m_clock;
};

class CLastOutcome final : public ISessionObserver {
public:
    void OnPhase(EUpgradePhase /*phase*/) override {}
    void OnProgress(const CSessionProgress& /*progress*/) override {}
    void OnOutcome(const CSessionOutcome& outcome) override { m_outcome = outcome; }

    std::optional<CSessionOutcome> m_outcome;
};

struct CSimCase {
    const char* m_name;
    const char* m_options; // simulator options
    EOutcome m_kind;
    EUpgradeStep m_step;
    std::uint8_t m_command = 0;   // DeviceFailure, NoReply: the request concerned
    std::uint8_t m_replyCode = 0; // DeviceFailure: the code it was answered with
    bool m_tooLate = false;       // NoReply: told as a device that answered too late
};

std::ostream& operator<<(std::ostream& out, const CSimCase& c) {
    return out << c.m_name << " (" << c.m_options << ")";
}

class SessionSimTest : public ::testing::TestWithParam<CSimCase> {};

TEST_P(SessionSimTest, EndsWithTheOutcomeThatSaysWhatHappened) {
    const CSimCase& c = GetParam();
    CSimulatorOptions options;
    std::string error;
    ASSERT_TRUE(ParseSimulatorOptions(c.m_options, options, error)) << error;

    CManualClock clock;
    clock.SetSleepAdvances(false);
    CManualWait wait(clock);
    CLastOutcome observer;
    auto transport = std::make_unique<CSimTransport>(options, clock);
    const std::shared_ptr<CDeviceSimulator> device = transport->Device();
    auto file = std::make_unique<CFirmwareFile>();
    const std::string text = test::MakeHexText(60);
    ASSERT_TRUE(file->LoadPlainText(
        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, "test.hex"));
    CSessionSetup setup;
    setup.m_firmware = DescribeFirmware(std::move(file));
    setup.m_waitMs = 1000;
    const ImageSummary image = setup.m_firmware->m_image;
    CUpgradeSession session(std::move(setup), std::move(transport), clock, wait, observer);
    auto done = std::async(std::launch::async, [&session] { return session.Run(); });
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        session.Stop();
        ADD_FAILURE() << "the session did not end";
    }
    const CSessionOutcome outcome = done.get();

    EXPECT_EQ(outcome.m_kind, c.m_kind) << outcome.m_dialogText;
    EXPECT_EQ(outcome.m_step, c.m_step);
    if (c.m_kind == EOutcome::DeviceFailure || c.m_kind == EOutcome::NoReply) {
        EXPECT_EQ(outcome.m_command, c.m_command);
    }
    if (c.m_kind == EOutcome::DeviceFailure) {
        EXPECT_EQ(outcome.m_replyCode, c.m_replyCode);
    }
    EXPECT_EQ(outcome.m_slowAnswerMs != 0, c.m_tooLate) << outcome.m_slowAnswerMs;

    // The run request went out exactly when the verify matched, and then the device left.
    const bool verified = outcome.m_kind == EOutcome::Completed;
    EXPECT_EQ(device->Counters().Frames(CMD_RUN), verified ? 1u : 0u);
    if (verified) {
        EXPECT_TRUE(outcome.m_leftBootloader);
        EXPECT_FALSE(outcome.m_runUnsent);
        EXPECT_EQ(device->UnplugReason(), ESimUnplugReason::Run);
        // A success the flash bears out: the device's own CRC of the window.
        const std::vector<std::uint8_t> flash = device->ReadFlash(image.m_start, image.m_length);
        EXPECT_EQ(ComputeCrc16(flash.data(), std::uint32_t(flash.size())), image.m_crc);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SessionSimTest,
    ::testing::Values(
        // A repeated answer is dropped: it answers the request before, not the next one.
        CSimCase{"repeated query", "repeat=query", EOutcome::Completed, EUpgradeStep::Verify},
        CSimCase{"repeated erase", "repeat=erase", EOutcome::Completed, EUpgradeStep::Verify},
        CSimCase{"repeated program", "repeat=program", EOutcome::Completed, EUpgradeStep::Verify},
        CSimCase{"repeated verify", "repeat=verify", EOutcome::Completed, EUpgradeStep::Verify},
        // A code the request did not send is told by name, at once.
        CSimCase{"query, code 7", "recode=query:7", EOutcome::DeviceFailure, EUpgradeStep::Connect,
                 CMD_QUERY, 7},
        CSimCase{"erase, code 7", "recode=erase:7", EOutcome::DeviceFailure, EUpgradeStep::Erase,
                 CMD_ERASE, 7},
        CSimCase{"program, code 7", "recode=program:7", EOutcome::DeviceFailure,
                 EUpgradeStep::Program, CMD_PROGRAM, 7},
        CSimCase{"verify, code 7", "recode=verify:7", EOutcome::DeviceFailure, EUpgradeStep::Verify,
                 CMD_VERIFY, 7},
        // The run request's own code answering the verify is no verify.
        CSimCase{"verify, the run's code", "recode=verify:5", EOutcome::DeviceFailure,
                 EUpgradeStep::Verify, CMD_VERIFY, CMD_RUN},
        // Late answers: the query keeps its link until its attempts are over, so a slow
        // device connects; batches answered after their time-out are sent again, and
        // the answers to both are taken in turn.
        CSimCase{"300 ms late", "delay=300", EOutcome::Completed, EUpgradeStep::Verify},
        CSimCase{"450 ms late", "delay=450", EOutcome::Completed, EUpgradeStep::Verify},
        CSimCase{"700 ms late", "delay=700", EOutcome::Completed, EUpgradeStep::Verify},
        // Later than a batch waits with all its attempts: said as such.
        CSimCase{"1.5 s late", "delay=1500", EOutcome::NoReply, EUpgradeStep::Program, CMD_PROGRAM,
                 0, true},
        CSimCase{"flipped bit", "flip_bit", EOutcome::VerificationFailed, EUpgradeStep::Verify}),
    [](const auto& param) {
        std::string name = param.param.m_name;
        std::replace_if(
            name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
        return name;
    });

} // namespace
} // namespace vantrel
