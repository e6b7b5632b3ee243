// The vantrel binary on a production line: several devices at once (--all, repeated
// --device, sim:count), --if-changed, and sessions recorded and replayed.

#include "codec/Crc16.h"
#include "image/FirmwareFile.h"
#include "image/FlashLayout.h"
#include "support/ChildProcess.h"
#include "support/ScratchDirectory.h"
#include "support/TestFiles.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/un.h>
#include <thread>

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Json = nlohmann::json;
using Clock = CChildProcess::Clock;

constexpr auto kRunLimit = 60s;
constexpr auto kListenLimit = 10s;
constexpr auto kStopGrace = 2000ms;
constexpr const char* kCompleted = "Programming completed!";

const fs::path kExample = fs::path(VANTREL_SOURCE_DIR) / "examples" / "rx4-demo.hex";
const fs::path kPlainExample = fs::path(VANTREL_SOURCE_DIR) / "examples" / "rx4-demo-plain.hex";

using test::ReadBytes;
using test::ReadText;

std::vector<Json> JsonLines(const std::string& text) {
    std::vector<Json> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        Json object = Json::parse(line, nullptr, false);
        EXPECT_TRUE(object.is_object()) << "not a JSON object: " << line;
        if (object.is_object()) {
            lines.push_back(std::move(object));
        }
    }
    return lines;
}

std::vector<Json> EventsOf(const std::vector<Json>& events, const std::string& kind) {
    std::vector<Json> found;
    std::copy_if(events.begin(), events.end(), std::back_inserter(found),
                 [&](const Json& e) { return e.value("event", "") == kind; });
    return found;
}

void ExpectFlashHoldsTheImage(const fs::path& flashFile) {
    CFirmwareFile firmware;
    ASSERT_TRUE(firmware.LoadPlainText(ReadBytes(kPlainExample), "plain"));
    const ImageSummary window = firmware.BuildImage();
    const Bytes flash = ReadBytes(flashFile);
    ASSERT_EQ(flash.size(), kFlashImageSize) << flashFile;
    EXPECT_TRUE(std::equal(flash.begin(), flash.end(), firmware.FlashImage().begin()))
        << flashFile << " differs from the image";
    EXPECT_EQ(ComputeCrc16(flash.data() + (window.m_start - kFlashImageBase), window.m_length),
              window.m_crc);
}

struct CRun {
    int m_exitCode = -1;
    std::string m_out;
    std::string m_err;
};

class CManyDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = test::MakeScratchDirectory("vantrel-many-", 8);
        // Neither the programs nor their settings may be those of whoever runs the tests.
        m_env = IsolatedEnvironment(m_dir / "home");
        ASSERT_LT(Path("b.sock").string().size(), sizeof(sockaddr_un::sun_path))
            << "the temporary folder's path is too long for a socket; set TMPDIR";
    }
    void TearDown() override {
        for (CChildProcess& simulator : m_simulators) {
            simulator.Stop(kStopGrace);
        }
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    fs::path Path(const std::string& name) const { return m_dir / name; }

    CRun Run(const std::vector<std::string>& args) {
        CRun run;
        CChildProcess child;
        std::string error;
        if (!child.Start(VANTREL_EXE, args, m_env, Path("run.stdout"), Path("run.stderr"), error)) {
            ADD_FAILURE() << error;
            return run;
        }
        if (!child.WaitUntil(Clock::now() + kRunLimit)) {
            child.Kill();
            ADD_FAILURE() << "vantrel did not end within " << kRunLimit.count() << " s";
        }
        run.m_exitCode = child.ExitCode();
        run.m_out = ReadText(Path("run.stdout"));
        run.m_err = ReadText(Path("run.stderr"));
        EXPECT_EQ(run.m_err.find("Sanitizer"), std::string::npos) << run.m_err;
        return run;
    }

    // `vantrel simulate` named `name` (its socket NAME.sock, its flash NAME.bin, its
    // notes NAME.err) with fast timing plus `options`.
    bool StartSimulator(const std::string& name, const std::string& options, bool once) {
        const fs::path socket = Path(name + ".sock");
        std::vector<std::string> args{"simulate",
                                      "--listen",
                                      socket.string(),
                                      "--options",
                                      "fast" + options,
                                      "--flash-out",
                                      Path(name + ".bin").string()};
        if (once) {
            args.push_back("--once");
        }
        CChildProcess& simulator = m_simulators.emplace_back();
        std::string error;
        if (!simulator.Start(VANTREL_EXE, args, m_env, Path(name + ".out"), Path(name + ".err"),
                             error)) {
            ADD_FAILURE() << error;
            return false;
        }
        const auto deadline = Clock::now() + kListenLimit;
        while (!IsListening(socket)) {
            if (Clock::now() > deadline || simulator.WaitUntil(Clock::now() + 10ms)) {
                ADD_FAILURE() << "the simulator is not listening on " << socket << ":\n"
                              << ReadText(Path(name + ".err"));
                return false;
            }
        }
        return true;
    }

    std::string Socket(const std::string& name) const {
        return "socket:" + Path(name + ".sock").string();
    }

    static bool IsListening(const fs::path& socket) {
        std::ifstream table("/proc/net/unix");
        const std::string suffix = " " + socket.string();
        std::string line;
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, refCount, protocol, flags;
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
    std::deque<CChildProcess> m_simulators;
};

// Three devices, two of them faulty: each gets its own result, the faults stay with
// their devices, and the healthy one ends up holding the image.
TEST_F(CManyDevicesTest, EveryDeviceGetsItsOwnResult) {
    ASSERT_TRUE(StartSimulator("good", "", true));
    const CRun run =
        Run({"upgrade", kExample.string(), "--json", "--wait", "30", "--device", Socket("good"),
             "--device", "sim:fast,unplug_in=program", "--device", "sim:fast,flip_bit"});
    EXPECT_EQ(run.m_exitCode, 1) << run.m_err;

    const std::vector<Json> events = JsonLines(run.m_out);
    ASSERT_FALSE(events.empty());
    for (const Json& event : events) {
        if (event.value("event", "") != "summary") {
            EXPECT_TRUE(event.contains("device")) << event;
        }
    }
    std::map<std::string, Json> results;
    for (const Json& result : EventsOf(events, "result")) {
        results[result.value("device", "")] = result;
    }
    ASSERT_EQ(results.size(), 3u) << run.m_out;
    EXPECT_EQ(results[Socket("good")].value("message", ""), kCompleted);
    EXPECT_EQ(results["sim#1"].value("message", ""),
              "Programming failed! (the device was disconnected while programming)");
    EXPECT_EQ(results["sim#1"].value("outcome", ""), "removed");
    EXPECT_EQ(results["sim#2"].value("outcome", ""), "verification_failed");
    EXPECT_TRUE(results["sim#2"].value("message", "").starts_with("Verification failed! ("))
        << results["sim#2"];

    const Json& summary = events.back();
    EXPECT_EQ(summary.value("event", ""), "summary");
    EXPECT_FALSE(summary.value("ok", true));
    EXPECT_EQ(summary.value("exit_code", 0), 1);
    EXPECT_EQ(summary["failed"], Json::array({"sim#1", "sim#2"}));
    EXPECT_EQ(summary["devices"].size(), 3u);
    EXPECT_NE(run.m_err.find("2 of 3 devices failed: sim#1"), std::string::npos) << run.m_err;

    ExpectFlashHoldsTheImage(Path("good.bin"));
}

// Without a terminal every line says which device it is about; healthy devices end with
// exit code 0.
TEST_F(CManyDevicesTest, PlainOutputNamesTheDeviceOnEveryLine) {
    const CRun run = Run({"upgrade", kExample.string(), "--device", "sim:count=3,fast"});
    EXPECT_EQ(run.m_exitCode, 0) << run.m_err;
    std::istringstream lines(run.m_out);
    std::string line;
    std::map<std::string, int> completed;
    std::string last;
    while (std::getline(lines, line)) {
        last = line;
        if (line.rfind("3 devices", 0) == 0) {
            continue;
        }
        ASSERT_EQ(line.rfind("[sim#", 0), 0u) << line;
        if (line.find(kCompleted) != std::string::npos) {
            ++completed[line.substr(0, line.find(']') + 1)];
        }
    }
    EXPECT_EQ(completed.size(), 3u) << run.m_out;
    EXPECT_EQ(last, "3 devices: 3 succeeded");
}

// A device whose simulator starts only after the upgrade began is still taken in
// within the wait.
TEST_F(CManyDevicesTest, ADeviceThatAppearsWithinTheWaitIsUpgraded) {
    ASSERT_TRUE(StartSimulator("early", "", true));
    CChildProcess upgrade;
    std::string error;
    ASSERT_TRUE(upgrade.Start(VANTREL_EXE,
                              {"upgrade", kExample.string(), "--json", "--wait", "20", "--device",
                               Socket("early"), "--device", Socket("late")},
                              m_env, Path("run.stdout"), Path("run.stderr"), error))
        << error;
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(StartSimulator("late", "", true));
    ASSERT_TRUE(upgrade.WaitUntil(Clock::now() + kRunLimit));
    EXPECT_EQ(upgrade.ExitCode(), 0) << ReadText(Path("run.stderr"));
    const std::vector<Json> events = JsonLines(ReadText(Path("run.stdout")));
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.back().value("ok", false)) << events.back();
    ExpectFlashHoldsTheImage(Path("early.bin"));
    ExpectFlashHoldsTheImage(Path("late.bin"));
}

