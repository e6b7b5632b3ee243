// The controller's handlers driven with synthetic notifications and timer expiries.
// The engine is real but has no device: requests are built and never sent, and the
// engine's last command shows what the controller asked for.

#include "controller/UpgradeController.h"

#include "ControllerTestKit.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::CFakeHost;
using test::CRecordingSink;
using test::CTempDir;

// Not the defaults: a file only loads if the controller built the keys from these.
const CCipherSettings kSettings{0x3C, 0x0BADF00Du};

const char* const kWatchdogText = "Programming  failed!";
const char* const kFailedText = "Programming failed!";

class UpgradeControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_goodFile = m_dir.Write("good.hex", test::Encipher(test::MakeHexText(40), kSettings));
        m_controller.ResetController();
    }

    void Reply(std::uint8_t command, const std::vector<std::uint8_t>& payload = {}) {
        EXPECT_EQ(
            m_controller.OnLoaderReply(command, payload.data(), std::uint16_t(payload.size())), 1);
    }
    // Without a device TIMER_PROGRESS is never armed here; the tests check the timers
    // that matter before firing them.
    void Fire(int timerId) { m_controller.OnTimer(timerId); }
    void Load(const std::string& path) { test::LoadChosen(m_controller, path); }
    std::uint16_t ImageCrc() { return m_engine.File().BuildImage().m_crc; }

    void ToReady() {
        Reply(CMD_QUERY);
        Load(m_goodFile);
    }
    void ToErasing() {
        ToReady();
        m_controller.OnBnClickedUpgrade();
    }
    void ToProgramming() {
        ToErasing();
        Reply(CMD_ERASE);
    }
    void ToVerifying() {
        ToProgramming();
        Reply(CMD_PROGRAM);
    }

    CTempDir m_dir;
    CManualClock m_clock;
    CLoaderEngine m_engine{m_clock};
    CRecordingSink m_sink;
    CFakeHost m_host;
    CUpgradeController m_controller{m_host, m_engine, m_sink, kSettings};
    std::string m_goodFile;
};

TEST_F(UpgradeControllerTest, SavedButtonsAreOneSetOfTwoBits) {
    struct Case {
        bool m_loader;
        bool m_upgrade;
        std::uint32_t m_bits;
    };
    for (const Case c : {Case{false, false, 0x00}, Case{true, false, 0x02}, Case{false, true, 0x40},
                         Case{true, true, 0x42}}) {
        SCOPED_TRACE(c.m_bits);
        m_controller.SetCapability(IDC_LOADER, c.m_loader);
        m_controller.SetCapability(IDC_UPGRADE, c.m_upgrade);
        m_controller.StoreButtonStates(kStoreSave);
        EXPECT_EQ(m_controller.SavedButtons(), c.m_bits);

        // Any mode but 1 restores.
        for (const int mode : {kStoreRestore, 0, 7}) {
            m_controller.SetCapability(IDC_LOADER, !c.m_loader);
            m_controller.SetCapability(IDC_UPGRADE, !c.m_upgrade);
            m_controller.StoreButtonStates(mode);
            EXPECT_EQ(m_host.Loader(), c.m_loader) << "mode " << mode;
            EXPECT_EQ(m_host.Upgrade(), c.m_upgrade) << "mode " << mode;
            EXPECT_EQ(m_controller.SavedButtons(), c.m_bits) << "a restore changed the set";
        }
    }

    // A save replaces the set; restoring twice gives the last save both times.
    m_controller.SetCapability(IDC_LOADER, true);
    m_controller.SetCapability(IDC_UPGRADE, true);
    m_controller.StoreButtonStates(kStoreSave);
    m_controller.SetCapability(IDC_UPGRADE, false);
    m_controller.StoreButtonStates(kStoreSave);
    m_controller.SetCapability(IDC_LOADER, false);
    for (int i = 0; i < 2; ++i) {
        m_controller.StoreButtonStates(kStoreRestore);
        EXPECT_TRUE(m_host.Loader());
        EXPECT_FALSE(m_host.Upgrade());
    }
}

