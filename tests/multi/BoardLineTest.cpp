// A line of boards at a dialog, on a real interactive session and the in-process
// simulator: each board that connects is upgraded once per connection, with the file
// loaded and never while held, and each unit is counted in place of an outcome. A failure
// stays held, with one sound, and no board starts until it is acknowledged.

#include "station/BoardLine.h"

#include "controller/ControllerTestKit.h"
#include "platform/HostWait.h"
#include "session/SessionWait.h"
#include "sim/DeviceSimulator.h"
#include "sim/SimulatorOptions.h"
#include "usb/SimTransport.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vantrel {
namespace {

struct CUnitSeen {
    std::string m_text;
    std::uint64_t m_passed;
    std::uint64_t m_failed;
    bool operator==(const CUnitSeen&) const = default;
};

class CLineFace final : public IBoardLineObserver {
public:
    void OnPhase(EUpgradePhase /*phase*/) override {}
    void OnProgress(const CSessionProgress& /*progress*/) override {}
    void OnConnection(bool connected) override { m_connected = connected; }
    void OnOutcome(const CSessionOutcome& outcome) override {
        m_outcomes.push_back(outcome.m_dialogText);
    }
    void OnUnitEnded(const CSessionOutcome& outcome, const CStationTotals& totals) override {
        m_units.push_back({outcome.m_dialogText, totals.m_passed, totals.Failed()});
    }
    void OnFailureSound() override { ++m_sounds; }

    bool m_connected = false;
    int m_sounds = 0;
    std::vector<std::string> m_outcomes; // what would have been boxes
    std::vector<CUnitSeen> m_units;
};

class BoardLineTest : public ::testing::Test {
protected:
    void Start(const char* simulatorOptions) {
        CSimulatorOptions options;
        std::string error;
        ASSERT_TRUE(ParseSimulatorOptions(simulatorOptions, options, error)) << error;
        auto transport = std::make_unique<CSimTransport>(options, m_clock);
        m_device = transport->Device();
        CSessionSetup setup;
        setup.m_interactive = true;
        m_session = std::make_unique<CUpgradeSession>(std::move(setup), std::move(transport),
                                                      m_clock, m_wait, m_line);
        m_line.Attach(*m_session);
        m_session->Begin();
    }

    // The face's loop: a step, then what acts on its events, until `done` or 20 s.
    bool Until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            m_session->Step(10);
            m_line.Act();
        }
        return true;
    }
    void For(std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        Until([&] { return std::chrono::steady_clock::now() > end; });
    }
    void Load() {
        auto file = std::make_unique<CFirmwareFile>();
        const std::string text = test::MakeHexText(40);
        ASSERT_TRUE(file->LoadPlainText(
            {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, "line.hex"));
        m_session->Load(DescribeFirmware(std::move(file)));
    }
    std::uint32_t Erases() const { return m_device->Counters().Frames(CMD_ERASE); }

    CSteadyClock m_clock;
    CSystemWait m_wait;
    CLineFace m_face;
    CBoardLine m_line{m_face};
    std::shared_ptr<CDeviceSimulator> m_device;
    std::unique_ptr<CUpgradeSession> m_session;
};

// The first board is pulled out mid-programming and comes back; then each return is a
// new board. The failure holds the board that came back until it is acknowledged; none
// waits for a button otherwise, none brings a box, and the counts follow.
TEST_F(BoardLineTest, UpgradesEachConnectionOnceWithTheFileAndCountsEachUnit) {
    ASSERT_NO_FATAL_FAILURE(Start("fast,unplug_in=program,return_after=200"));
    m_line.SetOn(true);
    ASSERT_TRUE(Until([&] { return m_face.m_connected; }));
    For(std::chrono::milliseconds(300));
    EXPECT_EQ(Erases(), 0u) << "started with no file";

    Load(); // the board that waited goes
    ASSERT_TRUE(Until([&] { return !m_face.m_units.empty(); }));
    EXPECT_EQ(m_line.HeldFailure().m_count, 1u);
    EXPECT_EQ(m_line.HeldFailure().m_text, "Programming failed!");
    EXPECT_NE(m_line.HeldFailure().m_cause, "");
    // The dialogs show the cause from its format, in the reader's words: the same cause.
    EXPECT_EQ(EnglishText(m_line.HeldFailure().m_causeText), m_line.HeldFailure().m_cause);
    EXPECT_EQ(m_face.m_sounds, 1);
    ASSERT_TRUE(Until([&] { return m_device->Counters().m_unplugs == 1 && m_face.m_connected; }));
    For(std::chrono::milliseconds(500));
    EXPECT_EQ(Erases(), 1u) << "the board that came back went past the failure";
    EXPECT_EQ(m_line.HeldFailure().m_count, 1u);

    m_line.Acknowledge();
    EXPECT_EQ(m_line.HeldFailure().m_count, 0u);
    ASSERT_TRUE(Until([&] { return m_face.m_units.size() >= 3; })) << m_face.m_units.size();
    EXPECT_EQ(m_face.m_units, (std::vector<CUnitSeen>{{"Programming failed!", 0, 1},
                                                      {"Programming completed!", 1, 1},
                                                      {"Programming completed!", 2, 1}}));
    EXPECT_TRUE(m_face.m_outcomes.empty()) << m_face.m_outcomes.front();
    EXPECT_EQ(m_face.m_sounds, 1);

    // Off: the board that comes back after the last unit is left alone.
    m_line.SetOn(false);
    ASSERT_TRUE(Until([&] { return m_device->Counters().m_unplugs >= 3 && m_face.m_connected; }));
    For(std::chrono::milliseconds(800));
    EXPECT_FALSE(m_session->Upgrading());
    EXPECT_EQ(Erases(), 3u);
}

