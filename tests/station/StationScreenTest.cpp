// The station's terminal view at fixed sizes: what an operator sees on the smallest
// terminal it fits, on an 80x24 one with 30 slots and on a large one, and a failure that
// stays until acknowledged, also while the slot's next board runs.

#include "cli/StationView.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vantrel {
namespace {

// The text as the terminal shows it: escape sequences take no room.
std::string Visible(const std::string& row) {
    std::string text;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (row[i] == '\x1b') {
            while (i < row.size() && row[i] != 'm') {
                ++i;
            }
            continue;
        }
        text += row[i];
    }
    return text;
}

std::string Joined(const std::vector<std::string>& screen) {
    std::string text;
    for (const std::string& row : screen) {
        text += Visible(row) + "\n";
    }
    return text;
}

constexpr const char* kCause =
    "Programming failed! (the device was disconnected while programming)";

// `count` slots fed to a board as the station feeds it: sim#1..sim#N in the order they
// connect (not their names' order), every fifth failing, the others passed or flashing.
class CStationScreenTest : public ::testing::Test {
protected:
    void Fill(int count) {
        for (int n = count; n >= 1; --n) {
            const std::string slot = "sim#" + std::to_string(n);
            Board().Started(slot);
            if (n % 5 == 0) {
                Board().Ended(slot, false, kCause, "SN" + std::to_string(n));
            } else if (n % 2 == 0) {
                Board().Ended(slot, true, {});
            } else {
                CSessionProgress progress;
                progress.m_bytesDone = 50;
                progress.m_bytesTotal = 100;
                Board().Progress(slot, progress);
            }
        }
    }

    std::vector<std::string> Screen(int columns, int rows) {
        CScreenNotes notes;
        notes.m_keys = true;
        const std::vector<std::string> screen =
            StationScreen(Board().Snapshot(), CTerminalSize{columns, rows}, notes);
        EXPECT_LE(screen.size(), std::size_t(rows)) << Joined(screen);
        for (const std::string& row : screen) {
            EXPECT_LE(Visible(row).size(), std::size_t(columns - 1)) << "no row wraps:\n"
                                                                     << Visible(row);
        }
        return screen;
    }

    std::unique_ptr<CStationBoard> m_boardOwned = std::make_unique<CStationBoard>();
    CStationBoard& Board() { return *m_boardOwned; }
};

TEST_F(CStationScreenTest, EachSizeFitsAndShowsTheFailuresWithTheKeyThatAcknowledgesThem) {
    struct CCase {
        int m_columns;
        int m_rows;
        int m_slots;
        bool m_everySlot;  // every slot's name is on the screen
        bool m_causeWhole; // the failure's words, not cut
    };
    const CCase cases[] = {
        {40, 12, 4, true, false},   // the least it fits: one line a slot
        {40, 12, 30, false, false}, // ... and more slots than fit: it says how many are not shown
        {80, 24, 30, true, true},   // a grid
        {200, 50, 30, true, true},  // a line a slot
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.m_columns) + "x" + std::to_string(c.m_rows) + ", " +
                     std::to_string(c.m_slots) + " slots");
        m_boardOwned = std::make_unique<CStationBoard>();
        Fill(c.m_slots);
        const std::string text = Joined(Screen(c.m_columns, c.m_rows));
        EXPECT_NE(text.find(c.m_columns < 60 ? "Enter acknowledges" : "press Enter to acknowledge"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(c.m_slots >= 5 ? "FAILURE" : "units"), std::string::npos) << text;
        for (int n = 1; n <= c.m_slots && c.m_everySlot; ++n) {
            const std::string name = "sim#" + std::to_string(n);
            EXPECT_NE(text.find(name + " "), std::string::npos) << name << " missing:\n" << text;
        }
        if (!c.m_everySlot) {
            EXPECT_NE(text.find("slots not shown"), std::string::npos) << text;
        }
        if (c.m_slots >= 5) {
            EXPECT_NE(text.find("FAIL SN5"), std::string::npos) << "the failed unit's serial\n"
                                                                << text;
            EXPECT_NE(text.find("Programming failed!"), std::string::npos) << text;
            EXPECT_EQ(c.m_causeWhole,
                      text.find("disconnected while programming") != std::string::npos)
                << text;
        }
        // In numeric order, whatever order the boards came in.
        if (c.m_everySlot && c.m_slots >= 10) {
            EXPECT_LT(text.find("sim#2 "), text.find("sim#10 ")) << text;
            EXPECT_LT(text.find("sim#9 "), text.find("sim#10 ")) << text;
        }
    }
}

