// One upgrade session against a scripted device on a manual clock: every phase ends by
// its deadline with the outcome that says why, whatever the device does.

#include "session/UpgradeSession.h"

#include "controller/ControllerTestKit.h"
#include "support/ScriptedDevice.h"
#include "support/TestHex.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

using test::Bytes;
using test::CAnswer;
using test::CScriptedDevice;

// Time passes on the manual clock, at most ten times as fast as real time, and not at
// all while something is ready: the engine's worker runs in real time beside it, and a
// slow machine (a sanitizer build) must not see its time-outs expire before it has read
// the replies that came in time.
class CManualWait final : public ISessionWait {
public:
    explicit CManualWait(CManualClock& clock) : m_clock(clock) {}
    void Wait(std::span<const CWaitObject> objects, std::uint32_t timeoutMs) override {
        if (WaitForAny(objects, 0) >= 0) {
            return;
        }
        constexpr std::uint32_t kLongestStepMs = 10;
        m_clock.Advance(std::min(timeoutMs, kLongestStepMs));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    CManualClock& m_clock;
};

class CRecordingObserver final : public ISessionObserver {
public:
    void OnPhase(EUpgradePhase phase) override { m_phases.push_back(phase); }
    void OnProgress(const CSessionProgress& progress) override { m_progress.push_back(progress); }
    void OnIdentity(const CDeviceIdentity& identity) override { m_identity = identity; }
    void OnCheckVerdict(ECheckVerdict verdict) override { m_verdicts.push_back(verdict); }
    void OnOutcome(const CSessionOutcome& outcome) override {
        m_outcome = outcome;
        ++m_outcomes;
    }
    void OnLoaded(const CSessionLoad& load) override { m_loads.push_back({load, m_outcomes}); }

    struct CLoad {
        CSessionLoad m_load;
        int m_outcomesBefore = 0; // outcomes told before it
    };
    std::vector<CLoad> m_loads;
    std::vector<EUpgradePhase> m_phases;
    std::vector<CSessionProgress> m_progress;
    std::optional<CDeviceIdentity> m_identity;
    std::vector<ECheckVerdict> m_verdicts;
    std::optional<CSessionOutcome> m_outcome;
    int m_outcomes = 0;
};

std::shared_ptr<const CLoadedFirmware> FirmwareOf(const std::string& text) {
    auto file = std::make_unique<CFirmwareFile>();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    EXPECT_TRUE(file->LoadPlainText({bytes, text.size()}, "test.hex"));
    return DescribeFirmware(std::move(file));
}

std::shared_ptr<const CLoadedFirmware> Firmware(std::uint32_t records) {
    return FirmwareOf(test::MakeHexText(records));
}

// How the device treats the request it is told to fail.
enum class EFault : std::uint8_t { LoseReply, OtherCode };

struct CRun {
    CSessionOutcome m_outcome;
    std::uint32_t m_manualMs = 0; // manual time from the start to the outcome
    CRecordingObserver m_observer;
    // What the device received, by command, taken before the session (and the device
    // it owns) went.
    std::map<std::uint8_t, std::vector<test::CSentRequest>> m_requests;
    std::size_t Count(std::uint8_t command) const {
        const auto it = m_requests.find(command);
        return it == m_requests.end() ? 0 : it->second.size();
    }
};

class UpgradeSessionTest : public ::testing::Test {
protected:
    UpgradeSessionTest() : m_wait(m_clock) {
        CCipherKeys keys;
        keys.Setup(CCipherSettings{});
        m_linkTable = keys.m_linkTable;
    }

