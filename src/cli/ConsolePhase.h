#pragma once
// The upgrade's phases as the CLI's phase lines name them (PhaseName, with the controller,
// names them for events).

#include "session/SessionEvents.h"

namespace vantrel {

// "Erasing...", ...; empty for Done.
const char* PhaseLine(EUpgradePhase phase);

} // namespace vantrel
