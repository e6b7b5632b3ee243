// The support bundle as a user hands it over: written from a real session against the
// simulated bootloader, it names every setting but shows no secret, names the trusted
// keys by id alone, tells the devices and the frames by name, and carries none of the
// firmware's bytes, from which beside the enciphered file the key could be worked out.

#include "session/SupportBundle.h"

#include "session/UpgradeSession.h"
#include "sim/SimulatorOptions.h"
#include "support/TestHex.h"
#include "usb/SimTransport.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace vantrel {
namespace {

// Values no part of a bundle has by chance: neither in hex nor in decimal.
constexpr std::uint8_t kSeed = 0xC9;
constexpr std::uint32_t kStartWord = 0x6D2B79F5u;
// Data bytes of the firmware, written as the frames would show them if they were kept.
const test::Bytes kSecretData = {0xA7, 0x3C, 0xE1, 0x58, 0x0F, 0x9B, 0x42, 0xD6,
                                 0x71, 0x2E, 0xB3, 0x64, 0xC5, 0x1A, 0x8D, 0xF0};

class CLoggingObserver final : public ISessionObserver {
public:
    explicit CLoggingObserver(CSupportLog& log) : m_log(log) {}
    void OnPhase(EUpgradePhase /*phase*/) override {}
    void OnProgress(const CSessionProgress& /*progress*/) override {}
    void OnIdentity(const CDeviceIdentity& identity) override { m_log.Identity(identity); }
    void OnConnection(bool connected) override { m_log.Connection(connected); }
    void OnOutcome(const CSessionOutcome& outcome) override {
        COutcomeContext context;
        context.m_device = "sim";
        m_log.Outcome(ReportOutcome(outcome, context));
    }

private:
    CSupportLog& m_log;
};

std::string Spaced(const test::Bytes& bytes) {
    std::string text;
    char pair[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(pair, sizeof pair, i ? " %02X" : "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

std::string Lower(std::string text) {
    for (char& c : text) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Runs of blanks as one: the columns' widths follow the longest name.
std::string Squeezed(const std::string& text) {
    std::string squeezed;
    for (const char c : text) {
        if (c != ' ' || squeezed.empty() || squeezed.back() != ' ') {
            squeezed += c;
        }
    }
    return squeezed;
}

KeyId IdOf(std::uint8_t first) {
    KeyId id{};
    for (std::size_t i = 0; i < id.size(); ++i) {
        id[i] = std::uint8_t(first + i * 17);
    }
    return id;
}

// A whole upgrade of the simulator, its frames and devices in one log, once for all.
class SupportBundleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string text = test::Linear(0x1D00);
        for (int i = 0; i < 30; ++i) {
            text += test::Data(std::uint16_t(i * 16), kSecretData);
        }
        text += test::EndOfFile();
        auto file = std::make_unique<CFirmwareFile>();
        ASSERT_TRUE(file->LoadPlainText(
            {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, "test.hex"));
        CSimulatorOptions options;
        std::string error;
        ASSERT_TRUE(ParseSimulatorOptions("fast", options, error)) << error;
        CSteadyClock clock;
        CSystemWait wait;
        g_log = new CSupportLog;
        CLoggingObserver observer(*g_log);
        CSessionSetup setup;
        setup.m_firmware = DescribeFirmware(std::move(file));
        setup.m_waitMs = 10000;
        CUpgradeSession session(std::move(setup),
                                g_log->Wrap(std::make_unique<CSimTransport>(options, clock)), clock,
                                wait, observer);
        session.SetTrace(g_log->Trace());
        auto done = std::async(std::launch::async, [&session] { return session.Run(); });
        ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        ASSERT_TRUE(done.get().Succeeded());
    }
    static void TearDownTestSuite() {
        delete g_log;
        g_log = nullptr;
    }

    static CBundleHead Head() {
        CToolSettings settings;
        settings.m_cipher = {kSeed, kStartWord};
        settings.m_aboutUrl = "https://rx4.example/help";
        settings.m_trustedKeys = {"/keys/plant.pub"};
        settings.m_publish.m_url = CFileSetting<std::string>{
            "mqtts://plant:hunter3-pw@broker.example:8883/x", "vantrel.toml: line 2: publish.url"};
        settings.m_publish.m_authFile =
            CFileSetting<std::string>{"/etc/vantrel/broker.auth", "line 3: publish.auth_file"};
        CSettingsOrigin origin;
        origin.m_seed = ESettingSource::Environment;
        origin.m_startWord = ESettingSource::CommandLine;
        origin.m_configPath = "/etc/vantrel.toml";
        CBundleHead head;
        head.m_face = "vantrel upgrade";
        head.m_version = "9.8.7";
        head.m_firmware = "test.hex";
        head.m_settings = BundleSettings(settings, &origin);
        CBundleSetting password{"publish password", "hunter2-xyzzy", true, {}};
        head.m_settings.push_back(password);
        head.m_trustedKeys = {IdOf(0x10), IdOf(0x21)};
        return head;
    }

    static CSupportLog* g_log;
};

CSupportLog* SupportBundleTest::g_log = nullptr;

struct CBundleCase {
    const char* m_name;
    std::vector<std::string> m_present;
    std::vector<std::string> m_absent; // in any letter case
};

TEST_F(SupportBundleTest, SaysWhatHappenedWithoutAnySecret) {
    ASSERT_NE(g_log, nullptr);
    const std::string bundle = g_log->Text(Head());
    const std::string data = Spaced(kSecretData);
    const std::vector<CBundleCase> cases = {
        {"the tool and the system",
         {"Tool:      vantrel upgrade 9.8.7\n", "System:    ", "Firmware:  test.hex\n"},
         {}},
        {"the seed: named, with where it came from, never its value",
         {"seed              (set, not shown), from the environment\n"},
         {"0xC9", " 201\n", "=201", "seed              0x", "seed              2"}},
        {"the start word likewise",
         {"start_word        (set, not shown), from the command line\n"},
         {"6D2B79F5", "1831565813", "F5792B6D"}},
        {"the broker: its address and the auth file's name, never a credential",
         {"publish.url       mqtts://(credentials not shown)@broker.example:8883/x\n",
          "publish.auth_file /etc/vantrel/broker.auth\n"},
         {"hunter3", "plant:"}},
        {"another secret a face adds", {"publish password  (set, not shown)\n"}, {"hunter2-xyzzy"}},
        {"settings that are no secret, with their values",
         {"about_url         https://rx4.example/help\n", "trusted_keys      /keys/plant.pub\n",
          "require_signed    false\n", "config file       /etc/vantrel.toml\n"},
         {}},
        {"the trusted keys by id", {"key 0x8776655443322110\n", "key 0x9887766554433221\n"}, {}},
        {"the devices the session saw",
         {"opened sim\n", "bootloader at sim answered its query, version bytes ", "removed sim\n"},
         {}},
        {"the result, as every face says it",
         {"Programming completed!\n", "Outcome:   {\"ok\":true,\"outcome\":\"completed\""},
         {}},
        {"the frames by name, with what they say",
         {"> QUERY   #1", "< QUERY ", "> ERASE   #1", "< VERIFY ", "device crc 0x", "> RUN     #1",
          "> PROGRAM #1", "11 records, 160 data bytes at 0x1D000000..0x1D00009F",
          "(record bytes not kept)"},
         {}},
        {"none of the firmware's bytes, whole or in part",
         {},
         {data, data.substr(0, 11), data.substr(data.size() - 11)}},
    };
    for (const CBundleCase& c : cases) {
        SCOPED_TRACE(c.m_name);
        for (const std::string& wanted : c.m_present) {
            EXPECT_NE(Squeezed(bundle).find(Squeezed(wanted)), std::string::npos) << wanted << "\n"
                                                                                  << bundle;
        }
        for (const std::string& unwanted : c.m_absent) {
            EXPECT_EQ(Lower(bundle).find(Lower(unwanted)), std::string::npos) << unwanted;
        }
    }
}

// What a face cannot choose: every line of a bundle is printable UTF-8, whatever the
// system calls its devices, and a run that never began says why.
TEST(SupportLogTest, KeepsTheFileTextAndTellsAFailureBeforeAnyUpgrade) {
    CSupportLog log;
    log.Identity({std::string("/dev/hid\x1B[2J\xFF") + "\xC3\xA9", {0x01, 0x04}});
    log.Failure("test.hex: line 3: bad checksum\nand another line", "check the file");
    const std::string text = log.Text({});
    EXPECT_NE(text.find("bootloader at /dev/hid\\x1B[2J\\xFF\xC3\xA9 answered"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Result\n------\ntest.hex: line 3: bad checksum\n  and another line\n"
                        "Hint: check the file\n"),
              std::string::npos)
        << text;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte >= 0x20 || c == '\n') << int(byte);
    }
}

// A run of a day keeps its last frames, says how many went, and the next upgrade starts
// the trace afresh.
TEST(SupportLogTest, KeepsTheLastFramesOfTheLastRun) {
    CSupportLog log;
    const std::uint8_t query[] = {0x01, 0x21, 0x10};
    for (std::size_t i = 0; i < kBundleMaxFrames + 5; ++i) {
        log.Frame(ETraceDirection::Sent, query, sizeof query);
    }
    std::string text = log.Text({});
    EXPECT_NE(text.find("(5 earlier frames left out)"), std::string::npos);
    std::size_t frames = 0;
    for (std::size_t at = text.find("> QUERY"); at != std::string::npos;
         at = text.find("> QUERY", at + 1)) {
        ++frames;
    }
    EXPECT_EQ(frames, kBundleMaxFrames);
    // Sent again and again unanswered: the attempts count on.
    EXPECT_NE(text.find("> QUERY   #20005"), std::string::npos);

    // Answered, the same request again is a new one.
    const std::uint8_t reply[] = {0x01, 0x01, 0x04, 0x85, 0x44};
    log.Frame(ETraceDirection::Received, reply, sizeof reply);
    log.Frame(ETraceDirection::Sent, query, sizeof query);
    text = log.Text({});
    EXPECT_NE(text.find("< QUERY         5 bytes  01 01 04 85 44\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("> QUERY   #1    3 bytes  01 21 10\n"))
        << text.substr(text.size() - 200);

    log.BeginRun();
    const std::uint8_t erase[] = {0x02, 0x42, 0x20};
    log.Frame(ETraceDirection::Sent, erase, sizeof erase);
    text = log.Text({});
    EXPECT_EQ(text.find("> QUERY"), std::string::npos);
    EXPECT_EQ(text.find("left out"), std::string::npos);
    EXPECT_NE(text.find("> ERASE   #1    3 bytes  02 42 20"), std::string::npos) << text;
}

TEST(SupportLogTest, NamesItsFileByTheTimeAndSaysWhyItCannotBeWritten) {
    EXPECT_TRUE(std::regex_match(SupportBundleFileName(),
                                 std::regex(R"(vantrel-support-\d{8}-\d{6}\.txt)")));
    const std::string path =
        (std::filesystem::temp_directory_path() / "vantrel-no-such-folder" / "b.txt").string();
    std::string error;
    EXPECT_FALSE(WriteSupportBundle(path, "text", error));
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
}

} // namespace
} // namespace vantrel
