// The pieces of the command line that need no process: the progress line, the closest
// match, the device spec as shown, and which devices `list` sees.

#include "cli/DeviceCensus.h"
#include "cli/OutcomeText.h"
#include "cli/ProgressBar.h"
#include "cli/SessionRecorder.h"
#include "cli/Suggest.h"
#include "codec/Commands.h"
#include "support/ScratchDirectory.h"
#include "support/TestFiles.h"
#include "usb/DeviceSelector.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace vantrel {
namespace {

TEST(ProgressLineTest, FitsEveryWidthAndDropsFieldsInOrder) {
    // Wide counts made the old fixed line 81 characters wide.
    const CProgressFigures figures{123456, 543210, 12.5};
    struct CRow {
        int m_columns;
        std::vector<std::string> m_present;
        std::vector<std::string> m_absent;
    };
    const CRow rows[] = {
        {200, {"123.5/543.2 KB", " 22%", "KB/s", " left", "["}, {}},
        {0, {"123.5/543.2 KB", " 22%", "KB/s", " left"}, {}}, // unknown: 80
        {80, {"123.5/543.2 KB", " 22%", "KB/s", " left"}, {}},
        {60, {"123.5/543.2 KB", " 22%", "KB/s", " left"}, {}},
        {50, {"123.5/543.2 KB", " 22%", " left"}, {"KB/s"}},
        {40, {" 22%", " left", "["}, {"/543.2", "KB/s"}},
        {25, {" 22%", "["}, {"/543.2", "KB/s", "left"}},
        {12, {"22%"}, {"/543.2", "left", "["}},
        {3, {"2"}, {"/543.2"}},
        {1, {}, {"/543.2"}},
    };
    for (const CRow& row : rows) {
        SCOPED_TRACE(row.m_columns);
        const std::string line = FormatProgressLine(figures, row.m_columns);
        const std::size_t room = std::size_t((row.m_columns ? row.m_columns : 80) - 1);
        EXPECT_LE(line.size(), room) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos);
        for (const std::string& part : row.m_present) {
            EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
        }
        for (const std::string& part : row.m_absent) {
            EXPECT_EQ(line.find(part), std::string::npos) << part << " in " << line;
        }
    }
}

TEST(ProgressLineTest, BarAndFiguresFollowTheCounts) {
    const std::string done = FormatProgressLine({1000, 1000, 2.0}, 80);
    EXPECT_NE(done.find("100%"), std::string::npos) << done;
    EXPECT_EQ(done.find('-'), std::string::npos) << done; // a full bar
    EXPECT_NE(done.find("1.0/1.0 KB"), std::string::npos) << done;
    EXPECT_NE(done.find("0.5 KB/s"), std::string::npos) << done;
    EXPECT_NE(done.find("0:00 left"), std::string::npos) << done;
    // Finished before any rate could be measured: no "0.0 KB/s", no "--:--".
    const std::string quick = FormatProgressLine({1000, 1000, 0.1}, 80);
    EXPECT_EQ(quick.find("KB/s"), std::string::npos) << quick;
    EXPECT_EQ(quick.find("--:--"), std::string::npos) << quick;
    const std::string start = FormatProgressLine({0, 1000, 0.0}, 80);
    EXPECT_NE(start.find("  0%"), std::string::npos) << start;
    EXPECT_NE(start.find("--:-- left"), std::string::npos) << start;
    EXPECT_EQ(start.find('#'), std::string::npos) << start;
}

TEST(OutcomeTextTest, SummaryNamesTheWorkAndWhatTheCrcCovers) {
    CSessionOutcome outcome;
    outcome.m_kind = EOutcome::Completed;
    outcome.m_elapsedMs = 2000;
    outcome.m_bytes = 6144;
    outcome.m_records = 389;
    outcome.m_image = {0x9D000000, 6144, 0x66EA, 0};
    EXPECT_EQ(FormatCompletedSummary(outcome),
              "Programmed 6144 bytes (389 records) in 2.0 s, 3.1 KB/s\n"
              "CRC 0x66EA verified over 0x9D000000-0x9D0017FF");
    // The widest figures still fit 80 columns, and bytes no CRC covers are counted.
    outcome.m_elapsedMs = 4000000;
    outcome.m_bytes = 1048576;
    outcome.m_records = 4294967295u;
    outcome.m_image = {0x9D000000, 0x100000, 0xFFFF, 4294967295u};
    const std::string summary = FormatCompletedSummary(outcome);
    EXPECT_NE(summary.find("4294967295 bytes outside program flash"), std::string::npos) << summary;
    for (std::size_t begin = 0; begin < summary.size();) {
        const std::size_t end = std::min(summary.find('\n', begin), summary.size());
        EXPECT_LT(end - begin, 80u) << summary.substr(begin, end - begin);
        begin = end + 1;
    }
}