// --if-changed programs a device that lacks the image and only starts one that holds it.
TEST_F(CManyDevicesTest, IfChangedSkipsOnlyADeviceThatHoldsTheImage) {
    // The example without its configuration words: a file that writes program flash
    // alone, which a CRC of the flash can speak for.
    std::string text = ReadText(kPlainExample);
    text.erase(text.find(":020000041FC0"));
    std::ofstream(Path("flash-only-plain.hex"), std::ios::binary) << text << ":00000001FF\r\n";
    const fs::path flashOnly = Path("flash-only.hex");
    ASSERT_EQ(Run({"encrypt", Path("flash-only-plain.hex").string(), "-o", flashOnly.string()})
                  .m_exitCode,
              0);
    // The device comes back into its bootloader after each run, flash kept.
    ASSERT_TRUE(StartSimulator("dev", ",return_after=100", false));
    const std::vector<std::string> args{
        "upgrade", flashOnly.string(), "--json",      "--wait",
        "10",      "--device",         Socket("dev"), "--if-changed"};
    const auto phasesOf = [](const std::vector<Json>& events) {
        std::vector<std::string> phases;
        for (const Json& event : EventsOf(events, "phase")) {
            phases.push_back(event.value("phase", ""));
        }
        return phases;
    };

    const CRun first = Run(args);
    ASSERT_EQ(first.m_exitCode, 0) << first.m_err;
    const std::vector<Json> firstEvents = JsonLines(first.m_out);
    ASSERT_FALSE(firstEvents.empty());
    EXPECT_EQ(firstEvents.back().value("message", ""), kCompleted);
    EXPECT_FALSE(firstEvents.back().contains("skipped")) << firstEvents.back();
    EXPECT_EQ(phasesOf(firstEvents),
              (std::vector<std::string>{"waiting", "connected", "checking", "erasing",
                                        "programming", "verifying", "done"}));

    const CRun second = Run(args);
    ASSERT_EQ(second.m_exitCode, 0) << second.m_err;
    const std::vector<Json> secondEvents = JsonLines(second.m_out);
    ASSERT_FALSE(secondEvents.empty());
    EXPECT_EQ(secondEvents.back().value("message", ""), "already up to date");
    EXPECT_TRUE(secondEvents.back().value("skipped", false)) << secondEvents.back();
    EXPECT_EQ(phasesOf(secondEvents),
              (std::vector<std::string>{"waiting", "connected", "checking", "done"}));

    // The simulator's account of its sessions: the second one never erased.
    m_simulators.front().Stop(kStopGrace);
    const std::string notes = ReadText(Path("dev.err"));
    const std::size_t lastSession = notes.rfind("host session ended");
    ASSERT_NE(lastSession, std::string::npos) << notes;
    const std::string last = notes.substr(lastSession, notes.find('\n', lastSession) - lastSession);
    EXPECT_EQ(last.find("erase"), std::string::npos) << last;
    // The window's CRC, then the erased flash after it (the window starts the flash).
    EXPECT_NE(last.find("verify 2"), std::string::npos) << last;
    ExpectFlashHoldsTheImage(Path("dev.bin"));
}

