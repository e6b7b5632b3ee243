// The command line both dialogs share: values after a blank or '=', the last repeat
// winning, and refusals that name the culprit.

#include "dialog/StartupOptions.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

struct CAcceptedCase {
    std::vector<std::string> m_arguments; // after the program name
    std::string m_device;
    std::optional<std::string> m_config;
    std::optional<std::string> m_seed;
    std::optional<std::string> m_startWord;
    bool m_sound = true;
};

TEST(StartupOptionsTest, ValuesReachTheSettingsAndTheDevice) {
    const CAcceptedCase cases[] = {
        {{}, "", std::nullopt, std::nullopt, std::nullopt},
        {{"--device", "sim"}, "sim", std::nullopt, std::nullopt, std::nullopt},
        {{"--device=sim:fast", "--seed", "60"}, "sim:fast", std::nullopt, "60", std::nullopt},
        // A Windows path and a non-ASCII one pass through untouched.
        {{"--config", "C:\\Users\\J\u00f6rg\\v.toml", "--start-word=0x0BADF00D"},
         "",
         "C:\\Users\\J\u00f6rg\\v.toml",
         std::nullopt,
         "0x0BADF00D"},
        {{"--seed", "1", "--seed", "2"}, "", std::nullopt, "2", std::nullopt},
        // A value may itself start with a dash or hold '='.
        {{"--device", "-", "--config=a=b"}, "-", "a=b", std::nullopt, std::nullopt},
        {{"--no-sound", "--device", "sim"}, "sim", std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const CAcceptedCase& accepted : cases) {
        std::vector<std::string> arguments{"vantrel-gui"};
        arguments.insert(arguments.end(), accepted.m_arguments.begin(), accepted.m_arguments.end());
        const CStartupOptions options = ParseStartupOptions(arguments);
        SCOPED_TRACE(::testing::PrintToString(accepted.m_arguments));
        EXPECT_EQ(options.m_action, EStartupAction::Run) << options.m_message;
        EXPECT_EQ(options.m_deviceSpec, accepted.m_device);
        EXPECT_EQ(options.m_overrides.m_configPath, accepted.m_config);
        EXPECT_EQ(options.m_overrides.m_seed, accepted.m_seed);
        EXPECT_EQ(options.m_overrides.m_startWord, accepted.m_startWord);
        EXPECT_EQ(options.m_sound, accepted.m_sound);
    }
}

TEST(StartupOptionsTest, HelpVersionAndRefusals) {
    struct CCase {
        std::vector<std::string> m_arguments;
        EStartupAction m_action;
        std::string m_mentions;
    };
    const CCase cases[] = {
        {{"--help"}, EStartupAction::ShowText, "--start-word <N>"},
        {{"--help"}, EStartupAction::ShowText, "--no-sound"},
        // A switch takes no value.
        {{"--no-sound=yes"}, EStartupAction::Refuse, "'--no-sound' takes no value"},
        {{"--device", "sim", "-h"}, EStartupAction::ShowText, "--device <SPEC>"},
        {{"--version"}, EStartupAction::ShowText, "vantrel-gui "},
        // As in vantrel itself.
        {{"-V"}, EStartupAction::ShowText, "vantrel-gui "},
        {{"-v"}, EStartupAction::Refuse, "'v'"},
        {{"--sead", "1"}, EStartupAction::Refuse, "'sead'"},
        {{"--device"}, EStartupAction::Refuse, "Missing value after '--device'"},
        {{"firmware.hex"}, EStartupAction::Refuse, "'firmware.hex'"},
        {{"-x"}, EStartupAction::Refuse, "'x'"},
    };
    for (const CCase& one : cases) {
        std::vector<std::string> arguments{"vantrel-gui"};
        arguments.insert(arguments.end(), one.m_arguments.begin(), one.m_arguments.end());
        const CStartupOptions options = ParseStartupOptions(arguments);
        SCOPED_TRACE(::testing::PrintToString(one.m_arguments));
        EXPECT_EQ(options.m_action, one.m_action);
        EXPECT_NE(options.m_message.find(one.m_mentions), std::string::npos) << options.m_message;
        if (one.m_action == EStartupAction::Refuse) {
            EXPECT_NE(options.m_message.find("--help"), std::string::npos);
        }
    }
}

} // namespace
} // namespace vantrel