// Every failure says what failed and when; the hint never suggests what is already on.
TEST(OutcomeTextTest, FailuresNameThePhaseAndTheCause) {
    struct CCase {
        EOutcome m_kind;
        EUpgradeStep m_step;
        std::uint8_t m_command;
        std::uint8_t m_reply;
        std::uint32_t m_waitedMs;
        const char* m_dialog;
        const char* m_message;
        ECliOutcome m_cli;
    };
    const CCase cases[] = {
        {EOutcome::NoReply, EUpgradeStep::Erase, CMD_ERASE, 0, 25000, "Programming  failed!",
         "Programming  failed! (no reply to the erase request within 25 s)",
         ECliOutcome::UpgradeFailed},
        {EOutcome::NoReply, EUpgradeStep::Verify, CMD_VERIFY, 0, 10000, "Programming failed!",
         "Programming failed! (no reply to the verify request within 10 s)",
         ECliOutcome::UpgradeFailed},
        {EOutcome::NoReply, EUpgradeStep::Program, CMD_PROGRAM, 0, 10000, "Programming  failed!",
         "Programming  failed! (programming stalled: no reply within 10 s)",
         ECliOutcome::UpgradeFailed},
        {EOutcome::DeviceFailure, EUpgradeStep::Check, CMD_VERIFY, 2, 0, "Programming failed!",
         "Programming failed! (the device answered the verify request with code 2)",
         ECliOutcome::UpgradeFailed},
        {EOutcome::Removed, EUpgradeStep::Program, 0, 0, 0, "",
         "device disconnected during the upgrade (while programming)", ECliOutcome::UpgradeFailed},
        {EOutcome::NoDevice, EUpgradeStep::Connect, 0, 0, 30000, "",
         "no bootloader device answered within 30 s (sim)", ECliOutcome::NoDevice},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.m_message);
        CSessionOutcome outcome;
        outcome.m_kind = c.m_kind;
        outcome.m_step = c.m_step;
        outcome.m_command = c.m_command;
        outcome.m_replyCode = c.m_reply;
        outcome.m_waitedMs = c.m_waitedMs;
        outcome.m_dialogText = c.m_dialog;
        for (const bool traceOn : {false, true}) {
            const COutcomeText text = DescribeOutcome(outcome, {"sim", "fw.hex", traceOn});
            EXPECT_EQ(text.m_message, c.m_message);
            EXPECT_EQ(text.m_cli, c.m_cli);
            if (traceOn) {
                EXPECT_EQ(text.m_hint.find("--trace"), std::string::npos) << text.m_hint;
            }
        }
    }
}

// Drawn on a terminal that shrinks from 200 to 50 columns while the counts stand still:
// the line is drawn again at once, fitted, and clears what the wider one left.
TEST(ProgressLineTest, ResizeRedrawsTheBarFitted) {
    std::ostringstream out;
    int columns = 200;
    {
        CProgressBar bar(out, true, [&columns] { return columns; });
        bar.Update(12345, 54321);
        bar.Refresh(); // same width: nothing new
        const std::size_t before = out.str().size();
        bar.Refresh();
        EXPECT_EQ(out.str().size(), before);
        columns = 50;
        bar.Refresh();
        const std::string text = out.str();
        const std::size_t last = text.rfind("\r\x1b[K");
        ASSERT_NE(last, std::string::npos);
        ASSERT_GT(last, 0u) << "no second drawing";
        const std::string line = text.substr(last + 4);
        EXPECT_LE(line.size(), 49u) << line;
        // The layout of 50 columns: counts and percentage, no rate.
        EXPECT_NE(line.find("12.3/54.3 KB"), std::string::npos) << line;
        EXPECT_NE(line.find(" 22%"), std::string::npos) << line;
        EXPECT_EQ(line.find("KB/s"), std::string::npos) << line;
    }
    EXPECT_EQ(out.str().back(), '\n'); // the bar's line is ended
}

TEST(ClosestMatchTest, SuggestsOnlyPlausibleTypos) {
    const std::vector<std::string> commands{"info", "decrypt", "encrypt", "list", "upgrade"};
    const std::vector<std::string> options{"--device", "--wait", "--json", "--quiet"};
    struct CRow {
        const char* m_word;
        const std::vector<std::string>* m_known;
        const char* m_match;
    };
    const CRow rows[] = {
        {"upgrad", &commands, "upgrade"}, {"updgrade", &commands, "upgrade"},
        {"lst", &commands, "list"},       {"decrpyt", &commands, "decrypt"},
        {"flash", &commands, ""},         {"x", &commands, ""},
        {"--jsn", &options, "--json"},    {"--devise", &options, "--device"},
        {"--bogus", &options, ""},
    };
    for (const CRow& row : rows) {
        EXPECT_EQ(ClosestMatch(row.m_word, *row.m_known), row.m_match) << row.m_word;
    }
}

