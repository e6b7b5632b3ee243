#pragma once
// The command line of vantrel-gui:
//   vantrel-gui [--device SPEC] [--config FILE] [--seed N] [--start-word N]
// The device spec and the settings mean what they mean for the vantrel command.

#include "settings/Settings.h"

#include <QStringList>
#include <string>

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
    CSettingsOverrides m_overrides;
};

// `arguments` includes the program name first, as QCoreApplication::arguments() gives it.
CStartupOptions ParseStartupOptions(const QStringList& arguments);

} // namespace vantrel
