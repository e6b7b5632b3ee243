#pragma once
// What a dialog of vantrel-gui starts with, whatever its toolkit.

#include "dialog/StartupOptions.h"
#include "platform/Clock.h"
#include "settings/Settings.h"
#include "signature/TrustedKeys.h"
#include "usb/ReportTransport.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

struct CDialogSetup {
    CToolSettings m_settings;
    // The keys of the settings' trusted_keys, read: the session refuses a file that none
    // of them signed.
    CTrustedKeys m_trusted;
    // What the device link talks through; null leaves the link without a device.
    std::unique_ptr<IReportTransport> m_transport;
    // Where the last firmware chosen is remembered (dialog/LastFirmware.h); none keeps
    // nothing and offers nothing.
    std::optional<std::string> m_lastFirmwareStore;
    // The system's sound when a board of "every board" fails (--no-sound: none).
    bool m_sound = true;
};

// The settings that the command line, the environment and the config file give, and the
// transport the device spec names, and the trusted keys (none with require_signed is a
// fault). False with a message for the user in `error`; what
// the settings merely note (keys ignored) goes to `notes`. `clock` must outlive the
// transport.
bool PrepareDialogSetup(const CStartupOptions& options, IClock& clock, CDialogSetup& setup,
                        std::vector<std::string>& notes, std::string& error);

} // namespace vantrel
