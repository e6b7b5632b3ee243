#pragma once
// The command line of vantrel-gui, the same for every face of the dialog:
//   vantrel-gui [--device SPEC] [--config FILE] [--seed N] [--start-word N] [--no-sound]
// The device spec and the settings mean what they mean for the vantrel command.

#include "settings/Settings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

enum class EStartupAction : std::uint8_t {
    Run,      // open the dialog
    ShowText, // --help or --version: show m_message and end successfully
    Refuse,   // the command line is wrong: show m_message and end with an error
};

struct CStartupOptions {
    EStartupAction m_action = EStartupAction::Run;
    std::string m_message;
    std::string m_deviceSpec; // as given; empty for the default
    bool m_sound = true;      // the system's sound when a board of the line fails
    CSettingsOverrides m_overrides;
};

// `arguments` are UTF-8 and include the program name first. Options take their value as
// the next argument or after '='; the last of a repeated option wins, as with the vantrel
// command.
CStartupOptions ParseStartupOptions(const std::vector<std::string>& arguments);

} // namespace vantrel
