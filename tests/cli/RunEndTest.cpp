// The end of `vantrel upgrade`, as the process lives it. After a failure with the device
// still there, the engine's worker goes on sending, receiving, tracing and recording
// until its session is destroyed; what it calls must still be there, and its frames
// and the failure message share the standard error. A stop that comes once the result
// is out must not replace the result's exit code with the signal's status.

#include "support/ChildProcess.h"
#include "support/ScratchDirectory.h"
#include "support/TestFiles.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = CChildProcess::Clock;
using Json = nlohmann::json;

// Long enough for a sanitizer build on a loaded machine; a hang is what it catches.
constexpr auto kRunLimit = 60s;
const fs::path kExample = fs::path(VANTREL_SOURCE_DIR) / "examples" / "rx4-demo.hex";

class CRunEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = test::MakeScratchDirectory("vantrel-end-", 8);
        // Neither the programs nor their settings may be those of whoever runs the tests.
        m_env = IsolatedEnvironment(m_dir / "home");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    fs::path Path(const std::string& name) const { return m_dir / name; }

    bool Start(CChildProcess& child, const std::vector<std::string>& args) {
        std::string error;
        if (!child.Start(VANTREL_EXE, args, m_env, Path("run.stdout"), Path("run.stderr"), error)) {
            ADD_FAILURE() << error;
            return false;
        }
        return true;
    }

    // Ended within the limit, with no sanitizer's report; the exit code.
    int Finish(CChildProcess& child) {
        if (!child.WaitUntil(Clock::now() + kRunLimit)) {
            child.Kill();
            ADD_FAILURE() << "vantrel still ran after " << kRunLimit.count() << " s:\n" << Err();
            return -1;
        }
        EXPECT_EQ(Err().find("Sanitizer"), std::string::npos) << Err();
        return child.ExitCode();
    }

    std::string Out() const { return test::ReadText(Path("run.stdout")); }
    std::string Err() const { return test::ReadText(Path("run.stderr")); }

    fs::path m_dir;
    Environment m_env;
};

std::vector<std::string> UpgradeArgs(const std::string& device) {
    return {"upgrade", kExample.string(), "--device", device, "--wait", "0"};
}

// A failure that leaves the device connected and its engine's worker busy.
struct CFailure {
    std::string m_name;
    std::string m_device;
    std::string m_message; // the start of the failure's sentence
};

// What the run writes of its frames.
struct COutputs {
    std::string m_name;
    bool m_trace = false;
    bool m_record = false;
};

void PrintTo(const CFailure& failure, std::ostream* out) {
    *out << failure.m_device;
}
void PrintTo(const COutputs& outputs, std::ostream* out) {
    *out << outputs.m_name;
}

const CFailure kFailures[] = {
    // Answers nothing: the worker sends query after query up to the end.
    {"Silent", "sim:fast,mute=query", "vantrel: sim:fast,mute=query is present but not answering"},
    // Answers every request after its time-out: replies still arrive after the outcome.
    {"Late", "sim:fast,delay=1500", "vantrel: Programming failed! (programming stalled"},
    // Everything answered, the CRC wrong; the device stays in its bootloader.
    {"FailedVerify", "sim:fast,flip_bit", "vantrel: Verification failed!"},
};

const COutputs kOutputs[] = {
    {"Trace", true, false},
    {"Record", false, true},
    {"TraceAndRecord", true, true},
};

class CFailedRunEndTest : public CRunEndTest,
                          public ::testing::WithParamInterface<std::tuple<CFailure, COutputs>> {};