    // Runs a session on its own thread; the test fails rather than hangs.
    std::unique_ptr<CRun> Run(CScriptedDevice::Script script, bool ifChanged = false,
                              std::uint32_t waitMs = 1000,
                              std::shared_ptr<const CLoadedFirmware> firmware = Firmware(40),
                              bool hostDrive = false) {
        auto device = std::make_unique<CScriptedDevice>(m_linkTable, m_clock);
        device->SetScript(std::move(script));
        m_device = device.get();
        auto run = std::make_unique<CRun>();
        CSessionSetup setup;
        setup.m_firmware = std::move(firmware);
        setup.m_ifChanged = ifChanged;
        setup.m_waitMs = waitMs;
        setup.m_hostDrive = hostDrive;
        const std::uint32_t start = m_clock.TickCount();
        CUpgradeSession session(std::move(setup), std::move(device), m_clock, m_wait,
                                run->m_observer);
        auto done = std::async(std::launch::async, [&session] { return session.Run(); });
        if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            session.Stop();
            ADD_FAILURE() << "the session did not end";
        }
        run->m_outcome = done.get();
        run->m_manualMs = m_clock.TickCount() - start;
        for (const std::uint8_t command :
             {CMD_QUERY, CMD_ERASE, CMD_PROGRAM, CMD_VERIFY, CMD_RUN}) {
            run->m_requests[command] = m_device->Requests(command);
        }
        m_device = nullptr;
        return run;
    }

    CManualClock m_clock;
    CManualWait m_wait;
    CRoundKeys m_linkTable{};
    CScriptedDevice* m_device = nullptr; // owned by the running session
};

// An interactive session on the test's thread, as a dialog's loop drives it, with the
// scripted device behind it.
struct CInteractive {
    CInteractive(CManualClock& clock, ISessionWait& wait, const CRoundKeys& linkTable,
                 CScriptedDevice::Script script) {
        auto device = std::make_unique<CScriptedDevice>(linkTable, clock);
        device->SetScript(std::move(script));
        m_device = device.get();
        CSessionSetup setup;
        setup.m_interactive = true;
        m_session = std::make_unique<CUpgradeSession>(std::move(setup), std::move(device), clock,
                                                      wait, m_observer);
        m_session->Begin();
    }

    // Steps until `done` holds; false when it did not within the limit (real time).
    bool StepUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            m_session->Step(10);
        }
        return true;
    }
    void StepFor(std::chrono::milliseconds time) {
        const auto end = std::chrono::steady_clock::now() + time;
        StepUntil([&] { return std::chrono::steady_clock::now() > end; });
    }

    CRecordingObserver m_observer;
    CScriptedDevice* m_device = nullptr; // owned by the session
    std::unique_ptr<CUpgradeSession> m_session;
};

// Enciphered with the default settings, as the dialogs load them.
std::vector<std::uint8_t> FileOf(const std::string& text) {
    return test::Encipher(text, CCipherSettings{});
}

// Eight records with the checksum of the fifth line (the fourth data record) spoilt.
std::string TextWithABadFifthLine() {
    std::string text = test::MakeHexText(8);
    std::size_t line = 0;
    for (int i = 0; i < 4; ++i) {
        line = text.find("\r\n", line) + 2;
    }
    const std::size_t checksum = text.find("\r\n", line) - 1;
    text[checksum] = text[checksum] == '0' ? '1' : '0';
    return text;
}

// A device that answers every request as it should; a verify with the CRC it was sent.
std::optional<CAnswer> Echo(const Bytes& body) {
    if (body[0] == CMD_RUN) {
        return std::nullopt;
    }
    if (body[0] == CMD_VERIFY && body.size() >= 13) {
        return CAnswer{{CMD_VERIFY, body[9], body[10]}};
    }
    return CAnswer{{body[0]}};
}

