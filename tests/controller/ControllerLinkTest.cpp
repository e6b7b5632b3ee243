// The controller over the real engine and worker, talking to a scripted device through
// a fake report transport. Notifications reach the controller on the test thread, as a
// host's event loop would deliver them; timers fire when the test says so.

#include "ControllerTestKit.h"
#include "controller/UpgradeController.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::CScriptedDevice;
using test::EAnswer;

const CCipherSettings kSettings{0x3C, 0x0BADF00Du};
// An address record, 25 data records and the end: batches of 11, 11 and 4, then the
// end record alone, as every record but data opens a batch of its own.
constexpr std::uint32_t kDataRecords = 25;
constexpr std::uint32_t kFileLines = kDataRecords + 2;
// One idle pass of the worker on the manual clock: a read and the pause.
constexpr std::uint32_t kPassMs = CScriptedDevice::kIdleReadMs + 1;
// Watchdogs that cover a whole request: every attempt, and a second more.
constexpr std::uint32_t kEraseWatchMs = 3 * 8000 + 1000;
constexpr std::uint32_t kVerifyWatchMs = 3 * 5000 + 1000;

using Timers = std::map<int, std::uint32_t>;

class LiveControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CCipherKeys keys;
        keys.Setup(kSettings);
        auto device = std::make_unique<CScriptedDevice>(keys.m_linkTable, m_clock);
        m_device = device.get();
        for (std::uint8_t command = CMD_QUERY; command <= CMD_VERIFY; ++command) {
            m_device->SetAnswer(command, EAnswer::Echo);
        }
        m_engine.Link().SetTransport(std::move(device));
        m_goodFile =
            m_dir.Write("good.hex", test::Encipher(test::MakeHexText(kDataRecords), kSettings));
        m_controller.ResetController();
    }

    void Fire(int timerId) {
        EXPECT_TRUE(m_host.Timer(timerId)) << "timer " << timerId << " fired but not armed";
        m_controller.OnTimer(timerId);
    }
    void Load() { test::LoadChosen(m_controller, m_goodFile); }
    void RemoveDevice(std::uint32_t event = kDeviceRemoveComplete) {
        const CDeviceEvent removal{event, kDeviceTypeInterface, CScriptedDevice::kPath};
        EXPECT_TRUE(m_controller.OnDeviceChange(event, &removal));
    }

    // Takes the next notification, which must be the one named, and delivers it.
    ::testing::AssertionResult DeliverNext(std::uint32_t message, std::uint8_t command) {
        const std::optional<CLoaderNotification> next = m_sink.Take();
        if (!next) {
            return ::testing::AssertionFailure() << "no notification came";
        }
        if (next->m_message != message || next->m_command != command) {
            return ::testing::AssertionFailure()
                   << "expected message " << message << " for command " << int(command) << ", got "
                   << next->m_message << " for " << int(next->m_command);
        }
        m_controller.OnNotification(*next);
        return ::testing::AssertionSuccess();
    }

    void ToReady() {
        Fire(TIMER_CONNECT);
        ASSERT_TRUE(DeliverNext(WM_LOADER_REPLY, CMD_QUERY));
        Load();
        ASSERT_TRUE(m_host.Upgrade());
    }

    // Declared so that the engine, and with it the worker, goes before what it uses.
    test::CTempDir m_dir;
    CManualClock m_clock;
    CScriptedDevice* m_device = nullptr; // owned by the engine's link
    test::CRecordingSink m_sink;
    test::CFakeHost m_host;
    CLoaderEngine m_engine{m_clock};
    CUpgradeController m_controller{m_host, m_engine, m_sink, kSettings};
    std::string m_goodFile;
};

