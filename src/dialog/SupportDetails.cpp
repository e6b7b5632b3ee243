#include "dialog/SupportDetails.h"

#include "platform/Files.h"

namespace vantrel {

CDialogSupport::CDialogSupport(std::string face, const CToolSettings& settings,
                               const CTrustedKeys& trusted) {
    m_head.m_face = std::move(face);
    m_head.m_version = VANTREL_VERSION;
    m_head.m_settings = BundleSettings(settings, nullptr);
    m_head.m_trustedKeys = TrustedKeyIds(trusted);
}

std::unique_ptr<IReportTransport>
CDialogSupport::Wrap(std::unique_ptr<IReportTransport> transport) {
    return transport ? m_log.Wrap(std::move(transport)) : nullptr;
}

void CDialogSupport::OnPhase(EUpgradePhase phase) {
    // An upgrade's first phase: what went before (the connection's queries, the upgrade
    // before) is no part of this run.
    if (!m_runOpen && (phase == EUpgradePhase::Checking || phase == EUpgradePhase::Erasing)) {
        m_runOpen = true;
        m_log.BeginRun();
    }
}

void CDialogSupport::OnOutcome(const COutcomeReport& report) {
    m_runOpen = false;
    m_log.Outcome(report);
}

std::string CDialogSupport::Details(const std::string& boxText) const {
    return boxText + "\n\n" + BundleText();
}

bool CDialogSupport::Save(const std::string& path, std::string& error) const {
    if (!m_head.m_firmware.empty() && IsSameFile(path, m_head.m_firmware)) {
        error = path + ": is the firmware file";
        return false;
    }
    return WriteSupportBundle(path, BundleText(), error);
}

} // namespace vantrel
