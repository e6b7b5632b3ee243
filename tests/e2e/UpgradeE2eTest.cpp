// The vantrel binary against `vantrel simulate` on a Unix socket: whole upgrades, a
// fault matrix, the exit codes of `upgrade` and what `list` finds.

#include "codec/Crc16.h"
#include "image/FirmwareFile.h"
#include "image/FlashLayout.h"
#include "support/ChildProcess.h"
#include "support/ScratchDirectory.h"
#include "support/TestFiles.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/un.h>

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Json = nlohmann::json;
using Clock = CChildProcess::Clock;

// Generous for a loaded machine: the slowest fault case (three 8 s erase time-outs)
// needs about 17 s.
constexpr auto kRunLimit = 60s;
constexpr auto kListenLimit = 10s;
// The simulator ends within moments of its host; this only bounds a fault.
constexpr auto kSimulatorEndLimit = 10s;
constexpr auto kStopGrace = 2000ms;
constexpr const char* kCompleted = "Programming completed!";
// Seconds `upgrade` waits for the device; the simulator is there from the start.
constexpr const char* kWaitSeconds = "3";

const fs::path kExample = fs::path(VANTREL_SOURCE_DIR) / "examples" / "rx4-demo.hex";
const fs::path kPlainExample = fs::path(VANTREL_SOURCE_DIR) / "examples" / "rx4-demo-plain.hex";

using test::ReadBytes;
using test::ReadText;

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// What the device's flash must hold after an upgrade with the example, worked out by
// the library from the plain text.
struct CExpectedFlash {
    ImageSummary m_window;
    Bytes m_flash;
    std::uint32_t m_lineCount = 0;
};

const CExpectedFlash& ExpectedFlash() {
    static const CExpectedFlash expected = [] {
        CExpectedFlash result;
        CFirmwareFile firmware;
        const Bytes plain = ReadBytes(kPlainExample);
        EXPECT_TRUE(firmware.LoadPlainText(plain, kPlainExample.string()))
            << firmware.LastError().m_message;
        result.m_window = firmware.BuildImage();
        result.m_flash.assign(firmware.FlashImage().begin(), firmware.FlashImage().end());
        result.m_lineCount = firmware.LineCount();
        return result;
    }();
    return expected;
}

void ExpectFlashHoldsTheImage(const fs::path& flashFile) {
    const CExpectedFlash& expected = ExpectedFlash();
    ASSERT_GT(expected.m_window.m_length, 0u);
    ASSERT_EQ(expected.m_flash.size(), kFlashImageSize);
    const Bytes flash = ReadBytes(flashFile);
    ASSERT_EQ(flash.size(), kFlashImageSize) << flashFile;
    const std::uint32_t offset = expected.m_window.m_start - kFlashImageBase;
    EXPECT_EQ(ComputeCrc16(flash.data() + offset, expected.m_window.m_length),
              expected.m_window.m_crc)
        << "CRC of the device's flash over the image window";
    const auto difference = std::mismatch(flash.begin(), flash.end(), expected.m_flash.begin());
    EXPECT_TRUE(difference.first == flash.end())
        << "the flash differs from the image first at physical 0x" << std::hex
        << (kFlashImageBase - kKseg0Bit + std::uint32_t(difference.first - flash.begin()));
}

void ExpectNoSanitizerReport(const std::string& err, const char* who) {
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << who << ":\n" << err;
}

struct CRun {
    bool m_finished = false;
    int m_exitCode = -1;
    std::string m_out;
    std::string m_err;
};

// Every line of `--json` output is one object with an "event"; the last is the result.
std::vector<Json> ParseJsonLines(const std::string& out) {
    std::vector<Json> events;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        Json event = Json::parse(line, nullptr, false);
        EXPECT_TRUE(event.is_object() && event.contains("event") && event["event"].is_string())
            << "not an event: " << line;
        if (event.is_object()) {
            events.push_back(std::move(event));
        }
    }
    EXPECT_FALSE(events.empty()) << "no JSON output";
    return events;
}