TEST_F(UpgradeSessionTest, CompletesAndReportsWhatWasProgrammed) {
    const auto run = Run([](const Bytes& body, std::size_t) { return Echo(body); });
    const CSessionOutcome& outcome = run->m_outcome;
    EXPECT_EQ(outcome.m_kind, EOutcome::Completed);
    EXPECT_EQ(outcome.m_dialogText, "Programming completed!");
    EXPECT_EQ(outcome.m_devicePath, CScriptedDevice::kPath);
    EXPECT_EQ(outcome.m_records, 42u); // the records and the address and end records
    EXPECT_EQ(outcome.m_bytes, 40u * 16);
    EXPECT_EQ(outcome.m_image.m_length, 40u * 16);
    EXPECT_EQ(run->m_observer.m_outcomes, 1);
    ASSERT_TRUE(run->m_observer.m_identity);
    EXPECT_EQ(run->m_observer.m_identity->m_path, CScriptedDevice::kPath);
    ASSERT_FALSE(run->m_observer.m_progress.empty());
    EXPECT_EQ(run->m_observer.m_progress.back().m_bytesDone, 40u * 16);
    EXPECT_EQ(run->m_observer.m_progress.back().m_bytesTotal, 40u * 16);
    // The scripted device never leaves: the session still ends, within the grace.
    EXPECT_FALSE(outcome.m_leftBootloader);
    EXPECT_EQ(run->Count(CMD_RUN), 1u);
}

// --wait 0: the device present now is taken at once; none present ends at once.
TEST_F(UpgradeSessionTest, WaitZeroTriesOnceAndAtOnce) {
    const auto present = Run([](const Bytes& body, std::size_t) { return Echo(body); }, false, 0);
    EXPECT_EQ(present->m_outcome.m_kind, EOutcome::Completed);

    auto device = std::make_unique<CScriptedDevice>(m_linkTable, m_clock);
    device->SetPresent(false);
    CRecordingObserver observer;
    CSessionSetup setup;
    setup.m_firmware = Firmware(4);
    setup.m_waitMs = 0;
    CUpgradeSession session(std::move(setup), std::move(device), m_clock, m_wait, observer);
    const std::uint32_t start = m_clock.TickCount();
    session.Begin();
    EXPECT_TRUE(session.Step(0));
    EXPECT_EQ(session.Outcome()->m_kind, EOutcome::NoDevice);
    EXPECT_EQ(m_clock.TickCount(), start) << "it waited";
}

// --if-changed skips only a device whose program flash is exactly what a full upgrade of
// this file leaves: the window matches and everything before and after it is erased.
TEST_F(UpgradeSessionTest, IfChangedSkipsOnlyAnExactMatch) {
    // 64 bytes at 0x9D000100, so there is flash before the window too.
    const std::string offset = test::Linear(0x9D00) + test::Data(0x0100, Bytes(16, 0x11)) +
                               test::Data(0x0110, Bytes(16, 0x22)) +
                               test::Data(0x0120, Bytes(16, 0x33)) +
                               test::Data(0x0130, Bytes(16, 0x44)) + test::EndOfFile();
    // The same, and configuration words, which no CRC of program flash covers.
    const std::string withConfiguration = offset.substr(0, offset.rfind(test::EndOfFile())) +
                                          test::Linear(0x1FC0) +
                                          test::Data(0x2FF0, Bytes(16, 0x55)) + test::EndOfFile();
    enum class EStale : std::uint8_t { None, Window, Before, After };
    struct CCase {
        const char* m_name;
        EStale m_stale;
        EOutcome m_kind;
        ECheckVerdict m_verdict;
        bool m_configuration = false;
    };
    const CCase cases[] = {
        {"exact", EStale::None, EOutcome::AlreadyUpToDate, ECheckVerdict::Unchanged},
        {"other image", EStale::Window, EOutcome::Completed, ECheckVerdict::DifferentImage},
        {"stale before", EStale::Before, EOutcome::Completed, ECheckVerdict::StaleBeforeWindow},
        // A longer older image: the window matches, but bytes follow it.
        {"stale after", EStale::After, EOutcome::Completed, ECheckVerdict::StaleAfterWindow},
        {"configuration words", EStale::None, EOutcome::Completed, ECheckVerdict::BytesOutsideFlash,
         true},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.m_name);
        const auto firmware = FirmwareOf(c.m_configuration ? withConfiguration : offset);
        ASSERT_EQ(firmware->m_image.m_start, 0x9D000100u);
        bool erased = false;
        const auto run = Run(
            [&](const Bytes& body, std::size_t) -> std::optional<CAnswer> {
                erased = erased || body[0] == CMD_ERASE;
                if (body[0] != CMD_VERIFY || erased) {
                    return Echo(body);
                }
                const std::uint32_t start =
                    std::uint32_t(body[1] | body[2] << 8 | body[3] << 16 | body[4] << 24);
                const EStale window = start == 0x9D000000u   ? EStale::Before
                                      : start == 0x9D000100u ? EStale::Window
                                                             : EStale::After;
                const std::uint8_t spoil = window == c.m_stale ? 0x5A : 0x00;
                return CAnswer{{CMD_VERIFY, std::uint8_t(body[9] ^ spoil), body[10]}};
            },
            true, 1000, firmware);
        EXPECT_EQ(run->m_outcome.m_kind, c.m_kind);
        EXPECT_EQ(run->m_observer.m_verdicts, std::vector<ECheckVerdict>{c.m_verdict});
        EXPECT_EQ(run->Count(CMD_ERASE), c.m_kind == EOutcome::Completed ? 1u : 0u);
        EXPECT_EQ(run->Count(CMD_RUN), 1u);
    }
}