// A file given before any board answered (the command line loads it first) offers no
// "Upgrade" to start into an unopened link; the board's answer does.
TEST_F(UpgradeControllerTest, AFileLoadedBeforeAnyBoardWaitsForOne) {
    Load(m_goodFile);
    EXPECT_FALSE(m_host.Upgrade());
    EXPECT_FALSE(m_controller.Upgrade());
    EXPECT_FALSE(m_controller.Upgrading());
    Reply(CMD_QUERY);
    EXPECT_TRUE(m_host.Upgrade());
    EXPECT_TRUE(m_controller.Upgrade());
}

TEST_F(UpgradeControllerTest, QueryReplyConnectsOnceAndAlwaysEnablesLoader) {
    Reply(CMD_QUERY);
    EXPECT_EQ(m_host.m_statusLog, std::vector<std::string>{"Connected"});
    EXPECT_TRUE(m_controller.Connected());
    EXPECT_TRUE(m_host.Loader());
    EXPECT_FALSE(m_host.Upgrade());

    m_controller.SetCapability(IDC_LOADER, false);
    Reply(CMD_QUERY);
    EXPECT_EQ(m_host.m_statusLog.size(), 1u) << "the status was set again while connected";
    EXPECT_TRUE(m_host.Loader());
    EXPECT_EQ(m_host.m_phases,
              (std::vector<EUpgradePhase>{EUpgradePhase::Waiting, EUpgradePhase::Connected}));
}

// Every failure notification ends the upgrade; only codes 1 to 4 are reported, with
// "Upgrade" off while the box is open and both buttons as saved afterwards. A reported
// failure stops the watchdog, which would report it again; an unreported one leaves
// the watchdog to tell.
class FailureTest : public UpgradeControllerTest, public ::testing::WithParamInterface<int> {};

TEST_P(FailureTest, EndsTheUpgradeAndReportsRequestCodes) {
    const auto command = std::uint8_t(GetParam());
    ToProgramming();
    ASSERT_TRUE(m_controller.Upgrading());

    EXPECT_EQ(m_controller.OnLoaderFailed(command), 1);
    EXPECT_FALSE(m_controller.Upgrading());
    EXPECT_TRUE(m_host.Loader());
    EXPECT_TRUE(m_host.Upgrade());
    if (command < CMD_QUERY || command > CMD_VERIFY) {
        EXPECT_TRUE(m_host.m_boxes.empty());
        EXPECT_EQ(m_host.Timer(TIMER_WATCHDOG), 10000u);
        return;
    }
    EXPECT_FALSE(m_host.Timer(TIMER_WATCHDOG));
    ASSERT_EQ(m_host.m_boxes.size(), 1u);
    const test::CShownBox& box = m_host.m_boxes.back();
    EXPECT_EQ(box.m_text, kFailedText);
    EXPECT_EQ(box.m_caption, "Upgrade error");
    EXPECT_EQ(box.m_icon, EBoxIcon::Warning);
    EXPECT_TRUE(box.m_loaderEnabled);
    EXPECT_FALSE(box.m_upgradeEnabled);
    EXPECT_EQ(m_host.m_phases.back(), EUpgradePhase::Done);
}

INSTANTIATE_TEST_SUITE_P(Codes, FailureTest, ::testing::Range(0, 7));

struct WatchdogCase {
    const char* m_phase;
    int m_replies; // erase, then programming
    std::uint32_t m_period;
};

void PrintTo(const WatchdogCase& c, std::ostream* out) {
    *out << c.m_phase;
}

class WatchdogTest : public UpgradeControllerTest,
                     public ::testing::WithParamInterface<WatchdogCase> {};