// The result line agrees with the process and, for a failure, with the standard error.
// Returns its message.
std::string CheckResult(const CRun& run, const std::vector<Json>& events) {
    if (events.empty()) {
        return {};
    }
    const Json& result = events.back();
    EXPECT_EQ(result.value("event", ""), "result") << run.m_out;
    EXPECT_TRUE(result.contains("ok") && result["ok"].is_boolean()) << result;
    EXPECT_TRUE(result.contains("message") && result["message"].is_string()) << result;
    EXPECT_EQ(result.value("exit_code", -1), run.m_exitCode) << result;
    EXPECT_EQ(result.value("ok", false), run.m_exitCode == 0) << result;
    const std::string message = result.value("message", "");
    EXPECT_FALSE(message.empty()) << result;
    if (run.m_exitCode != 0) {
        EXPECT_NE(run.m_err.find("vantrel: " + message), std::string::npos) << message << " in\n"
                                                                            << run.m_err;
    }
    for (const Json& event : events) {
        if (event.value("event", "") == "progress") {
            EXPECT_LE(event.value("done", ~0u), event.value("total", 0u)) << event;
        }
    }
    return message;
}

class CE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Short, so that the socket path fits a sockaddr_un.
        m_dir = test::MakeScratchDirectory("vantrel-e2e-", 8);
        // Neither the programs nor their settings may be those of whoever runs the tests.
        m_env = IsolatedEnvironment(m_dir / "home");
        ASSERT_LT(Socket().string().size(), sizeof(sockaddr_un::sun_path))
            << "the temporary folder's path is too long for a socket; set TMPDIR";
    }
    void TearDown() override {
        m_simulator.Stop(kStopGrace);
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    fs::path Path(const std::string& name) const { return m_dir / name; }
    fs::path Socket() const { return Path("rx4.sock"); }
    fs::path Flash() const { return Path("flash.bin"); }
    std::string Device() const { return "socket:" + Socket().string(); }

    // Runs vantrel to its end; one that outlives kRunLimit is killed and fails the test.
    CRun Run(const std::vector<std::string>& args) {
        CRun run;
        CChildProcess child;
        std::string error;
        if (!child.Start(VANTREL_EXE, args, m_env, Path("run.stdout"), Path("run.stderr"), error)) {
            ADD_FAILURE() << error;
            return run;
        }
        run.m_finished = child.WaitUntil(Clock::now() + kRunLimit);
        if (!run.m_finished) {
            child.Kill();
            ADD_FAILURE() << "vantrel did not end within " << kRunLimit.count() << " s";
        }
        run.m_exitCode = child.ExitCode();
        run.m_out = ReadText(Path("run.stdout"));
        run.m_err = ReadText(Path("run.stderr"));
        ExpectNoSanitizerReport(run.m_err, "vantrel");
        return run;
    }

    CRun Upgrade() {
        return Run(
            {"upgrade", "--device", Device(), kExample.string(), "--json", "--wait", kWaitSeconds});
    }

    // `vantrel simulate` with fast timing plus `options`, listening on Socket().
    bool StartSimulator(const std::string& options, bool once) {
        std::vector<std::string> args{"simulate",       "--listen",       Socket().string(),
                                      "--options",      "fast" + options, "--flash-out",
                                      Flash().string(), "--quiet"};
        if (once) {
            args.push_back("--once");
        }
        std::string error;
        if (!m_simulator.Start(VANTREL_EXE, args, m_env, Path("sim.stdout"), Path("sim.stderr"),
                               error)) {
            ADD_FAILURE() << error;
            return false;
        }
        const auto deadline = Clock::now() + kListenLimit;
        while (!IsListening(Socket())) {
            if (!m_simulator.Running() || Clock::now() > deadline ||
                m_simulator.WaitUntil(Clock::now() + 10ms)) {
                ADD_FAILURE() << "the simulator is not listening on " << Socket()
                              << "; its exit code " << m_simulator.ExitCode() << ", its errors:\n"
                              << ReadText(Path("sim.stderr"));
                m_simulator.Kill();
                return false;
            }
        }
        return true;
    }

    // Waits for the simulator to end by itself (--once, or its device has left).
    bool WaitForSimulatorEnd() {
        if (!m_simulator.WaitUntil(Clock::now() + kSimulatorEndLimit)) {
            m_simulator.Kill();
            return false;
        }
        const std::string err = ReadText(Path("sim.stderr"));
        EXPECT_EQ(m_simulator.ExitCode(), 0) << err;
        ExpectNoSanitizerReport(err, "vantrel simulate");
        return true;
    }

    // The socket file appears at bind(), a moment before listen(); a host that connects
    // in between is refused. /proc/net/unix marks listening sockets with __SO_ACCEPTCON.
    static bool IsListening(const fs::path& socket) {
        std::ifstream table("/proc/net/unix");
        if (!table) {
            std::error_code ec;
            return fs::is_socket(socket, ec);
        }
        const std::string suffix = " " + socket.string();
        std::string line;
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot;
            std::string refCount;
            std::string protocol;
            std::string flags;
            fields >> slot >> refCount >> protocol >> flags;
            if (flags == "00010000" && line.size() > suffix.size() &&
                line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
                return true;
            }
        }
        return false;
    }

    fs::path m_dir;
    Environment m_env;
    CChildProcess m_simulator;
};

