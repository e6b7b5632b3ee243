#pragma once
// The upgrade's phases as the CLI names them: in JSON events and in phase lines.

#include "ui/ControllerHost.h"

namespace vantrel {

// "waiting", "connected", "checking", "erasing", "programming", "verifying", "done".
const char* PhaseName(EUpgradePhase phase);
// "Erasing...", ...; empty for Done.
const char* PhaseLine(EUpgradePhase phase);

} // namespace vantrel