// A recorded session replays to the same result; with other firmware the replay names
// the first request that left the recording.
TEST_F(CManyDevicesTest, RecordingReplaysAndShowsWhereAnotherFirmwareDiffers) {
    const std::string recording = Path("session.jsonl").string();
    const std::vector<std::string> settings{"--seed", "0x5A", "--start-word", "0x13572468"};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), settings.begin(), settings.end());
        return args;
    };
    // The example is enciphered under the default settings; re-encipher it under these.
    const fs::path firmware = Path("fw.hex");
    ASSERT_EQ(Run(with({"encrypt", kPlainExample.string(), "-o", firmware.string()})).m_exitCode,
              0);

    const CRun recorded = Run(with(
        {"upgrade", firmware.string(), "--device", "sim:fast", "--record", recording, "--json"}));
    ASSERT_EQ(recorded.m_exitCode, 0) << recorded.m_err;

    const std::vector<Json> lines = JsonLines(ReadText(recording));
    ASSERT_GT(lines.size(), 5u);
    EXPECT_EQ(lines[0].value("recording", ""), "vantrel-session");
    EXPECT_FALSE(lines[0].value("version", "").empty());
    CFirmwareFile plain;
    ASSERT_TRUE(plain.LoadPlainText(ReadBytes(kPlainExample), "plain"));
    const ImageSummary window = plain.BuildImage();
    char crc[8];
    std::snprintf(crc, sizeof crc, "0x%04X", window.m_crc);
    EXPECT_EQ(lines[0]["firmware"].value("crc", ""), crc);
    EXPECT_EQ(lines[0]["firmware"].value("length", 0u), window.m_length);
    int firstProgram = 0;
    int hostFrames = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const Json& line = lines[i];
        EXPECT_FALSE(line.contains("seed") || line.contains("start_word")) << line;
        if (line.value("event", "") != "frame") {
            continue;
        }
        EXPECT_TRUE(line.contains("t_ms") && line.contains("command") &&
                    line.contains("payload_length"))
            << line;
        if (line.value("dir", "") == "host") {
            ++hostFrames;
            EXPECT_GE(line.value("attempt", 0), 1) << line;
            if (line.value("command", "") == "program") {
                EXPECT_FALSE(line.contains("body")) << "the firmware must not be recorded";
                firstProgram = firstProgram ? firstProgram : hostFrames;
            }
        }
    }
    ASSERT_GT(firstProgram, 0);
    EXPECT_EQ(lines.back().value("event", ""), "result");
    EXPECT_TRUE(lines.back().value("ok", false));

    const CRun replayed =
        Run(with({"upgrade", firmware.string(), "--device", "sim:replay=" + recording, "--json"}));
    EXPECT_EQ(replayed.m_exitCode, 0) << replayed.m_err;
    const std::vector<Json> events = JsonLines(replayed.m_out);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().value("message", ""), kCompleted);
    const std::vector<Json> replay = EventsOf(events, "replay");
    ASSERT_EQ(replay.size(), 1u) << replayed.m_out;
    EXPECT_FALSE(replay[0].value("diverged", true)) << replay[0];
    EXPECT_EQ(replay[0].value("matched", 0), hostFrames) << replay[0];

    // Other firmware: the example without its first data record.
    std::string text = ReadText(kPlainExample);
    const std::size_t second = text.find('\n') + 1;
    text.erase(second, text.find('\n', second) + 1 - second);
    std::ofstream(Path("other-plain.hex"), std::ios::binary) << text;
    const fs::path other = Path("other.hex");
    ASSERT_EQ(
        Run(with({"encrypt", Path("other-plain.hex").string(), "-o", other.string()})).m_exitCode,
        0);
    const CRun diverged =
        Run(with({"upgrade", other.string(), "--device", "sim:replay=" + recording, "--json"}));
    EXPECT_EQ(diverged.m_exitCode, 1) << diverged.m_err;
    const std::vector<Json> divergedEvents = JsonLines(diverged.m_out);
    const std::vector<Json> divergence = EventsOf(divergedEvents, "replay");
    ASSERT_EQ(divergence.size(), 1u) << diverged.m_out;
    EXPECT_TRUE(divergence[0].value("diverged", false));
    EXPECT_EQ(divergence[0].value("request", 0), firstProgram) << divergence[0];
    EXPECT_NE(divergence[0].value("message", "").find("the host sent program"), std::string::npos)
        << divergence[0];
    EXPECT_NE(diverged.m_err.find("left the recording at request " + std::to_string(firstProgram)),
              std::string::npos)
        << diverged.m_err;
}

} // namespace
} // namespace vantrel
