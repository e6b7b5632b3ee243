#pragma once
// What both dialogs' result boxes offer beside OK, whatever the toolkit: "Copy details"
// puts the box's text and the support bundle (session/SupportBundle.h) on the clipboard,
// "Save log…" writes the bundle to a file the user names. The dialog feeds it the
// session's frames and events as they come; the bundle's frames are those of the last
// upgrade, from its first phase on.

#include "controller/ShownText.h"
#include "session/SupportBundle.h"

#include <memory>
#include <string>

namespace vantrel {

// The result box's buttons beside OK, and what a screen reader says of them.
inline constexpr const char* kTextCopyDetails = VANTREL_TEXT("Copy details");
inline constexpr const char* kTextCopyDetailsDescription =
    VANTREL_TEXT("Copy the result and the support log to the clipboard");
inline constexpr const char* kTextSaveLog = VANTREL_TEXT("Save log…");
inline constexpr const char* kTextSaveLogDescription =
    VANTREL_TEXT("Save the support log to a file");

class CDialogSupport {
public:
    // `face` names the dialog in the bundle ("vantrel-gui").
    CDialogSupport(std::string face, const CToolSettings& settings, const CTrustedKeys& trusted);

    // The session's link and its trace, to be handed to the session before it begins; a
    // null transport (a dialog without a device) stays null.
    std::unique_ptr<IReportTransport> Wrap(std::unique_ptr<IReportTransport> transport);
    FrameTrace Trace() { return m_log.Trace(); }

    // The session's events.
    void OnPhase(EUpgradePhase phase);
    void OnIdentity(const CDeviceIdentity& identity) { m_log.Identity(identity); }
    void OnConnection(bool connected) { m_log.Connection(connected); }
    void OnOutcome(const COutcomeReport& report);
    // The firmware chosen last, as the dialog names it.
    void SetFirmware(const std::string& path) { m_head.m_firmware = path; }

    std::string BundleText() const { return m_log.Text(m_head); }
    // For the clipboard: the result box's text as shown, then the bundle.
    std::string Details(const std::string& boxText) const;
    // vantrel-support-YYYYMMDD-HHMMSS.txt, now.
    std::string DefaultFileName() const { return SupportBundleFileName(); }
    // False with a reason that names `path`.
    bool Save(const std::string& path, std::string& error) const;

private:
    CSupportLog m_log;
    CBundleHead m_head;
    bool m_runOpen = false; // an upgrade's phases have begun and its outcome is to come
};

} // namespace vantrel
