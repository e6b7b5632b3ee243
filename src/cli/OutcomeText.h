#pragma once
// What the CLI says of a session's outcome: one line for people, a hint, the exit code
// and the names the JSON events use. The one place where a typed outcome becomes text.

#include "cli/ExitCodes.h"
#include "session/SessionEvents.h"

#include <string>

namespace vantrel {

struct COutcomeText {
    std::string m_message; // "Programming failed! (no reply to the erase request within 16 s)"
    std::string m_hint;    // empty when there is nothing to add
    ECliOutcome m_cli = ECliOutcome::UpgradeFailed;
};

struct COutcomeContext {
    std::string m_device;       // the device as shown
    std::string m_firmwarePath; // for a refused file
    bool m_traceOn = false;     // so the hint never suggests an option that is already on
};

COutcomeText DescribeOutcome(const CSessionOutcome& outcome, const COutcomeContext& context);

// The JSON name of the --if-changed verdict (outcomes and steps: UpgradeOutcome.h).
const char* CheckVerdictName(ECheckVerdict verdict);
// Why --if-changed went on to upgrade, in one line; empty for Unchanged.
std::string DescribeCheckVerdict(ECheckVerdict verdict);

// The lines that follow "Programming completed!": the work done and what the CRC covers.
std::string FormatCompletedSummary(const CSessionOutcome& outcome);

} // namespace vantrel