TEST_P(WatchdogTest, ExpiryEndsTheUpgradeWithTwoBlanks) {
    ToErasing();
    for (const std::uint8_t command : {CMD_ERASE, CMD_PROGRAM}) {
        if (command - CMD_ERASE < GetParam().m_replies) {
            Reply(command);
        }
    }
    ASSERT_EQ(m_host.Timer(TIMER_WATCHDOG), GetParam().m_period);

    Fire(TIMER_WATCHDOG);
    ASSERT_EQ(m_host.m_boxes.size(), 1u);
    const test::CShownBox& box = m_host.m_boxes.back();
    EXPECT_EQ(box.m_text, kWatchdogText);
    EXPECT_EQ(box.m_text.find("  "), std::string("Programming").size());
    EXPECT_EQ(box.m_caption, "Upgrade error");
    EXPECT_EQ(box.m_icon, EBoxIcon::Warning);
    EXPECT_EQ(m_host.m_phases.back(), EUpgradePhase::Done);
    EXPECT_FALSE(m_controller.Upgrading());
    EXPECT_FALSE(m_host.Timer(TIMER_WATCHDOG));
    EXPECT_TRUE(m_host.Loader()) << "Loader keeps its state";
    EXPECT_FALSE(m_host.Upgrade());
    EXPECT_EQ(m_controller.SavedButtons(), kSavedLoaderBit | kSavedUpgradeBit)
        << "saved before Upgrade was disabled";
}

INSTANTIATE_TEST_SUITE_P(Phases, WatchdogTest,
                         ::testing::Values(WatchdogCase{"Erasing", 0, 3 * 8000 + 1000},
                                           WatchdogCase{"Programming", 1, 10000},
                                           WatchdogCase{"Verifying", 2, 3 * 5000 + 1000}),
                         [](const auto& param) { return std::string(param.param.m_phase); });

TEST_F(UpgradeControllerTest, ProgrammingProgressKeepsTheWatchdogAlive) {
    ToProgramming();
    CFirmwareFile& file = m_engine.File();
    ASSERT_EQ(file.RecordsRead(), 11u) << "the first batch";
    ASSERT_EQ(m_host.ArmCount(TIMER_WATCHDOG, 10000), 1);

    Fire(TIMER_PROGRESS);
    EXPECT_EQ(m_host.ArmCount(TIMER_WATCHDOG, 10000), 2) << "the first batch is progress";
    Fire(TIMER_PROGRESS);
    EXPECT_EQ(m_host.ArmCount(TIMER_WATCHDOG, 10000), 2) << "no progress, no new period";
    file.SetRecordsRead(22);
    Fire(TIMER_PROGRESS);
    EXPECT_EQ(m_host.ArmCount(TIMER_WATCHDOG, 10000), 3);

    // A stall: ticks without progress leave the period running out.
    Fire(TIMER_PROGRESS);
    Fire(TIMER_PROGRESS);
    EXPECT_EQ(m_host.ArmCount(TIMER_WATCHDOG, 10000), 3);
    Fire(TIMER_WATCHDOG);
    ASSERT_EQ(m_host.m_boxes.size(), 1u);
    EXPECT_EQ(m_host.m_boxes.back().m_text, kWatchdogText);

    // Once the upgrade has ended, progress arms nothing.
    file.SetRecordsRead(33);
    Fire(TIMER_PROGRESS);
    EXPECT_FALSE(m_host.Timer(TIMER_WATCHDOG));
}

TEST_F(UpgradeControllerTest, LoaderDuringProgrammingAbandonsTheUpgrade) {
    ToProgramming();
    Load(m_goodFile);
    EXPECT_FALSE(m_controller.Upgrading());
    EXPECT_TRUE(m_host.m_boxes.empty());

    const int periods = m_host.ArmCount(TIMER_WATCHDOG, 10000);
    m_engine.File().SetRecordsRead(30);
    Fire(TIMER_PROGRESS);
    EXPECT_EQ(m_host.ArmCount(TIMER_WATCHDOG, 10000), periods) << "progress of an abandoned run";

    Reply(CMD_PROGRAM);
    EXPECT_EQ(m_engine.LastCommand(), CMD_PROGRAM) << "no verification was asked for";
    EXPECT_EQ(m_host.Timer(TIMER_WATCHDOG), 3 * 5000u + 1000);
    Fire(TIMER_WATCHDOG);
    ASSERT_EQ(m_host.m_boxes.size(), 1u);
    EXPECT_EQ(m_host.m_boxes.back().m_text, kWatchdogText);
}