TEST_F(LiveControllerTest, UpgradeWalksThroughEveryPhase) {
    auto expectButtons = [this](bool loader, bool upgrade) {
        EXPECT_EQ(m_host.Loader(), loader);
        EXPECT_EQ(m_host.Upgrade(), upgrade);
    };

    // Searching.
    expectButtons(false, false);
    EXPECT_EQ(m_host.m_timers, (Timers{{TIMER_CONNECT, 400}}));

    // Querying: the device is open and asked; its answer waits in the sink until the
    // test delivers it.
    Fire(TIMER_CONNECT);
    ASSERT_TRUE(m_engine.IsPortOpen(kPortKindHid));
    EXPECT_TRUE(m_engine.WorkerRunning());
    expectButtons(false, false);
    EXPECT_EQ(m_host.m_timers, (Timers{{TIMER_CONNECT, 400}, {TIMER_PROGRESS, 300}}));

    // Ready.
    ASSERT_TRUE(DeliverNext(WM_LOADER_REPLY, CMD_QUERY));
    EXPECT_EQ(m_host.m_status, "Connected");
    expectButtons(true, false);
    Fire(TIMER_CONNECT);
    EXPECT_EQ(m_host.m_timers, (Timers{{TIMER_PROGRESS, 300}})) << "polling ends";
    Load();
    expectButtons(true, true);

    // Erasing.
    m_controller.OnBnClickedUpgrade();
    expectButtons(false, false);
    EXPECT_EQ(
        m_host.m_timers,
        (Timers{{TIMER_PROGRESS, 300}, {TIMER_CONNECT, 5000}, {TIMER_WATCHDOG, kEraseWatchMs}}));

    // Programming: the buttons come back as they were at "Upgrade".
    ASSERT_TRUE(DeliverNext(WM_LOADER_REPLY, CMD_ERASE));
    expectButtons(true, true);
    EXPECT_EQ(m_host.m_timers,
              (Timers{{TIMER_PROGRESS, 300}, {TIMER_CONNECT, 5000}, {TIMER_WATCHDOG, 10000}}));

    // The worker chains the batches; the bar shows them all before the end is handled.
    ASSERT_TRUE(test::WaitUntil([this] { return m_sink.Pending() > 0; }));
    EXPECT_EQ(m_device->RequestCount(CMD_PROGRAM), 4u);
    Fire(TIMER_PROGRESS);
    EXPECT_EQ(m_host.m_range, kFileLines);
    EXPECT_EQ(m_host.m_position, kFileLines);

    // Verifying.
    ASSERT_TRUE(DeliverNext(WM_LOADER_REPLY, CMD_PROGRAM));
    expectButtons(true, true);
    EXPECT_EQ(
        m_host.m_timers,
        (Timers{{TIMER_PROGRESS, 300}, {TIMER_CONNECT, 5000}, {TIMER_WATCHDOG, kVerifyWatchMs}}));

    // Ready again, the device started.
    ASSERT_TRUE(DeliverNext(WM_LOADER_REPLY, CMD_VERIFY));
    ASSERT_EQ(m_host.m_boxes.size(), 1u);
    EXPECT_EQ(m_host.m_boxes[0].m_text, "Programming completed!");
    EXPECT_EQ(m_host.m_boxes[0].m_caption, "Upgrade finished");
    EXPECT_EQ(m_host.m_boxes[0].m_icon, EBoxIcon::None);
    EXPECT_FALSE(m_controller.Upgrading());
    EXPECT_EQ(m_host.m_timers, (Timers{{TIMER_PROGRESS, 300}, {TIMER_CONNECT, 5000}}));
    ASSERT_TRUE(test::WaitUntil([this] { return m_device->RequestCount(CMD_RUN) == 1; }));
    Fire(TIMER_CONNECT);
    EXPECT_EQ(m_host.m_timers, (Timers{{TIMER_PROGRESS, 300}}));

    // The device leaves its bootloader: Searching.
    m_device->SetPresent(false);
    RemoveDevice();
    EXPECT_EQ(m_host.m_status, "Disconnected");
    expectButtons(false, false);
    EXPECT_EQ(m_host.m_timers, (Timers{{TIMER_PROGRESS, 300}, {TIMER_CONNECT, 400}}));
    EXPECT_FALSE(m_engine.IsPortOpen(kPortKindHid));
    EXPECT_FALSE(m_engine.WorkerRunning());
    EXPECT_EQ(m_device->RequestCount(CMD_RUN), 1u);

    using P = EUpgradePhase;
    EXPECT_EQ(m_host.m_phases, (std::vector<P>{P::Waiting, P::Connected, P::Erasing, P::Programming,
                                               P::Verifying, P::Done, P::Waiting}));
}