TEST_F(CE2eTest, UpgradeLeavesTheImageInFlash) {
    ASSERT_TRUE(StartSimulator("", true));
    const CRun run = Upgrade();
    ASSERT_TRUE(run.m_finished);
    EXPECT_EQ(run.m_exitCode, 0) << run.m_err;

    const std::vector<Json> events = ParseJsonLines(run.m_out);
    EXPECT_EQ(CheckResult(run, events), kCompleted);
    std::vector<std::string> phases;
    int progressEvents = 0;
    for (const Json& event : events) {
        const std::string kind = event.value("event", "");
        if (kind == "phase") {
            phases.push_back(event.value("phase", ""));
        } else if (kind == "progress") {
            ++progressEvents;
            EXPECT_EQ(phases.empty() ? "" : phases.back(), "programming") << event;
            EXPECT_GT(event.value("done", 0u), 0u) << event;
            EXPECT_EQ(event.value("total", 0u), ExpectedFlash().m_lineCount) << event;
        } else if (kind == "identity") {
            EXPECT_EQ(phases, std::vector<std::string>{"waiting"}) << event;
        } else {
            EXPECT_EQ(&event, &events.back()) << event;
        }
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"waiting", "connected", "erasing", "programming",
                                                "verifying", "done"}));
    EXPECT_GT(progressEvents, 0);

    ASSERT_TRUE(WaitForSimulatorEnd()) << "simulate --once still runs after its session";
    ExpectFlashHoldsTheImage(Flash());
}

// After the verify the tool sends CMD_RUN, which nothing answers. The simulator, run
// without --once, ends by itself only when its device has left the bootloader, and here
// only CMD_RUN makes it leave. The request goes out on the engine's worker, so whether
// a tool that quits too soon after "Programming completed!" loses it depends on thread
// timing: hence several upgrades.
TEST_F(CE2eTest, CompletedUpgradeStartsTheNewFirmware) {
    for (int attempt = 1; attempt <= 5; ++attempt) {
        SCOPED_TRACE("upgrade " + std::to_string(attempt));
        ASSERT_TRUE(StartSimulator("", false));
        const CRun run = Upgrade();
        ASSERT_EQ(run.m_exitCode, 0) << run.m_err;
        ASSERT_TRUE(WaitForSimulatorEnd())
            << "the upgrade completed but the device is still in its bootloader: "
               "it never received the run request";
        ExpectFlashHoldsTheImage(Flash());
    }
}

// The file is read once: what the tool checked before it waited for the device is what
// the device gets, even when the file is replaced meanwhile.
TEST_F(CE2eTest, TheFileIsReadOnceBeforeTheWait) {
    const fs::path firmware = Path("fw.hex");
    fs::copy_file(kExample, firmware);
    CChildProcess upgrade;
    std::string error;
    ASSERT_TRUE(upgrade.Start(
        VANTREL_EXE,
        {"upgrade", "--device", Device(), firmware.string(), "--json", "--wait", kWaitSeconds},
        m_env, Path("run.stdout"), Path("run.stderr"), error))
        << error;
    const auto deadline = Clock::now() + kRunLimit;
    while (ReadText(Path("run.stdout")).find("\"waiting\"") == std::string::npos) {
        ASSERT_LT(Clock::now(), deadline) << ReadText(Path("run.stderr"));
        ASSERT_FALSE(upgrade.WaitUntil(Clock::now() + 10ms)) << ReadText(Path("run.stderr"));
    }
    {
        std::ofstream replaced(firmware, std::ios::binary | std::ios::trunc);
        replaced << "not firmware any more";
    }
    ASSERT_TRUE(StartSimulator("", true));
    ASSERT_TRUE(upgrade.WaitUntil(deadline));
    EXPECT_EQ(upgrade.ExitCode(), 0) << ReadText(Path("run.stderr"));
    ASSERT_TRUE(WaitForSimulatorEnd());
    ExpectFlashHoldsTheImage(Flash());
}

