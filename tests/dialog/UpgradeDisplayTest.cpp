// What the dialogs show of an upgrade, on a manual clock: the file line, the phase with
// its percentage and time left, and when the bar is cleared. What goes under a result
// box is the outcome's report (tests/session/OutcomeReportTest.cpp).

#include "dialog/UpgradeDisplay.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

CLoadedFile DemoFile() {
    CLoadedFile file;
    file.m_name = "rx4-demo.hex";
    file.m_bytes = 30925;
    file.m_records = 1000;
    file.m_window = ImageSummary{0x9D000000u, 0x4000u, 0x1A2Bu};
    return file;
}

class UpgradeDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_clock.SetSleepAdvances(false);
        m_display.SetFile(DemoFile());
        m_display.OnPhase(EUpgradePhase::Connected);
    }
    // Erase for a second, then program `sent` of 1000 records in `programmingMs`.
    void UpgradeTo(std::uint32_t sent, std::uint32_t programmingMs) {
        m_display.OnPhase(EUpgradePhase::Erasing);
        m_clock.Advance(1000);
        m_display.OnPhase(EUpgradePhase::Programming);
        m_clock.Advance(programmingMs);
        m_display.OnProgress(sent, 1000);
    }

    CManualClock m_clock;
    CUpgradeDisplay m_display{m_clock};
};

TEST_F(UpgradeDisplayTest, NamesTheFileItsSizeWindowAndCrc) {
    EXPECT_EQ(m_display.FileLine(), "rx4-demo.hex   30.2 KiB   0x9D000000-0x9D003FFF   CRC 0x1A2B");
    CUpgradeDisplay none(m_clock);
    EXPECT_EQ(none.FileLine(), "");
    EXPECT_EQ(none.PhaseLine(), "Waiting for the RX4 in its bootloader");
}

TEST_F(UpgradeDisplayTest, ProgrammingShowsPercentageAndTimeLeft) {
    EXPECT_EQ(m_display.PhaseLine(), "Ready: Upgrade writes the file above");
    m_display.OnPhase(EUpgradePhase::Erasing);
    EXPECT_EQ(m_display.PhaseLine(), "Erasing...");

    m_display.OnPhase(EUpgradePhase::Programming);
    m_clock.Advance(500);
    m_display.OnProgress(100, 1000);
    // Too soon to measure a rate.
    EXPECT_EQ(m_display.PhaseLine(), "Programming 10 %");
    m_clock.Advance(1500);
    m_display.OnProgress(250, 1000);
    // 250 records in 2 s: the other 750 take 6 s more.
    EXPECT_EQ(m_display.PhaseLine(), "Programming 25 %, 0:06 left");
    EXPECT_FALSE(m_display.BarCleared());

    m_display.OnProgress(1000, 1000);
    m_display.OnPhase(EUpgradePhase::Verifying);
    EXPECT_EQ(m_display.PhaseLine(), "Verifying...");
}

TEST_F(UpgradeDisplayTest, CompletedUpgradeKeepsItsTimeInView) {
    UpgradeTo(1000, 3000);
    m_display.OnPhase(EUpgradePhase::Verifying);
    m_display.OnVerified(true);
    m_display.OnPhase(EUpgradePhase::Done);
    EXPECT_EQ(m_display.PhaseLine(), "Completed in 4.0 s");
    // The full bar stays until the next device connects.
    EXPECT_FALSE(m_display.BarCleared());
    m_display.OnPhase(EUpgradePhase::Waiting);
    EXPECT_EQ(m_display.PhaseLine(), "Completed in 4.0 s; waiting for the next RX4");
    m_display.OnPhase(EUpgradePhase::Connected);
    EXPECT_TRUE(m_display.BarCleared());
}

struct CFailureCase {
    const char* m_name;
    EUpgradePhase m_endedIn;
    std::optional<bool> m_verified;
    const char* m_phaseLine;
};

TEST_F(UpgradeDisplayTest, FailureSaysWhereAndClearsTheBar) {
    const CFailureCase cases[] = {
        {"erase", EUpgradePhase::Erasing, std::nullopt, "Stopped while erasing"},
        {"programming", EUpgradePhase::Programming, std::nullopt, "Stopped while programming"},
        {"verify unanswered", EUpgradePhase::Verifying, std::nullopt, "Stopped while verifying"},
        {"verify mismatch", EUpgradePhase::Verifying, false, "Stopped while verifying"},
    };
    for (const CFailureCase& c : cases) {
        SCOPED_TRACE(c.m_name);
        m_display.OnPhase(EUpgradePhase::Connected);
        if (c.m_endedIn == EUpgradePhase::Erasing) {
            m_display.OnPhase(EUpgradePhase::Erasing);
            m_clock.Advance(1000);
        } else {
            UpgradeTo(420, 2000);
        }
        if (c.m_endedIn == EUpgradePhase::Verifying) {
            m_display.OnPhase(EUpgradePhase::Verifying);
        }
        if (c.m_verified) {
            m_display.OnVerified(*c.m_verified);
        }
        m_display.OnPhase(EUpgradePhase::Done);
        EXPECT_EQ(m_display.PhaseLine(), c.m_phaseLine);
        EXPECT_TRUE(m_display.BarCleared());
    }
}

} // namespace
} // namespace vantrel