TEST_F(UpgradeControllerTest, EraseReplyWhileNotUpgradingStillArmsTheWatchdog) {
    ToReady();
    m_controller.StoreButtonStates(kStoreSave);
    m_controller.SetCapability(IDC_LOADER, false);
    Reply(CMD_ERASE);
    EXPECT_EQ(m_engine.LastCommand(), 0) << "nothing was sent";
    EXPECT_EQ(m_host.Timer(TIMER_WATCHDOG), 10000u);
    EXPECT_TRUE(m_host.Loader()) << "the buttons were restored";
    Fire(TIMER_WATCHDOG);
    ASSERT_EQ(m_host.m_boxes.size(), 1u);
    EXPECT_EQ(m_host.m_boxes.back().m_text, kWatchdogText);
}

struct VerifyCase {
    const char* m_name;
    bool m_match;
    bool m_upgrading;
    const char* m_text; // nullptr: no box
    const char* m_caption;
    EBoxIcon m_icon;
};

void PrintTo(const VerifyCase& c, std::ostream* out) {
    *out << c.m_name;
}

class VerifyReplyTest : public UpgradeControllerTest,
                        public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifyReplyTest, DecidesBetweenRunAndError) {
    const VerifyCase& c = GetParam();
    ToVerifying();
    ASSERT_EQ(m_engine.LastCommand(), CMD_VERIFY);
    if (!c.m_upgrading) {
        m_controller.OnLoaderFailed(0); // ends the upgrade without a box
    }
    const std::uint16_t crc = std::uint16_t(ImageCrc() ^ (c.m_match ? 0 : 0x0101));
    std::uint8_t lastCommandAtBox = 0;
    m_host.m_whileBoxOpen = [&] { lastCommandAtBox = m_engine.LastCommand(); };

    // The device's CRC low byte first, then the frame's own CRC.
    Reply(CMD_VERIFY, {std::uint8_t(crc), std::uint8_t(crc >> 8), 0x12, 0x34});

    EXPECT_FALSE(m_controller.Upgrading());
    EXPECT_FALSE(m_host.Timer(TIMER_WATCHDOG));
    const bool run = c.m_match && c.m_upgrading;
    EXPECT_EQ(m_engine.LastCommand(), run ? CMD_RUN : CMD_VERIFY);
    if (c.m_text == nullptr) {
        EXPECT_TRUE(m_host.m_boxes.empty());
        return;
    }
    ASSERT_EQ(m_host.m_boxes.size(), 1u);
    const test::CShownBox& box = m_host.m_boxes.back();
    EXPECT_EQ(box.m_text, c.m_text);
    EXPECT_EQ(box.m_caption, c.m_caption);
    EXPECT_EQ(box.m_icon, c.m_icon);
    EXPECT_EQ(box.m_detail, "");
    EXPECT_EQ(m_host.m_phases.back(), EUpgradePhase::Done);
    if (run) {
        EXPECT_EQ(lastCommandAtBox, CMD_RUN) << "the device is started before the box";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, VerifyReplyTest,
                         ::testing::Values(VerifyCase{"Match", true, true, "Programming completed!",
                                                      "Upgrade finished", EBoxIcon::None},
                                           VerifyCase{"Mismatch", false, true,
                                                      "Verification failed!", "Upgrade error",
                                                      EBoxIcon::Warning},
                                           VerifyCase{"MatchAfterTheUpgradeEnded", true, false,
                                                      nullptr, nullptr, EBoxIcon::None},
                                           VerifyCase{"MismatchAfterTheUpgradeEnded", false, false,
                                                      nullptr, nullptr, EBoxIcon::None}),
                         [](const auto& param) { return std::string(param.param.m_name); });

struct LoadCase {
    const char* m_name;
    std::function<std::string(const CTempDir&)> m_file;
    bool m_loads;
    bool m_detailHasLine;
};

void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << c.m_name;
}

