#pragma once
// What a run of many boards tells of them, board by board: each is a number from 0 in
// the order started. The run calls a view from one thread at a time.

#include "session/OutcomeReport.h"
#include "session/SessionEvents.h"

#include <cstdint>
#include <string>

namespace vantrel {

// How a replayed session compared with its recording.
struct CReplayReport {
    bool m_diverged = false;
    std::uint32_t m_matched = 0;
    std::uint32_t m_recorded = 0;
    std::uint32_t m_request = 0; // counted from 1, when diverged
    std::string m_description;
};

class IBoardView {
public:
    virtual ~IBoardView() = default;
    virtual void Added(int device, const std::string& name) = 0;
    virtual void Phase(int device, EUpgradePhase phase) = 0;
    virtual void Progress(int device, const CSessionProgress& progress) = 0;
    virtual void Identity(int device, const CDeviceIdentity& identity) = 0;
    virtual void Check(int /*device*/, ECheckVerdict /*verdict*/) {}
    virtual void Replay(int /*device*/, const CReplayReport& /*replay*/) {}
    // The report's sentence, hint and figures are what the view shows of the outcome.
    virtual void Finished(int device, const COutcomeReport& report) = 0;
    // Called now and then while sessions run, for redraws that follow time.
    virtual void Tick() {}
};

} // namespace vantrel