// Held (the dialog asks whether to close) the next board waits, and the release lets it
// go; a board upgraded by hand on this connection is not upgraded again when the line is
// turned on; a unit still running when the line is turned off is told as an outcome.
TEST_F(BoardLineTest, HeldBoardWaitsAndAHandUpgradeCountsAsThisConnections) {
    ASSERT_NO_FATAL_FAILURE(Start("fast,return_after=200"));
    Load();
    ASSERT_TRUE(Until([&] { return m_session->Capabilities().m_upgrade; }));
    ASSERT_TRUE(m_session->Upgrade()); // by hand, the line off
    ASSERT_TRUE(Until([&] { return m_face.m_outcomes.size() == 1; }));
    EXPECT_EQ(m_face.m_outcomes.front(), "Programming completed!");
    ASSERT_TRUE(Until([&] { return m_face.m_connected && !m_session->Upgrading(); }));

    m_line.SetHeld(true);
    m_line.SetOn(true);
    For(std::chrono::milliseconds(500));
    EXPECT_EQ(Erases(), 1u) << "started while held";
    m_line.SetHeld(false);
    ASSERT_TRUE(Until([&] { return m_session->Upgrading(); }));
    m_line.SetOn(false);
    ASSERT_TRUE(Until([&] { return m_face.m_outcomes.size() == 2; }));
    EXPECT_EQ(m_face.m_outcomes.back(), "Programming completed!");
    EXPECT_TRUE(m_face.m_units.empty());
    EXPECT_EQ(m_line.Totals().m_passed, 1u) << "the unit begun with the line on counts";
}

// Every board fails: each failure sounds once, a second one while held (the button
// pressed by hand) counts on the first, silenced ones are held all the same, and
// turning the line off and on leaves what is held until acknowledged.
TEST_F(BoardLineTest, EachFailureSoundsOnceAndStaysHeldUntilAcknowledged) {
    ASSERT_NO_FATAL_FAILURE(Start("fast,unplug_in=program,return_after=200,new_board"));
    Load();
    m_line.SetOn(true);
    ASSERT_TRUE(Until([&] { return m_face.m_units.size() == 1; }));
    EXPECT_EQ(m_face.m_sounds, 1);

    // The operator upgrades the board that came back by hand: it fails too.
    ASSERT_TRUE(Until([&] { return m_face.m_connected && m_session->Capabilities().m_upgrade; }));
    ASSERT_TRUE(m_session->Upgrade());
    ASSERT_TRUE(Until([&] { return m_face.m_units.size() == 2; }));
    EXPECT_EQ(m_line.HeldFailure().m_count, 2u);
    EXPECT_EQ(m_face.m_sounds, 2);

    m_line.SetOn(false);
    m_line.SetOn(true);
    ASSERT_TRUE(Until([&] { return m_face.m_connected; }));
    For(std::chrono::milliseconds(500));
    EXPECT_EQ(Erases(), 2u) << "turning the line off and on let a board past the failures";
    EXPECT_EQ(m_line.HeldFailure().m_count, 2u);

    m_line.SetSound(false);
    m_line.Acknowledge();
    ASSERT_TRUE(Until([&] { return m_face.m_units.size() == 3; }));
    EXPECT_EQ(m_line.HeldFailure().m_count, 1u);
    EXPECT_EQ(m_face.m_sounds, 2) << "silenced";
    EXPECT_EQ(m_line.Totals().Failed(), 1u) << "counted afresh since turned on";
}

} // namespace
} // namespace vantrel