// How a faulty run must end when the fault allows only one outcome.
enum class EExpect : std::uint8_t { Either, Completes, Fails };

struct CFaultCase {
    std::string m_name;    // test name: letters, digits and '_'
    std::string m_options; // simulator options after "fast"
    EExpect m_expect = EExpect::Either;
    int m_exitCode = 0;    // for Fails
    std::string m_message; // for Fails: the result message starts with it
};

std::ostream& operator<<(std::ostream& out, const CFaultCase& c) {
    return out << c.m_options;
}

std::vector<CFaultCase> FaultCases() {
    const std::string disconnected = "Programming failed! (the device was disconnected";
    // Opened, but never answered: not "no device", which would send the user to plug in
    // a device that is there.
    const std::string silent = "socket:";
    struct CRow {
        std::string m_name;
        std::string m_options;
        bool m_random; // the fault draws from the seed; the others run once
        EExpect m_expect;
        int m_exitCode;
        std::string m_message;
    };
    // Shares small enough that re-sends usually recover, large enough that they
    // sometimes cannot; every other fault has one outcome.
    const CRow rows[] = {
        {"drop_in", "drop_in=0.05", true, EExpect::Either, 0, ""},
        {"drop_out", "drop_out=0.05", true, EExpect::Either, 0, ""},
        {"corrupt", "corrupt=0.02", true, EExpect::Either, 0, ""},
        {"wrong_code", "wrong_code=0.02", true, EExpect::Either, 0, ""},
        {"noise", "noise=200", true, EExpect::Completes, 0, ""},
        {"split", "split=20", false, EExpect::Completes, 0, ""},
        // Late, yet within every time-out and well before an unanswered device is
        // opened afresh (400 ms).
        {"delay", "delay=150", false, EExpect::Completes, 0, ""},
        // Beyond the query's time-out: the answer to its re-send arrives while the erase
        // is pending.
        {"delay_stale_reply", "delay=250", false, EExpect::Either, 0, ""},
        {"unplug_after", "unplug_after=20", false, EExpect::Fails, 1, disconnected},
        // Gone before it answered.
        {"unplug_in_query", "unplug_in=query", false, EExpect::Fails, 1, silent},
        {"unplug_in_erase", "unplug_in=erase", false, EExpect::Fails, 1, disconnected},
        {"unplug_in_program", "unplug_in=program", false, EExpect::Fails, 1, disconnected},
        {"unplug_in_verify", "unplug_in=verify", false, EExpect::Fails, 1, disconnected},
        {"mute_query", "mute=query", false, EExpect::Fails, 1, silent},
        {"mute_erase", "mute=erase", false, EExpect::Fails, 1, "Programming failed!"},
        {"mute_program", "mute=program", false, EExpect::Fails, 1, "Programming failed!"},
        // The watchdog leaves the verify all its attempts; the last one's failure ends it.
        {"mute_verify", "mute=verify", false, EExpect::Fails, 1, "Programming failed!"},
        {"flip_bit", "flip_bit", false, EExpect::Fails, 1, "Verification failed!"},
    };
    std::vector<CFaultCase> cases;
    for (const CRow& row : rows) {
        for (int seed = 1; seed <= (row.m_random ? 3 : 1); ++seed) {
            const std::string seedText = std::to_string(seed);
            const std::string suffix = row.m_random ? "_seed" + seedText : "";
            cases.push_back({row.m_name + suffix,
                             row.m_options + (row.m_random ? ",seed=" + seedText : ""),
                             row.m_expect, row.m_exitCode, row.m_message});
        }
    }
    return cases;
}

class CFaultMatrixTest : public CE2eTest, public ::testing::WithParamInterface<CFaultCase> {};