// A batch answered after its time-out goes again, and the device answers both. When that
// is the last batch, its second answer comes while the verify is out: it is no answer to
// the verify, and the upgrade ends on the verify's own reply.
TEST_F(UpgradeSessionTest, ALateSecondAnswerToTheLastBatchLeavesTheVerifyAlone) {
    std::atomic<int> batches{0};
    const auto run = Run([&batches](const Bytes& body, std::size_t) -> std::optional<CAnswer> {
        // 42 records in five batches: a non-data record opens a batch of its own, so
        // the end-of-file record goes alone, last.
        if (body[0] == CMD_PROGRAM && ++batches == 5) {
            return CAnswer{{CMD_PROGRAM}, 8}; // 800 ms: after the batch's 500 ms time-out
        }
        return Echo(body);
    });
    EXPECT_EQ(run->m_outcome.m_kind, EOutcome::Completed) << run->m_outcome.m_dialogText;
    EXPECT_GT(run->Count(CMD_PROGRAM), 5u) << "the last batch was not sent again";
    EXPECT_EQ(run->Count(CMD_VERIFY), 1u);
    EXPECT_EQ(run->Count(CMD_RUN), 1u);
}

// Without a worker thread (as in a browser), the session's own rounds drive the engine:
// the upgrade completes, and a lost reply still ends by its phase's deadline.
TEST_F(UpgradeSessionTest, HostDrivenRunsWithoutAWorker) {
    const auto done = Run([](const Bytes& body, std::size_t) { return Echo(body); }, false, 1000,
                          Firmware(40), true);
    EXPECT_EQ(done->m_outcome.m_kind, EOutcome::Completed);
    EXPECT_EQ(done->m_outcome.m_records, 42u);
    EXPECT_EQ(done->Count(CMD_RUN), 1u);

    const auto lost = Run(
        [](const Bytes& body, std::size_t) -> std::optional<CAnswer> {
            return body[0] == CMD_PROGRAM ? std::nullopt : Echo(body);
        },
        false, 1000, Firmware(40), true);
    EXPECT_EQ(lost->m_outcome.m_kind, EOutcome::NoReply);
    EXPECT_EQ(lost->m_outcome.m_step, EUpgradeStep::Program);
    EXPECT_LE(lost->m_manualMs, 15000u);
    EXPECT_EQ(lost->Count(CMD_RUN), 0u);
}

