#include "dialog/DialogSetup.h"

#include "dialog/LastFirmware.h"
#include "usb/TransportFactory.h"

namespace vantrel {

bool PrepareDialogSetup(const CStartupOptions& options, IClock& clock, CDialogSetup& setup,
                        std::vector<std::string>& notes, std::string& error) {
    CSettingsOrigin origin;
    CSettingsError settingsError;
    if (!LoadSettings(options.m_overrides, ProcessEnvironment, setup.m_settings, origin,
                      settingsError)) {
        error = settingsError.m_message;
        return false;
    }
    notes = origin.m_notes;
    if (!setup.m_trusted.Load(setup.m_settings.m_trustedKeys, error)) {
        return false;
    }
    if (setup.m_trusted.Empty() && setup.m_settings.m_requireSigned) {
        error = "signed firmware is required (require_signed), and no trusted key is configured";
        return false;
    }
    setup.m_lastFirmwareStore = DefaultLastFirmwareStore(ProcessEnvironment);
    setup.m_sound = options.m_sound;
    setup.m_transport =
        CreateTransport(options.m_deviceSpec, clock, error, setup.m_settings.m_cipher.m_startWord);
    return setup.m_transport != nullptr;
}

} // namespace vantrel