TEST_F(CStationScreenTest, ATooSmallTerminalGetsANoteWithTheFigures) {
    Fill(5);
    for (const CTerminalSize size :
         {CTerminalSize{39, 24}, CTerminalSize{80, 11}, CTerminalSize{20, 5}}) {
        const std::string text = Joined(Screen(size.m_columns, size.m_rows));
        SCOPED_TRACE(text);
        EXPECT_NE(text.find("too small"), std::string::npos);
        if (size.m_columns >= 39) {
            EXPECT_NE(text.find("needs 40x12"), std::string::npos);
            EXPECT_NE(text.find("failed 1"), std::string::npos);
            EXPECT_NE(text.find("1 failures waiting"), std::string::npos);
        }
    }
}

TEST_F(CStationScreenTest, AFailureStaysWhileTheNextBoardRunsUntilAcknowledged) {
    Board().Started("usb:1-2");
    Board().Ended("usb:1-2", false, kCause, "SN7", "2026-12-16T08:00:00.000Z");
    Board().Started("usb:1-2", "SN8"); // the next board, on the same slot
    CSessionProgress progress;
    progress.m_bytesDone = 10;
    progress.m_bytesTotal = 100;
    Board().Progress("usb:1-2", progress);

    const CStationSnapshot held = Board().Snapshot();
    ASSERT_EQ(held.m_slots.size(), 1u);
    EXPECT_EQ(held.m_slots[0].m_state, ESlotState::Flashing);
    EXPECT_EQ(held.m_slots[0].m_alarm.m_serial, "SN7");
    EXPECT_EQ(held.m_failuresWaiting, 1u);
    std::string text = Joined(Screen(100, 24));
    EXPECT_NE(text.find("[##"), std::string::npos) << "the new board's progress\n" << text;
    EXPECT_NE(text.find("FAIL SN7 " + std::string(kCause)), std::string::npos)
        << "beside it, the failure not seen yet\n"
        << text;

    // A second failure there before anyone looked: counted, the last one's words shown.
    Board().Ended("usb:1-2", false, "Verification failed!", "SN8");
    text = Joined(Screen(100, 24));
    EXPECT_NE(text.find("2 FAILS SN8 Verification failed!"), std::string::npos) << text;

    EXPECT_EQ(Board().Acknowledge(), 2u);
    EXPECT_EQ(Board().Acknowledge(), 0u);
    text = Joined(Screen(100, 24));
    EXPECT_EQ(text.find("FAIL"), std::string::npos) << text;
    EXPECT_NE(text.find("failed, acknowledged: Verification failed!"), std::string::npos) << text;
    EXPECT_EQ(Board().Snapshot().m_totals.m_units, 2u) << "acknowledging changes no count";
}

TEST(NaturalOrder, NumbersByValue) {
    const std::vector<std::string> sorted{"sim#2",    "sim#10",     "usb:1-2", "usb:1-2.3",
                                          "usb:1-10", "usb:1-10.1", "usb:2-1", "usb:10-1"};
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
        EXPECT_TRUE(NaturalLess(sorted[i], sorted[i + 1])) << sorted[i] << " < " << sorted[i + 1];
        EXPECT_FALSE(NaturalLess(sorted[i + 1], sorted[i])) << sorted[i + 1] << " < " << sorted[i];
    }
    // Two names, however alike their numbers: neither before the other would merge them.
    EXPECT_NE(NaturalLess("usb:1-02", "usb:1-2"), NaturalLess("usb:1-2", "usb:1-02"));
    EXPECT_FALSE(NaturalLess("sim#3", "sim#3"));
}

} // namespace
} // namespace vantrel