// A device that has not answered yet keeps its link: the poll leaves the query to its
// attempts (reopening would lose an answer on its way), and a query that runs out is
// asked again on the same link, without a box.
TEST_F(LiveControllerTest, AnUnansweredQueryKeepsItsLinkAndIsAskedAgain) {
    m_device->SetPresent(false);
    Fire(TIMER_CONNECT);
    EXPECT_FALSE(m_engine.IsPortOpen(kPortKindHid));
    EXPECT_FALSE(m_host.Timer(TIMER_PROGRESS)) << "nothing was opened";

    m_device->SetPresent(true);
    m_device->SetAnswer(CMD_QUERY, EAnswer::Silent);
    for (int tick = 1; tick <= 3; ++tick) {
        Fire(TIMER_CONNECT);
        EXPECT_EQ(m_device->OpenCount(), 1);
    }
    ASSERT_TRUE(DeliverNext(WM_LOADER_FAILED, CMD_QUERY));
    EXPECT_EQ(m_device->RequestCount(CMD_QUERY), 30u);
    EXPECT_TRUE(m_host.m_boxes.empty());
    ASSERT_TRUE(test::WaitUntil([this] { return m_device->RequestCount(CMD_QUERY) > 30; }));
    Fire(TIMER_CONNECT);
    EXPECT_EQ(m_device->OpenCount(), 1);
    EXPECT_FALSE(m_controller.Connected());
    EXPECT_FALSE(m_host.Loader());
    EXPECT_EQ(m_host.Timer(TIMER_CONNECT), 400u);

    // The answer to the new query connects the same link.
    m_device->SetAnswer(CMD_QUERY, EAnswer::Echo);
    ASSERT_TRUE(DeliverNext(WM_LOADER_REPLY, CMD_QUERY));
    EXPECT_TRUE(m_controller.Connected());
    EXPECT_EQ(m_device->OpenCount(), 1);
}

// A reply with a code no request of the link had: the device answered the erase
// wrongly, and the upgrade ends at once with both codes, not by the watchdog later.
TEST_F(LiveControllerTest, EraseAnsweredWithAnotherCodeEndsTheUpgradeAtOnce) {
    ToReady();
    m_device->SetAnswer(CMD_ERASE, EAnswer::OtherCode);
    m_controller.OnBnClickedUpgrade();
    ASSERT_TRUE(DeliverNext(WM_LOADER_FOREIGN, CMD_ERASE));
    ASSERT_EQ(m_host.m_boxes.size(), 1u);
    EXPECT_EQ(m_host.m_boxes[0].m_text, "Programming failed!");
    EXPECT_EQ(m_host.m_boxes[0].m_caption, "Upgrade error");
    ASSERT_TRUE(m_host.m_outcome);
    EXPECT_EQ(m_host.m_outcome->m_kind, EOutcome::DeviceFailure);
    EXPECT_EQ(m_host.m_outcome->m_command, CMD_ERASE);
    EXPECT_EQ(m_host.m_outcome->m_replyCode, 0);
    EXPECT_FALSE(m_controller.Upgrading());
    EXPECT_FALSE(m_host.Timer(TIMER_WATCHDOG));
    EXPECT_EQ(m_device->RequestCount(CMD_ERASE), 1u);
    EXPECT_EQ(m_device->RequestCount(CMD_PROGRAM), 0u);
}

// The verify's second attempt goes out 5000 ms after the first; the watchdog must leave
// it, and the third, the time to be answered.
TEST_F(LiveControllerTest, LostVerifyReplyIsRecoveredByTheResend) {
    ToReady();
    m_device->SetAnswer(CMD_VERIFY, EAnswer::SilentOnce);
    m_controller.OnBnClickedUpgrade();
    ASSERT_TRUE(DeliverNext(WM_LOADER_REPLY, CMD_ERASE));
    ASSERT_TRUE(DeliverNext(WM_LOADER_REPLY, CMD_PROGRAM));
    const std::uint32_t verifySent = m_clock.TickCount();
    const std::optional<std::uint32_t> watchdog = m_host.Timer(TIMER_WATCHDOG);
    ASSERT_TRUE(watchdog);

    ASSERT_TRUE(test::WaitUntil([this] { return m_sink.Pending() > 0; }));
    EXPECT_LT(m_clock.TickCount() - verifySent, *watchdog) << "the watchdog would fire first";
    ASSERT_TRUE(DeliverNext(WM_LOADER_REPLY, CMD_VERIFY));
    EXPECT_EQ(m_device->RequestCount(CMD_VERIFY), 2u);
    ASSERT_EQ(m_host.m_boxes.size(), 1u);
    EXPECT_EQ(m_host.m_boxes[0].m_text, "Programming completed!");
    EXPECT_FALSE(m_host.Timer(TIMER_WATCHDOG));
}