// It ends, with the failure's code and message; the standard error holds whole lines,
// each a frame or a message; the recording is whole and its last line is the result.
TEST_P(CFailedRunEndTest, EndsWithItsFailureAndWholeOutputs) {
    const auto& [failure, outputs] = GetParam();
    std::vector<std::string> args = UpgradeArgs(failure.m_device);
    const fs::path recording = Path("session.jsonl");
    if (outputs.m_trace) {
        args.push_back("--trace");
    }
    if (outputs.m_record) {
        args.insert(args.end(), {"--record", recording.string()});
    }
    CChildProcess child;
    ASSERT_TRUE(Start(child, args));
    EXPECT_EQ(Finish(child), 1) << Err();

    const std::string err = Err();
    EXPECT_NE(err.find(failure.m_message), std::string::npos) << err;
    // x: a frame from the device that answers no request in flight.
    static const std::regex kFrameLine(R"( *\d+\.\d ms  [<>x] [A-Z?]+ +(#\d+ )? ?[0-9A-F ]*)");
    std::istringstream lines(err);
    std::size_t frames = 0;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_match(line, kFrameLine)) {
            ++frames;
        } else {
            EXPECT_TRUE(line.starts_with("vantrel: ") || line.starts_with("hint: "))
                << "a line that is neither a frame nor a message:\n"
                << line;
        }
    }
    EXPECT_EQ(frames > 0, outputs.m_trace) << err;

    if (outputs.m_record) {
        std::istringstream events(test::ReadText(recording));
        Json last;
        std::size_t count = 0;
        for (std::string line; std::getline(events, line); ++count) {
            last = Json::parse(line, nullptr, false);
            ASSERT_FALSE(last.is_discarded()) << "line " << count + 1 << ": " << line;
        }
        EXPECT_GT(count, 2u);
        EXPECT_EQ(last.value("event", ""), "result") << last.dump();
        EXPECT_EQ(last.value("ok", true), false) << last.dump();
        EXPECT_TRUE(("vantrel: " + last.value("message", "")).starts_with(failure.m_message))
            << last.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, CFailedRunEndTest,
                         ::testing::Combine(::testing::ValuesIn(kFailures),
                                            ::testing::ValuesIn(kOutputs)),
                         [](const ::testing::TestParamInfo<std::tuple<CFailure, COutputs>>& row) {
                             return std::get<0>(row.param).m_name + std::get<1>(row.param).m_name;
                         });

// A stop sent the moment the result is out, while the process is on its way to the exit.
struct CLateStop {
    std::string m_name;
    std::string m_device;
    std::vector<std::string> m_extra;
    int m_signal = SIGTERM;
    bool m_onErr = true;  // where the result's last line goes
    std::string m_result; // that line's text
    int m_exitCode = 0;   // the result's
};

void PrintTo(const CLateStop& stop, std::ostream* out) {
    *out << stop.m_name;
}

const CLateStop kLateStops[] = {
    {"FailedVerifySigterm", "sim:fast,flip_bit", {}, SIGTERM, true, "hint: ", 1},
    {"FailedVerifyRecordSigint", "sim:fast,flip_bit", {"--record"}, SIGINT, true, "hint: ", 1},
    {"CompletedSigint", "sim:fast", {}, SIGINT, false, "not covered", 0},
    {"CompletedTraceSigterm", "sim:fast", {"--trace"}, SIGTERM, false, "not covered", 0},
};

class CLateStopTest : public CRunEndTest, public ::testing::WithParamInterface<CLateStop> {};

TEST_P(CLateStopTest, KeepsTheResultsExitCode) {
    const CLateStop& stop = GetParam();
    std::vector<std::string> args = UpgradeArgs(stop.m_device);
    for (const std::string& extra : stop.m_extra) {
        args.push_back(extra);
        if (extra == "--record") {
            args.push_back(Path("session.jsonl").string());
        }
    }
    CChildProcess child;
    ASSERT_TRUE(Start(child, args));
    const auto deadline = Clock::now() + kRunLimit;
    bool sent = false;
    while (!sent && child.Running() && Clock::now() < deadline) {
        const std::string text = stop.m_onErr ? Err() : Out();
        if (text.find(stop.m_result) != std::string::npos) {
            sent = child.Signal(stop.m_signal);
            break;
        }
        if (child.WaitUntil(Clock::now())) {
            break;
        }
        std::this_thread::sleep_for(200us);
    }
    const int code = Finish(child);
    if (!sent) {
        GTEST_SKIP() << "the run had ended before the stop could be sent (exit " << code << ")";
    }
    EXPECT_EQ(code, stop.m_exitCode) << "the stop came after the result, so the result counts\n"
                                     << Err();
}

INSTANTIATE_TEST_SUITE_P(Stops, CLateStopTest, ::testing::ValuesIn(kLateStops),
                         [](const ::testing::TestParamInfo<CLateStop>& row) {
                             return row.param.m_name;
                         });

} // namespace
} // namespace vantrel