// Every phase, with its reply lost for good and with a reply of another code: the
// session ends, by the phase's deadline, with an outcome that names the phase.
TEST_F(UpgradeSessionTest, EveryPhaseEndsByItsDeadline) {
    struct CCase {
        const char* m_name;
        std::uint8_t m_command; // the request the device fails
        EFault m_fault;
        std::uint8_t m_otherCode;
        bool m_ifChanged;
        EOutcome m_kind;
        EUpgradeStep m_step;
        std::uint32_t m_deadlineMs; // of manual time, from the start
    };
    const CCase cases[] = {
        {"connect, lost", CMD_QUERY, EFault::LoseReply, 0, false, EOutcome::NotAnswering,
         EUpgradeStep::Connect, 5000},
        // A code the request did not send is told by name, at once, in every phase.
        {"connect, code 7", CMD_QUERY, EFault::OtherCode, 7, false, EOutcome::DeviceFailure,
         EUpgradeStep::Connect, 5000},
        {"check, lost", CMD_VERIFY, EFault::LoseReply, 0, true, EOutcome::NoReply,
         EUpgradeStep::Check, 20000},
        {"check, erase code", CMD_VERIFY, EFault::OtherCode, CMD_ERASE, true,
         EOutcome::DeviceFailure, EUpgradeStep::Check, 5000},
        {"check, code 7", CMD_VERIFY, EFault::OtherCode, 7, true, EOutcome::DeviceFailure,
         EUpgradeStep::Check, 5000},
        {"erase, lost", CMD_ERASE, EFault::LoseReply, 0, false, EOutcome::NoReply,
         EUpgradeStep::Erase, 30000},
        {"erase, verify code", CMD_ERASE, EFault::OtherCode, CMD_VERIFY, false,
         EOutcome::DeviceFailure, EUpgradeStep::Erase, 5000},
        {"erase, code 7", CMD_ERASE, EFault::OtherCode, 7, false, EOutcome::DeviceFailure,
         EUpgradeStep::Erase, 5000},
        {"program, lost", CMD_PROGRAM, EFault::LoseReply, 0, false, EOutcome::NoReply,
         EUpgradeStep::Program, 15000},
        {"program, verify code", CMD_PROGRAM, EFault::OtherCode, CMD_VERIFY, false,
         EOutcome::DeviceFailure, EUpgradeStep::Program, 5000},
        {"program, code 7", CMD_PROGRAM, EFault::OtherCode, 7, false, EOutcome::DeviceFailure,
         EUpgradeStep::Program, 5000},
        {"verify, lost", CMD_VERIFY, EFault::LoseReply, 0, false, EOutcome::NoReply,
         EUpgradeStep::Verify, 20000},
        {"verify, erase code", CMD_VERIFY, EFault::OtherCode, CMD_ERASE, false,
         EOutcome::DeviceFailure, EUpgradeStep::Verify, 5000},
        {"verify, code 7", CMD_VERIFY, EFault::OtherCode, 7, false, EOutcome::DeviceFailure,
         EUpgradeStep::Verify, 5000},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.m_name);
        const auto run = Run(
            [c](const Bytes& body, std::size_t) -> std::optional<CAnswer> {
                if (body[0] != c.m_command) {
                    return Echo(body);
                }
                if (c.m_fault == EFault::LoseReply) {
                    return std::nullopt;
                }
                return CAnswer{{c.m_otherCode, 0, 0}};
            },
            c.m_ifChanged);
        const CSessionOutcome& outcome = run->m_outcome;
        EXPECT_EQ(outcome.m_kind, c.m_kind) << int(outcome.m_kind);
        EXPECT_EQ(outcome.m_step, c.m_step);
        EXPECT_FALSE(outcome.Succeeded());
        EXPECT_LE(run->m_manualMs, c.m_deadlineMs);
        if (c.m_kind == EOutcome::NoReply) {
            // The text says "no reply ... within N s": never more than actually passed.
            EXPECT_LE(outcome.m_waitedMs, run->m_manualMs);
        }
        if (c.m_kind == EOutcome::DeviceFailure) {
            EXPECT_EQ(outcome.m_command, c.m_command);
            EXPECT_EQ(outcome.m_replyCode, c.m_otherCode);
        }
        EXPECT_EQ(run->Count(CMD_RUN), 0u) << "started firmware it did not verify";
    }
}