// A reply that was on its way when the device was removed belongs to a closed link.
TEST_F(LiveControllerTest, NotificationQueuedBeforeDisconnectIsIgnored) {
    Fire(TIMER_CONNECT);
    ASSERT_TRUE(test::WaitUntil([this] { return m_sink.Pending() > 0; }));
    RemoveDevice();
    ASSERT_EQ(m_host.m_status, "Disconnected");

    ASSERT_TRUE(DeliverNext(WM_LOADER_REPLY, CMD_QUERY));
    EXPECT_EQ(m_host.m_status, "Disconnected");
    EXPECT_EQ(m_host.m_statusLog, (std::vector<std::string>{"Disconnected"}));
    EXPECT_FALSE(m_controller.Connected());
    EXPECT_FALSE(m_host.Loader());

    // The next connection's reply counts again.
    Fire(TIMER_CONNECT);
    ASSERT_TRUE(DeliverNext(WM_LOADER_REPLY, CMD_QUERY));
    EXPECT_EQ(m_host.m_status, "Connected");
}

struct RequestCase {
    std::uint8_t m_command;
    std::uint16_t m_attempts;
    std::uint32_t m_timeoutMs;
};

const char* RequestName(std::uint8_t command) {
    static const char* const kNames[] = {"", "Query", "Erase", "Program", "Verify"};
    return kNames[command];
}
void PrintTo(const RequestCase& c, std::ostream* out) {
    *out << RequestName(c.m_command);
}

class RequestFailureTest : public LiveControllerTest,
                           public ::testing::WithParamInterface<RequestCase> {};

// The device goes silent at one request: the engine sends it with the controller's
// attempts and time-out, and the failure is reported and undone.
TEST_P(RequestFailureTest, SilentDeviceRunsOutTheAttempts) {
    const RequestCase& c = GetParam();
    m_device->SetAnswer(c.m_command, EAnswer::Silent);
    Fire(TIMER_CONNECT);
    for (const std::uint8_t step : {CMD_QUERY, CMD_ERASE, CMD_PROGRAM}) {
        if (step == c.m_command) {
            break;
        }
        ASSERT_TRUE(DeliverNext(WM_LOADER_REPLY, step));
        if (step == CMD_QUERY) {
            Load();
            m_controller.OnBnClickedUpgrade();
        }
    }
    ASSERT_TRUE(test::WaitUntil([this] { return m_sink.Pending() > 0; }));
    const std::vector<test::CSentRequest> sent = m_device->Requests(c.m_command);
    ASSERT_EQ(sent.size(), c.m_attempts);
    for (std::size_t i = 1; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].m_body, sent[0].m_body);
        const std::uint32_t gap = sent[i].m_tick - sent[i - 1].m_tick;
        EXPECT_GE(gap, c.m_timeoutMs) << "transmission " << i;
        EXPECT_LE(gap, c.m_timeoutMs + kPassMs) << "transmission " << i;
    }

    ASSERT_TRUE(DeliverNext(WM_LOADER_FAILED, c.m_command));
    if (c.m_command == CMD_QUERY) {
        // Not yet connected: the device is asked again on the same link, and the host's
        // own wait decides when to give up.
        EXPECT_TRUE(m_host.m_boxes.empty());
        EXPECT_FALSE(m_controller.Connected());
        ASSERT_TRUE(test::WaitUntil([&] { return m_device->RequestCount(CMD_QUERY) > 30; }));
        EXPECT_EQ(m_device->OpenCount(), 1);
        return;
    }
    ASSERT_EQ(m_host.m_boxes.size(), 1u);
    EXPECT_EQ(m_host.m_boxes[0].m_text, "Programming failed!");
    EXPECT_EQ(m_host.m_boxes[0].m_caption, "Upgrade error");
    EXPECT_EQ(m_host.m_boxes[0].m_icon, EBoxIcon::Warning);
    EXPECT_FALSE(m_host.m_boxes[0].m_upgradeEnabled);
    EXPECT_FALSE(m_controller.Upgrading());
    // One failure, one box: no watchdog is left to report the same upgrade again.
    EXPECT_FALSE(m_host.Timer(TIMER_WATCHDOG));
    // Still connected: any step may be retried.
    EXPECT_TRUE(m_host.Loader());
    EXPECT_TRUE(m_host.Upgrade());
}

INSTANTIATE_TEST_SUITE_P(Requests, RequestFailureTest,
                         ::testing::Values(RequestCase{CMD_QUERY, 30, 200},
                                           RequestCase{CMD_ERASE, 3, 8000},
                                           RequestCase{CMD_PROGRAM, 3, 500},
                                           RequestCase{CMD_VERIFY, 3, 5000}),
                         [](const auto& param) { return RequestName(param.param.m_command); });

enum class EPhase { Querying, Ready, Erasing, Programming, Verifying };

