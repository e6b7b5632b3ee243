#include "cli/SupportBundleView.h"

#include "cli/ShownText.h"
#include "cli/Version.h"
#include "session/JsonWriter.h"

#include <ostream>

namespace vantrel {

CSupportBundleView::CSupportBundleView(CCliContext& context, std::unique_ptr<IUpgradeView> inner,
                                       std::string path, bool json)
    : m_context(context), m_inner(std::move(inner)), m_path(std::move(path)), m_json(json) {
    m_head.m_face = "vantrel upgrade";
    m_head.m_version = kVantrelVersion;
}

void CSupportBundleView::Identity(int device, const CDeviceIdentity& identity) {
    m_log.Identity(identity);
    m_inner->Identity(device, identity);
}

void CSupportBundleView::Finished(int device, const COutcomeReport& report) {
    m_log.Outcome(report);
    Write();
    m_inner->Finished(device, report);
}

int CSupportBundleView::End() {
    // A run stopped before its outcome has none; the bundle still tells what went by.
    Write();
    return Settle(m_inner->End());
}

int CSupportBundleView::EarlyFailure(ECliOutcome outcome, const std::string& message,
                                     const std::string& hint) {
    m_log.Failure(message, hint);
    Write();
    return Settle(m_inner->EarlyFailure(outcome, message, hint));
}

int CSupportBundleView::EarlyEnd(int exitCode, const std::string& message) {
    m_log.Failure(message, {});
    Write();
    return Settle(m_inner->EarlyEnd(exitCode, message));
}

void CSupportBundleView::Write() {
    if (m_written) {
        return;
    }
    m_written = true;
    WriteSupportBundle(m_path, m_log.Text(m_head), m_error);
    if (m_json) {
        CJsonObject event;
        event.AddString("event", "support_bundle");
        event.AddBool("ok", m_error.empty());
        event.AddString("path", m_path);
        if (!m_error.empty()) {
            event.AddString("message", m_error);
        }
        m_context.Out() << event.Text() << '\n' << std::flush;
    }
}

int CSupportBundleView::Settle(int code) {
    if (!m_error.empty()) {
        const int failed = m_context.Fail(ECliOutcome::OutputFailed, "--support-bundle: " + m_error,
                                          "choose a file in a folder you may write to, on a disk "
                                          "that is not full");
        return code == 0 ? failed : code;
    }
    if (!m_json) {
        // No "vantrel:" in front: that marks what went wrong.
        m_context.Err() << "Support bundle written to " << ShownText(m_path) << '\n';
    }
    return code;
}

} // namespace vantrel