// The dialogs' "Loader": the file is read and checked off the session's thread. From
// the choice on, the file before is not offered any more, and when several are chosen
// in a row only the last one is ever told, whatever became of those before it.
TEST_F(UpgradeSessionTest, OnlyTheFileChosenLastIsLoaded) {
    test::CTempDir folder;
    // About 3 MB: still being read and checked when the next choice comes.
    const std::string large = folder.Write("large.hex", FileOf(test::MakeHexText(65536)));
    const std::string small = folder.Write("small.hex", FileOf(test::MakeHexText(8)));
    const std::string broken = folder.Write("broken.hex", FileOf(TextWithABadFifthLine()));
    struct CCase {
        const char* m_name;
        std::vector<std::string> m_chosen;
        bool m_loaded;
    };
    const CCase cases[] = {
        {"a file after a large one", {large, small}, true},
        {"a refused file after a large one", {large, broken}, false},
        {"a file after a refused one", {broken, small}, true},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.m_name);
        CInteractive run(m_clock, m_wait, m_linkTable,
                         [](const Bytes& body, std::size_t) { return Echo(body); });
        CUpgradeSession& session = *run.m_session;
        ASSERT_TRUE(run.StepUntil([&] { return session.Connected(); }));
        session.Load(Firmware(40));
        ASSERT_TRUE(session.Capabilities().m_upgrade);

        for (const std::string& path : c.m_chosen) {
            session.LoadFile(path);
        }
        EXPECT_TRUE(session.Loading());
        EXPECT_FALSE(session.Capabilities().m_upgrade) << "the file before is still offered";
        EXPECT_FALSE(session.Upgrade());
        ASSERT_TRUE(run.StepUntil([&] { return !session.Loading(); }));
        // Long enough for a superseded load that came in late to show.
        run.StepFor(std::chrono::milliseconds(300));

        ASSERT_EQ(run.m_observer.m_loads.size(), 2u) << "the file before, and one more";
        const CSessionLoad& told = run.m_observer.m_loads.back().m_load;
        EXPECT_EQ(told.m_result.m_loaded, c.m_loaded);
        EXPECT_EQ(session.Capabilities().m_upgrade, c.m_loaded);
        if (c.m_loaded) {
            EXPECT_EQ(told.m_file.m_name, "small.hex");
            ASSERT_TRUE(session.Firmware());
            EXPECT_EQ(session.Firmware()->m_records, 10u);
        } else {
            EXPECT_EQ(told.m_result.m_problem.rfind("line 5: ", 0), 0u) << told.m_result.m_problem;
            EXPECT_FALSE(session.Firmware());
        }
        EXPECT_EQ(run.m_device->RequestCount(CMD_ERASE), 0u);
    }
}

// A refusal comes back on the session's thread, with its reason as a load on the spot
// gives it, and leaves nothing to program.
TEST_F(UpgradeSessionTest, ARefusedFileComesInWithItsReason) {
    test::CTempDir folder;
    const std::string broken = folder.Write("broken.hex", FileOf(TextWithABadFifthLine()));
    const std::string missing = folder.PathOf("missing.hex");
    CInteractive run(m_clock, m_wait, m_linkTable,
                     [](const Bytes& body, std::size_t) { return Echo(body); });
    CUpgradeSession& session = *run.m_session;
    ASSERT_TRUE(run.StepUntil([&] { return session.Connected(); }));
    session.Load(Firmware(40));

    struct CCase {
        const char* m_name;
        std::string m_path;
        ELoadError m_cause;
        bool m_namesLine; // the reason starts with "line 5: "
    };
    // In this order: the line of one refusal must not stay for the next.
    const CCase cases[] = {
        {"a bad record", broken, ELoadError::BadChecksum, true},
        {"no such file", missing, ELoadError::Unreadable, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.m_name);
        const std::size_t before = run.m_observer.m_loads.size();
        session.LoadFile(c.m_path);
        EXPECT_EQ(run.m_observer.m_loads.size(), before) << "told before the session stepped";
        ASSERT_TRUE(run.StepUntil([&] { return run.m_observer.m_loads.size() > before; }));
        const CLoadResult& result = run.m_observer.m_loads.back().m_load.m_result;
        EXPECT_FALSE(result.m_loaded);
        EXPECT_EQ(result.m_text, "Hex file loading failed!");
        EXPECT_EQ(result.m_error.m_cause, c.m_cause) << result.m_problem;
        EXPECT_EQ(result.m_error.m_path, c.m_path);
        EXPECT_EQ(result.m_problem.rfind("line ", 0) == 0, c.m_namesLine) << result.m_problem;
        if (c.m_namesLine) {
            EXPECT_EQ(result.m_problem.rfind("line 5: record checksum", 0), 0u) << result.m_problem;
        }
        EXPECT_FALSE(session.Loading());
        EXPECT_FALSE(session.Firmware());
        EXPECT_FALSE(session.Capabilities().m_upgrade);
        EXPECT_FALSE(session.Upgrade());
    }
    EXPECT_EQ(run.m_device->RequestCount(CMD_ERASE), 0u);
}

