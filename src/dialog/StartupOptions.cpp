#include "dialog/StartupOptions.h"

#include <optional>

namespace vantrel {
namespace {

constexpr const char* kProgramName = "vantrel-gui";
constexpr const char* kTryHelp = "\nTry 'vantrel-gui --help' for the accepted options.";

struct COptionText {
    const char* m_name;    // without the dashes
    const char* m_value;   // shown in the help; empty for a switch
    const char* m_summary; // one line of help
};

constexpr COptionText kValueOptions[] = {
    {"device", "SPEC",
     "The device to talk to: hid (default), hid:PATH, socket:PATH, sim or sim:OPTIONS."},
    {"config", "FILE", "Read the settings from FILE instead of the default config file."},
    {"seed", "N", "The seed the firmware files were enciphered with (0 to 255)."},
    {"start-word", "N", "The cipher start word of the files and the device (32 bits)."},
};

std::string HelpText() {
    std::string text = std::string("Usage: ") + kProgramName +
                       " [options]\nUpgrades the firmware of a Korvane RX4 through its USB "
                       "bootloader.\n\nOptions:\n";
    auto line = [&text](const std::string& left, const char* summary) {
        constexpr std::size_t kColumn = 26;
        text += "  " + left;
        text += left.size() + 2 < kColumn ? std::string(kColumn - 2 - left.size(), ' ') : " ";
        text += summary;
        text += '\n';
    };
    line("-?, -h, --help", "Displays help on commandline options.");
    line("-V, --version", "Displays version information.");
    for (const COptionText& option : kValueOptions) {
        line(std::string("--") + option.m_name + " <" + option.m_value + ">", option.m_summary);
    }
    line("--no-sound",
         "No sound when a board fails while every board is upgraded (the failure stays shown "
         "all the same).");
    return text;
}

CStartupOptions Refused(const std::string& why) {
    CStartupOptions options;
    options.m_action = EStartupAction::Refuse;
    options.m_message = why + kTryHelp;
    return options;
}

} // namespace

CStartupOptions ParseStartupOptions(const std::vector<std::string>& arguments) {
    bool help = false;
    bool version = false;
    bool sound = true;
    std::optional<std::string> values[std::size(kValueOptions)];
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-h" || argument == "-?" || argument == "--help") {
            help = true;
            continue;
        }
        if (argument == "-V" || argument == "--version") {
            version = true;
            continue;
        }
        if (argument == "--no-sound") {
            sound = false;
            continue;
        }
        if (!argument.starts_with("--")) {
            if (argument.starts_with("-") && argument.size() > 1) {
                return Refused("Unknown option '" + argument.substr(1) + "'.");
            }
            return Refused("unexpected argument '" + argument + "'");
        }
        const std::size_t equals = argument.find('=');
        const std::string name =
            argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        std::size_t index = 0;
        while (index < std::size(kValueOptions) && name != kValueOptions[index].m_name) {
            ++index;
        }
        if (name == "no-sound") {
            return Refused("The option '--no-sound' takes no value.");
        }
        if (index == std::size(kValueOptions)) {
            return Refused("Unknown option '" + name + "'.");
        }
        if (equals != std::string::npos) {
            values[index] = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            values[index] = arguments[++i];
        } else {
            return Refused("Missing value after '" + argument + "'.");
        }
    }

    CStartupOptions options;
    if (help) {
        options.m_action = EStartupAction::ShowText;
        options.m_message = HelpText();
        return options;
    }
    if (version) {
        options.m_action = EStartupAction::ShowText;
        options.m_message = std::string(kProgramName) + " " VANTREL_VERSION "\n";
        return options;
    }
    options.m_deviceSpec = values[0].value_or(std::string());
    options.m_sound = sound;
    options.m_overrides.m_configPath = values[1];
    options.m_overrides.m_seed = values[2];
    options.m_overrides.m_startWord = values[3];
    return options;
}

} // namespace vantrel