class LoadTest : public UpgradeControllerTest, public ::testing::WithParamInterface<LoadCase> {};

// Starts with a file loaded and "Upgrade" on, then presses "Loader" again.
TEST_P(LoadTest, RefusedFileTurnsUpgradeOffWithTheReason) {
    const LoadCase& c = GetParam();
    ToReady();
    ASSERT_TRUE(m_host.Upgrade());
    const std::string chosen = c.m_file(m_dir);

    Load(chosen);
    EXPECT_TRUE(m_host.Loader());
    const CLoadError& error = m_engine.File().LastError();
    if (c.m_loads) {
        EXPECT_TRUE(m_host.m_boxes.empty());
        EXPECT_TRUE(m_host.Upgrade());
        return;
    }
    ASSERT_EQ(m_host.m_boxes.size(), 1u);
    const test::CShownBox& box = m_host.m_boxes.back();
    EXPECT_EQ(box.m_text, "Hex file loading failed!");
    EXPECT_EQ(box.m_caption, "Load hex error");
    EXPECT_EQ(box.m_icon, EBoxIcon::Warning);
    EXPECT_FALSE(m_host.Upgrade());
    ASSERT_FALSE(error.m_message.empty());
    if (c.m_detailHasLine) {
        EXPECT_EQ(error.m_line, 3u);
        EXPECT_EQ(box.m_detail, "line " + std::to_string(error.m_line) + ": " + error.m_message);
    } else {
        EXPECT_EQ(box.m_detail, error.m_message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadTest,
    ::testing::Values(
        LoadCase{"AnotherGoodFile",
                 [](const CTempDir& dir) -> std::string {
                     return dir.Write("other.hex", test::Encipher(test::MakeHexText(3), kSettings));
                 },
                 true, false},
        LoadCase{"BadChecksum",
                 [](const CTempDir& dir) -> std::string {
                     std::string text = test::MakeHexText(3);
                     // The checksum of the second data record, on line 3.
                     const std::size_t lineEnd = text.find("\r\n", text.find("\r\n") + 2);
                     const std::size_t third = text.find("\r\n", lineEnd + 2);
                     text[third - 1] = text[third - 1] == '0' ? '1' : '0';
                     return dir.Write("bad.hex", test::Encipher(text, kSettings));
                 },
                 false, true},
        LoadCase{"EmptyFile",
                 [](const CTempDir& dir) -> std::string { return dir.Write("empty.hex", {}); },
                 false, false},
        LoadCase{"MissingFile",
                 [](const CTempDir& dir) -> std::string { return dir.PathOf("missing.hex"); },
                 false, false}),
    [](const auto& param) { return std::string(param.param.m_name); });

// A refused file leaves nothing to program, so the restore at the end of a running
// programming must not offer "Upgrade" again.
TEST_F(UpgradeControllerTest, RefusedFileDuringProgrammingKeepsUpgradeOff) {
    ToProgramming();
    Load(m_dir.Write("empty.hex", {}));
    ASSERT_FALSE(m_host.Upgrade());
    Reply(CMD_PROGRAM);
    EXPECT_TRUE(m_host.Loader());
    EXPECT_FALSE(m_host.Upgrade());
}

TEST_F(UpgradeControllerTest, ProgressBarFollowsTheRecordsAndKeepsItsLastValues) {
    CFirmwareFile& file = m_engine.File();
    Fire(TIMER_PROGRESS);
    EXPECT_EQ(m_host.m_range, 0);
    EXPECT_EQ(m_host.m_position, 0);

    const std::string small = test::MakeHexText(98); // 100 lines
    ASSERT_TRUE(file.LoadPlainText(
        {reinterpret_cast<const std::uint8_t*>(small.data()), small.size()}, "small"));
    ASSERT_TRUE(m_engine.SendCommand(CMD_PROGRAM, 3, 500));
    file.SetRecordsRead(40);
    Fire(TIMER_PROGRESS);
    EXPECT_EQ(m_host.m_range, 100);
    EXPECT_EQ(m_host.m_position, 40);
    file.SetRecordsRead(101); // a last record without a line end
    Fire(TIMER_PROGRESS);
    EXPECT_EQ(m_host.m_position, 100);

    // Past 65535 lines both ends scale into 16 bits.
    const std::string large = test::MakeHexText(131061, 4); // 8 address records: 131070 lines
    ASSERT_TRUE(file.LoadPlainText(
        {reinterpret_cast<const std::uint8_t*>(large.data()), large.size()}, "large"));
    ASSERT_EQ(file.LineCount(), 131070u);
    ASSERT_TRUE(m_engine.SendCommand(CMD_PROGRAM, 3, 500));
    file.SetRecordsRead(65535);
    Fire(TIMER_PROGRESS);
    EXPECT_EQ(m_host.m_range, 65535);
    EXPECT_NEAR(m_host.m_position, 32767, 1);
    file.SetRecordsRead(131070);
    Fire(TIMER_PROGRESS);
    EXPECT_EQ(m_host.m_position, 65535);

    // The engine reports nothing outside programming; the bar stays as it was.
    ASSERT_TRUE(m_engine.SendCommand(CMD_VERIFY, 3, 5000));
    file.SetRecordsRead(7);
    Fire(TIMER_PROGRESS);
    EXPECT_EQ(m_host.m_range, 65535);
    EXPECT_EQ(m_host.m_position, 65535);
}

// The host hears of progress from the controller: new counts at the bar's ticks while
// programming, the final ones before the verify phase, and nothing stale or later.
TEST_F(UpgradeControllerTest, ProgressIsPushedWhileProgramming) {
    using CProgress = CFakeHost::CProgress;
    CFirmwareFile& file = m_engine.File();
    const std::uint32_t total = 42; // 40 data records, an address record and the end
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first upgrade" : "second upgrade");
        m_host.m_progress.clear();
        if (run == 0) {
            ToErasing();
        } else {
            m_controller.OnBnClickedUpgrade();
        }
        Fire(TIMER_PROGRESS);
        EXPECT_TRUE(m_host.m_progress.empty()) << "nothing while erasing";

        Reply(CMD_ERASE);
        ASSERT_EQ(file.LineCount(), total);
        const std::size_t programming = m_host.m_phases.size();
        ASSERT_EQ(m_host.m_phases.back(), EUpgradePhase::Programming);
        Fire(TIMER_PROGRESS);
        Fire(TIMER_PROGRESS); // the same counts again
        file.SetRecordsRead(22);
        Fire(TIMER_PROGRESS);
        file.SetRecordsRead(33);
        Reply(CMD_PROGRAM); // no tick in between: the last counts come with the reply
        ASSERT_EQ(m_host.m_phases.back(), EUpgradePhase::Verifying);
        EXPECT_EQ(m_host.m_progress, (std::vector<CProgress>{{11, total, programming},
                                                             {22, total, programming},
                                                             {33, total, programming}}));

        file.SetRecordsRead(total + 1); // counts the engine no longer reports
        Fire(TIMER_PROGRESS);
        Reply(CMD_VERIFY, {std::uint8_t(ImageCrc()), std::uint8_t(ImageCrc() >> 8)});
        ASSERT_EQ(m_host.m_boxes.size(), 1u);
        EXPECT_EQ(m_host.m_boxes[0].m_text, "Programming completed!");
        Fire(TIMER_PROGRESS);
        EXPECT_EQ(m_host.m_progress.size(), 3u) << "nothing after programming";
        m_host.m_boxes.clear();
    }
}

} // namespace
} // namespace vantrel