// Stopped or closed while a file is being read: the session ends at once, tells no load
// after its end, and goes without waiting for the load.
TEST_F(UpgradeSessionTest, ALoadUnderWayHoldsUpNeitherStopNorTheEnd) {
    test::CTempDir folder;
    const std::string large = folder.Write("large.hex", FileOf(test::MakeHexText(65536)));
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "closed");
        CInteractive run(m_clock, m_wait, m_linkTable,
                         [](const Bytes& body, std::size_t) { return Echo(body); });
        ASSERT_TRUE(run.StepUntil([&] { return run.m_session->Connected(); }));
        run.m_session->LoadFile(large);
        const auto start = std::chrono::steady_clock::now();
        if (stop) {
            run.m_session->Stop();
            EXPECT_TRUE(run.m_session->Step(0));
            EXPECT_EQ(run.m_observer.m_outcome->m_kind, EOutcome::Interrupted);
            EXPECT_FALSE(run.m_session->Loading());
            // Long enough for the load to have ended, were it still to be told.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_TRUE(run.m_session->Step(0));
            EXPECT_TRUE(run.m_observer.m_loads.empty()) << "a load told after the end";
        }
        run.m_session.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
}

// A file chosen while an upgrade runs (every board is upgraded, and one began while the
// chooser was open) is not swapped in under that upgrade: it comes in after its end.
TEST_F(UpgradeSessionTest, AFileChosenDuringAnUpgradeComesInAfterIt) {
    test::CTempDir folder;
    const std::string small = folder.Write("small.hex", FileOf(test::MakeHexText(8)));
    CInteractive run(m_clock, m_wait, m_linkTable,
                     [](const Bytes& body, std::size_t) -> std::optional<CAnswer> {
                         if (body[0] == CMD_ERASE) {
                             return CAnswer{{CMD_ERASE}, 20}; // still erasing at the choice
                         }
                         return Echo(body);
                     });
    CUpgradeSession& session = *run.m_session;
    ASSERT_TRUE(run.StepUntil([&] { return session.Connected(); }));
    session.Load(Firmware(40));
    ASSERT_TRUE(session.Upgrade());
    session.LoadFile(small);
    ASSERT_TRUE(run.StepUntil([&] { return run.m_observer.m_loads.size() == 2; }));

    ASSERT_EQ(run.m_observer.m_outcomes, 1);
    EXPECT_EQ(run.m_observer.m_loads[1].m_outcomesBefore, 1) << "loaded before the outcome";
    const CSessionOutcome& outcome = *run.m_observer.m_outcome;
    EXPECT_EQ(outcome.m_kind, EOutcome::Completed) << outcome.m_dialogText;
    EXPECT_EQ(outcome.m_image.m_length, 40u * 16) << "ended with another file";
    EXPECT_EQ(outcome.m_records, 42u);
    EXPECT_TRUE(run.m_observer.m_loads[1].m_load.m_result.m_loaded);
    ASSERT_TRUE(session.Firmware());
    EXPECT_EQ(session.Firmware()->m_records, 10u);
    EXPECT_TRUE(session.Capabilities().m_upgrade);
}

} // namespace
} // namespace vantrel