TEST(DeviceSpecShownTest, NeverShowsTheStartWord) {
    // The seed stands beside the start word in a spec, and is withheld with it.
    EXPECT_EQ(DescribeDeviceSpec("sim:fast,start_word=0x12345678,seed=3"),
              "sim:fast,start_word,seed");
    EXPECT_EQ(DescribeDeviceSpec("sim: start_word =0x12345678,=0x12345678"), "sim:start_word,=...");
    EXPECT_EQ(DescribeDeviceSpec("sim:start_word=305419896"), "sim:start_word");
    EXPECT_EQ(DescribeDeviceSpec("sim"), "sim");
    EXPECT_EQ(DescribeDeviceSpec("socket:/run/start_word=1"), "socket:/run/start_word=1");
}

TEST(DeviceSpecShownTest, OverLongSocketPathIsAWrongSpec) {
    const std::string fits(kMaxSocketPathBytes, 'a');
    EXPECT_TRUE(ParseDeviceSpec("socket:" + fits).m_ok);
    const CDeviceSpecResult tooLong = ParseDeviceSpec("socket:" + fits + "a");
    EXPECT_FALSE(tooLong.m_ok);
    EXPECT_NE(tooLong.m_error.find("shorter path"), std::string::npos) << tooLong.m_error;
}

class CListedTransport final : public IReportTransport {
public:
    explicit CListedTransport(std::vector<CDeviceInfo> devices) : m_devices(std::move(devices)) {}
    std::vector<CDeviceInfo> Enumerate() override { return m_devices; }
    bool Open(const std::string&) override { return false; }
    void Close() override {}
    std::string LastProblem() const override { return {}; }
    bool WriteReport(const std::uint8_t*, std::size_t, int) override { return false; }
    int ReadReport(std::uint8_t*, std::size_t, int) override { return -1; }
    CWaitObject EventWaitObject() const override { return {}; }
    std::vector<CDeviceEvent> TakeEvents() override { return {}; }

private:
    std::vector<CDeviceInfo> m_devices;
};

TEST(DeviceCensusTest, KeepsDevicesWithOtherIdsApart) {
    CDeviceInfo usable{};
    usable.m_path = "a";
    usable.m_vendorId = 0x04D8;
    usable.m_productId = 0x003C;
    usable.m_accessible = true;
    CDeviceInfo locked = usable;
    locked.m_path = "b";
    locked.m_accessible = false;
    CDeviceInfo other = usable;
    other.m_path = "c";
    other.m_productId = 0x003D;
    CListedTransport transport({other, usable, locked});
    const CDeviceCensus census = TakeDeviceCensus(transport);
    ASSERT_EQ(census.m_usable.size(), 1u);
    ASSERT_EQ(census.m_locked.size(), 1u);
    ASSERT_EQ(census.m_other.size(), 1u);
    EXPECT_EQ(census.m_other.front().m_path, "c");
}

// Until the session ends the old recording stays whole, and the new lines wait in a file
// of their own beside it: a run that dies half-way destroys nothing.
TEST(SessionRecorderTest, TheOldFileStaysUntilTheSessionEnds) {
    const std::filesystem::path dir = test::MakeScratchDirectory("vantrel-record-", 8);
    const std::filesystem::path path = dir / "session.jsonl";
    std::ofstream(path) << "old\n";
    const auto files = [&dir] {
        return std::distance(std::filesystem::directory_iterator(dir),
                             std::filesystem::directory_iterator());
    };

    std::string error;
    std::unique_ptr<CSessionRecorder> recorder =
        CSessionRecorder::Create(path.string(), {"1.0", "fw.hex", 0x9D000000u, 4, 0x1234}, error);
    ASSERT_TRUE(recorder) << error;
    recorder->Link(ERecordedKind::Open, "sim");
    EXPECT_EQ(test::ReadText(path), "old\n");
    EXPECT_EQ(files(), 2);

    recorder->Result(false, "Programming failed!");
    EXPECT_EQ(files(), 1);
    const std::string text = test::ReadText(path);
    EXPECT_EQ(text.rfind("{\"recording\":\"vantrel-session\"", 0), 0u) << text;
    EXPECT_NE(text.find("\"event\":\"open\""), std::string::npos) << text;
    EXPECT_NE(text.find("Programming failed!"), std::string::npos) << text;
    EXPECT_TRUE(recorder->Finish(error)) << error;

    // Ended without a result: the recorder's end puts what it has in place.
    recorder = CSessionRecorder::Create(path.string(), {"1.0", "fw.hex", 0, 0, 0}, error);
    ASSERT_TRUE(recorder) << error;
    EXPECT_EQ(test::ReadText(path), text);
    recorder.reset();
    EXPECT_EQ(test::ReadText(path).find("Programming failed!"), std::string::npos);
    EXPECT_EQ(files(), 1);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace vantrel