// Completed and verified in the device's flash, or failed with a reason: never a hang,
// a crash or a success the flash does not bear out.
TEST_P(CFaultMatrixTest, EndsInSuccessOrAFailureWithAReason) {
    const CFaultCase& fault = GetParam();
    ASSERT_TRUE(StartSimulator("," + fault.m_options, true));
    const CRun run = Upgrade();
    ASSERT_TRUE(run.m_finished);
    const std::string message = CheckResult(run, ParseJsonLines(run.m_out));
    std::cout << "[ outcome  ] " << fault.m_options << ": exit " << run.m_exitCode << ", "
              << message << std::endl;

    ASSERT_TRUE(WaitForSimulatorEnd()) << "the simulator still runs after its host has gone";
    if (run.m_exitCode == 0) {
        EXPECT_EQ(message, kCompleted);
        ExpectFlashHoldsTheImage(Flash());
    } else {
        EXPECT_TRUE(run.m_exitCode == 1 || run.m_exitCode == 4) << run.m_err;
    }
    switch (fault.m_expect) {
    case EExpect::Either:
        break;
    case EExpect::Completes:
        EXPECT_EQ(run.m_exitCode, 0) << run.m_err;
        break;
    case EExpect::Fails:
        EXPECT_EQ(run.m_exitCode, fault.m_exitCode) << run.m_err;
        EXPECT_TRUE(StartsWith(message, fault.m_message)) << message;
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, CFaultMatrixTest, ::testing::ValuesIn(FaultCases()),
                         [](const ::testing::TestParamInfo<CFaultCase>& row) {
                             return row.param.m_name;
                         });

TEST_F(CE2eTest, UpgradeExitCodesSayWhatWentWrong) {
    const std::string missing = "socket:" + Path("missing.sock").string();

    // Nobody listens: the device is named, and the user told to plug it in or wait.
    const CRun noDevice =
        Run({"upgrade", "--device", missing, kExample.string(), "--json", "--wait", "1"});
    EXPECT_EQ(noDevice.m_exitCode, 4) << noDevice.m_err;
    EXPECT_NE(CheckResult(noDevice, ParseJsonLines(noDevice.m_out)).find(missing),
              std::string::npos);

    // A plain text is refused before any device is looked for, however long the wait.
    const CRun refused =
        Run({"upgrade", "--device", missing, kPlainExample.string(), "--json", "--wait", "30"});
    EXPECT_EQ(refused.m_exitCode, 3) << refused.m_err;
    const std::vector<Json> refusedEvents = ParseJsonLines(refused.m_out);
    EXPECT_EQ(refusedEvents.size(), 1u) << "events before the refusal:\n" << refused.m_out;
    EXPECT_NE(CheckResult(refused, refusedEvents).find(kPlainExample.string()), std::string::npos);

    for (const std::string spec : {"usb:1-2", "socket:", "sim:bogus"}) {
        SCOPED_TRACE(spec);
        const CRun bad = Run({"upgrade", "--device", spec, kExample.string(), "--wait", "1"});
        EXPECT_EQ(bad.m_exitCode, 2) << bad.m_err;
        EXPECT_TRUE(StartsWith(bad.m_err, "vantrel: ")) << bad.m_err;
        EXPECT_NE(bad.m_err.find("'" + spec), std::string::npos) << bad.m_err;
        EXPECT_EQ(bad.m_out, "");
    }
}

TEST_F(CE2eTest, ListFindsTheSimulator) {
    ASSERT_TRUE(StartSimulator("", true));
    const CRun run = Run({"list", "--device", Device(), "--json"});
    EXPECT_EQ(run.m_exitCode, 0) << run.m_err;
    const Json listed = Json::parse(run.m_out, nullptr, false);
    const Json expected = {{"devices",
                            {{{"path", Socket().string()},
                              {"vendor_id", 0x04D8},
                              {"product_id", 0x003C},
                              {"accessible", true}}}}};
    EXPECT_EQ(listed, expected) << run.m_out;

    m_simulator.Stop(kStopGrace);
    const CRun none = Run({"list", "--device", Device(), "--json"});
    EXPECT_EQ(none.m_exitCode, 0) << none.m_err;
    EXPECT_EQ(Json::parse(none.m_out, nullptr, false), (Json{{"devices", Json::array()}}))
        << none.m_out;
}

} // namespace
} // namespace vantrel
