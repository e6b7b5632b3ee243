// The pieces of the command line that need no process: the progress line, the closest
// match, the device spec as shown, and which devices `list` sees.

#include "cli/ProgressBar.h"
#include "cli/SessionRecorder.h"
#include "cli/ShownText.h"
#include "cli/Suggest.h"
#include "station/DeviceCensus.h"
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

TEST(ShownTextTest, ControlsAndBrokenUtf8AreEscapedLettersStay) {
    struct CCase {
        std::string m_text;
        std::string m_line;  // ShownText
        std::string m_lines; // ShownLines
    };
    const CCase cases[] = {
        {"plain /dev/hidraw3", "plain /dev/hidraw3", "plain /dev/hidraw3"},
        {"a\x1b[2Jb", "a\\x1b[2Jb", "a\\x1b[2Jb"},
        {"t\x1b]0;x\x07", "t\\x1b]0;x\\x07", "t\\x1b]0;x\\x07"},
        {"one\ntwo\r", "one\\x0atwo\\x0d", "one\ntwo\\x0d"},
        {"tab\there\x7f", "tab\\x09here\\x7f", "tab\\x09here\\x7f"},
        // C1 controls (CSI is U+009B) as UTF-8, and as a byte alone.
        {"\xc2\x9b"
         "2J",
         "\\xc2\\x9b2J", "\\xc2\\x9b2J"},
        {"\x9b"
         "2J",
         "\\x9b2J", "\\x9b2J"},
        // Letters of other scripts; a cut, an overlong and a surrogate form are not.
        {"Gr\u00fc\u00dfe \u65e5 \U0001F50C", "Gr\u00fc\u00dfe \u65e5 \U0001F50C",
         "Gr\u00fc\u00dfe \u65e5 \U0001F50C"},
        {"cut\xe6\x97", "cut\\xe6\\x97", "cut\\xe6\\x97"},
        {"\xc0\xaf\xed\xa0\x80", "\\xc0\\xaf\\xed\\xa0\\x80", "\\xc0\\xaf\\xed\\xa0\\x80"},
        {std::string("nul\0x", 5), "nul\\x00x", "nul\\x00x"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.m_line);
        EXPECT_EQ(ShownText(c.m_text), c.m_line);
        EXPECT_EQ(ShownLines(c.m_text), c.m_lines);
        // Shown twice is shown once: a message may pass through more than one view.
        EXPECT_EQ(ShownText(ShownText(c.m_text)), c.m_line);
    }
}

TEST(ProgressLineTest, FitsEveryWidthAndDropsFieldsInOrder) {
    // Wide counts made the old fixed line 81 characters wide.
    const CProgressFigures figures{123456, 543210, 12.5};
    struct CRow {
        int m_columns;
        std::vector<std::string> m_present;
        std::vector<std::string> m_absent;
    };
    const CRow rows[] = {
        {200, {"120.6/530.5 KiB", " 22%", "KiB/s", " left", "["}, {}},
        {0, {"120.6/530.5 KiB", " 22%", "KiB/s", " left"}, {}}, // unknown: 80
        {80, {"120.6/530.5 KiB", " 22%", "KiB/s", " left"}, {}},
        {60, {"120.6/530.5 KiB", " 22%", "KiB/s", " left"}, {}},
        {50, {"120.6/530.5 KiB", " 22%", " left"}, {"KiB/s"}},
        {40, {" 22%", " left", "["}, {"/530.5", "KiB/s"}},
        {25, {" 22%", "["}, {"/530.5", "KiB/s", "left"}},
        {12, {"22%"}, {"/530.5", "left", "["}},
        {3, {"2"}, {"/530.5"}},
        {1, {}, {"/530.5"}},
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
    EXPECT_NE(done.find("1.0/1.0 KiB"), std::string::npos) << done;
    EXPECT_NE(done.find("0.5 KiB/s"), std::string::npos) << done;
    EXPECT_NE(done.find("0:00 left"), std::string::npos) << done;
    // Finished before any rate could be measured: no "0.0 KiB/s", no "--:--".
    const std::string quick = FormatProgressLine({1000, 1000, 0.1}, 80);
    EXPECT_EQ(quick.find("KiB/s"), std::string::npos) << quick;
    EXPECT_EQ(quick.find("--:--"), std::string::npos) << quick;
    const std::string start = FormatProgressLine({0, 1000, 0.0}, 80);
    EXPECT_NE(start.find("  0%"), std::string::npos) << start;
    EXPECT_NE(start.find("--:-- left"), std::string::npos) << start;
    EXPECT_EQ(start.find('#'), std::string::npos) << start;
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
        EXPECT_NE(line.find("12.1/53.0 KiB"), std::string::npos) << line;
        EXPECT_NE(line.find(" 22%"), std::string::npos) << line;
        EXPECT_EQ(line.find("KiB/s"), std::string::npos) << line;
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
    int ReadReport(std::uint8_t*, std::size_t, int, CWaitObject) override { return -1; }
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