const char* PhaseName(EPhase phase) {
    static const char* const kNames[] = {"Querying", "Ready", "Erasing", "Programming",
                                         "Verifying"};
    return kNames[int(phase)];
}
void PrintTo(EPhase phase, std::ostream* out) {
    *out << PhaseName(phase);
}

class RemovalTest : public LiveControllerTest, public ::testing::WithParamInterface<EPhase> {
protected:
    void Reach(EPhase phase) {
        if (phase == EPhase::Querying) {
            m_device->SetAnswer(CMD_QUERY, EAnswer::Silent);
            Fire(TIMER_CONNECT);
            return;
        }
        ToReady();
        if (phase == EPhase::Ready) {
            return;
        }
        m_device->SetAnswer(CMD_ERASE, phase == EPhase::Erasing ? EAnswer::Silent : EAnswer::Echo);
        m_controller.OnBnClickedUpgrade();
        if (phase == EPhase::Erasing) {
            return;
        }
        ASSERT_TRUE(DeliverNext(WM_LOADER_REPLY, CMD_ERASE));
        if (phase == EPhase::Verifying) {
            ASSERT_TRUE(DeliverNext(WM_LOADER_REPLY, CMD_PROGRAM));
        }
    }
};

// Removal stops the link and goes back to polling, and leaves the progress timer and
// the saved buttons alone. Outside an upgrade it says nothing more; during one it ends
// the upgrade at once, once, with the step it happened in, and no watchdog is left to
// report it again seconds later. Repeats disconnect again.
TEST_P(RemovalTest, DisconnectsAndPollsAgain) {
    Reach(GetParam());
    ASSERT_TRUE(m_engine.IsPortOpen(kPortKindHid));
    const bool upgrading = m_controller.Upgrading();
    const auto progress = m_host.Timer(TIMER_PROGRESS);
    const auto watchdog = m_host.Timer(TIMER_WATCHDOG);
    const std::uint32_t saved = m_controller.SavedButtons();
    const std::size_t boxes = m_host.m_boxes.size();

    for (const std::uint32_t event : {kDeviceRemoveComplete, kDeviceQueryRemove}) {
        SCOPED_TRACE(event);
        const int polls = m_host.ArmCount(TIMER_CONNECT, 400);
        m_controller.SetCapability(IDC_LOADER, true); // so a repeat shows it disables again
        RemoveDevice(event);
        EXPECT_EQ(m_host.m_status, "Disconnected");
        EXPECT_FALSE(m_host.Loader());
        EXPECT_FALSE(m_host.Upgrade());
        EXPECT_EQ(m_host.ArmCount(TIMER_CONNECT, 400), polls + 1);
        EXPECT_EQ(m_host.Timer(TIMER_CONNECT), 400u);
        EXPECT_FALSE(m_controller.Connected());
        EXPECT_FALSE(m_engine.IsPortOpen(kPortKindHid));
        EXPECT_FALSE(m_engine.WorkerRunning());
        EXPECT_FALSE(m_controller.Upgrading());
        EXPECT_EQ(m_host.Timer(TIMER_PROGRESS), progress);
        EXPECT_EQ(m_controller.SavedButtons(), saved);
        if (upgrading) {
            ASSERT_EQ(m_host.m_boxes.size(), boxes + 1) << "told once, at once";
            EXPECT_EQ(m_host.m_boxes.back().m_text, "Programming failed!");
            ASSERT_TRUE(m_host.m_outcome.has_value());
            EXPECT_EQ(m_host.m_outcome->m_kind, EOutcome::Removed);
            const EUpgradeStep step = GetParam() == EPhase::Erasing       ? EUpgradeStep::Erase
                                      : GetParam() == EPhase::Programming ? EUpgradeStep::Program
                                                                          : EUpgradeStep::Verify;
            EXPECT_EQ(m_host.m_outcome->m_step, step);
            EXPECT_FALSE(m_host.Timer(TIMER_WATCHDOG).has_value());
        } else {
            EXPECT_EQ(m_host.m_boxes.size(), boxes);
            EXPECT_EQ(m_host.m_phases.back(), EUpgradePhase::Waiting);
            EXPECT_EQ(m_host.Timer(TIMER_WATCHDOG), watchdog);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Phases, RemovalTest,
                         ::testing::Values(EPhase::Querying, EPhase::Ready, EPhase::Erasing,
                                           EPhase::Programming, EPhase::Verifying),
                         [](const auto& param) { return std::string(PhaseName(param.param)); });

// The file stays loaded across boards: the next one is offered "Upgrade" at once.
TEST_F(LiveControllerTest, AfterReconnectionTheLoadedFileIsOfferedAgain) {
    ToReady();
    ASSERT_EQ(m_controller.SavedButtons(), kSavedLoaderBit) << "saved by Loader";
    RemoveDevice();
    Fire(TIMER_CONNECT);
    EXPECT_EQ(m_controller.SavedButtons(), 0u) << "saved, both off, by the new connection";
    ASSERT_TRUE(DeliverNext(WM_LOADER_REPLY, CMD_QUERY));
    EXPECT_EQ(m_host.m_statusLog,
              (std::vector<std::string>{"Connected", "Disconnected", "Connected"}));
    EXPECT_TRUE(m_host.Loader());
    EXPECT_TRUE(m_host.Upgrade());
}

struct DeviceChangeCase {
    const char* m_name;
    std::uint32_t m_event;
    std::uint32_t m_deviceType;
    const char* m_path; // nullptr: no header
    bool m_removes;
};

void PrintTo(const DeviceChangeCase& c, std::ostream* out) {
    *out << c.m_name;
}

class DeviceChangeTest : public LiveControllerTest,
                         public ::testing::WithParamInterface<DeviceChangeCase> {};

TEST_P(DeviceChangeTest, OnlyRemovalOfTheOpenDeviceDisconnects) {
    const DeviceChangeCase& c = GetParam();
    ToReady();
    Fire(TIMER_CONNECT); // polling ends
    const std::size_t statusChanges = m_host.m_statusLog.size();

    std::optional<CDeviceEvent> header;
    if (c.m_path != nullptr) {
        header = CDeviceEvent{c.m_event, c.m_deviceType, c.m_path};
    }
    EXPECT_TRUE(m_controller.OnDeviceChange(c.m_event, header ? &*header : nullptr));

    EXPECT_EQ(m_engine.IsPortOpen(kPortKindHid), !c.m_removes);
    EXPECT_EQ(m_controller.Connected(), !c.m_removes);
    EXPECT_EQ(m_host.m_status, c.m_removes ? "Disconnected" : "Connected");
    EXPECT_EQ(m_host.m_statusLog.size(), statusChanges + (c.m_removes ? 1 : 0));
    EXPECT_EQ(m_host.Loader(), !c.m_removes);
    EXPECT_EQ(m_host.Upgrade(), !c.m_removes);
    EXPECT_EQ(m_host.Timer(TIMER_CONNECT),
              c.m_removes ? std::optional<std::uint32_t>(400) : std::nullopt);
}

const char* const kOwnPath = CScriptedDevice::kPath;

INSTANTIATE_TEST_SUITE_P(
    Events, DeviceChangeTest,
    ::testing::Values(
        DeviceChangeCase{"QueryRemove", kDeviceQueryRemove, kDeviceTypeInterface, kOwnPath, true},
        DeviceChangeCase{"QueryRemoveFailed", kDeviceQueryRemoveFailed, kDeviceTypeInterface,
                         kOwnPath, true},
        DeviceChangeCase{"RemovePending", kDeviceRemovePending, kDeviceTypeInterface, kOwnPath,
                         true},
        DeviceChangeCase{"RemoveComplete", kDeviceRemoveComplete, kDeviceTypeInterface, kOwnPath,
                         true},
        DeviceChangeCase{"TypeSpecific", kDeviceTypeSpecific, kDeviceTypeInterface, kOwnPath, true},
        DeviceChangeCase{"Arrival", kDeviceArrival, kDeviceTypeInterface, kOwnPath, false},
        DeviceChangeCase{"AfterTheRange", kDeviceTypeSpecific + 1, kDeviceTypeInterface, kOwnPath,
                         false},
        DeviceChangeCase{"NodesChanged", 0x0007, kDeviceTypeInterface, kOwnPath, false},
        DeviceChangeCase{"VolumeType", kDeviceRemoveComplete, 2, kOwnPath, false},
        DeviceChangeCase{"HandleType", kDeviceRemoveComplete, 6, kOwnPath, false},
        DeviceChangeCase{"OtherDevice", kDeviceRemoveComplete, kDeviceTypeInterface,
                         "/dev/hidraw-test1", false},
        DeviceChangeCase{"NoHeader", kDeviceRemoveComplete, kDeviceTypeInterface, nullptr, false}),
    [](const auto& param) { return std::string(param.param.m_name); });

} // namespace
} // namespace vantrel
