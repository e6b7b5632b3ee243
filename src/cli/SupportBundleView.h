#pragma once
// `vantrel upgrade --support-bundle FILE`: the run's view, with the support bundle
// (session/SupportBundle.h) written to FILE as the run ends, whether it upgraded, failed
// or never began. The bundle is written before the inner view's last word, so that under
// --json its event comes before the result, which stays the last line; people are told
// after the result. A bundle that could not be written names FILE on the standard error
// and makes a run that succeeded fail, as --record does.

#include "cli/CliContext.h"
#include "cli/UpgradeViews.h"
#include "session/SupportBundle.h"

#include <memory>
#include <string>

namespace vantrel {

class CSupportBundleView final : public IUpgradeView {
public:
    CSupportBundleView(CCliContext& context, std::unique_ptr<IUpgradeView> inner, std::string path,
                       bool json);

    // What the run feeds: the frames and the device's comings and goings (CSupportLog).
    CSupportLog& Log() { return m_log; }
    // Filled as the run learns it: the settings once resolved, the trusted keys once read.
    CBundleHead& Head() { return m_head; }

    void Added(int device, const std::string& name) override { m_inner->Added(device, name); }
    void Phase(int device, EUpgradePhase phase) override { m_inner->Phase(device, phase); }
    void Progress(int device, const CSessionProgress& progress) override {
        m_inner->Progress(device, progress);
    }
    void Identity(int device, const CDeviceIdentity& identity) override;
    void Check(int device, ECheckVerdict verdict) override { m_inner->Check(device, verdict); }
    void Replay(int device, const CReplayReport& replay) override {
        m_inner->Replay(device, replay);
    }
    void Finished(int device, const COutcomeReport& report) override;
    void Tick() override { m_inner->Tick(); }

    int End() override;
    int EarlyFailure(ECliOutcome outcome, const std::string& message,
                     const std::string& hint) override;
    int EarlyEnd(int exitCode, const std::string& message) override;

private:
    // Once: the first end of the run writes it.
    void Write();
    // The inner view's code, made a failure when the bundle was not written.
    int Settle(int code);

    CCliContext& m_context;
    std::unique_ptr<IUpgradeView> m_inner;
    const std::string m_path;
    const bool m_json;
    CSupportLog m_log;
    CBundleHead m_head;
    bool m_written = false;
    std::string m_error; // why the bundle was not written
};

} // namespace vantrel
