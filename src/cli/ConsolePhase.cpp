#include "cli/ConsolePhase.h"

namespace vantrel {

const char* PhaseLine(EUpgradePhase phase) {
    switch (phase) {
    case EUpgradePhase::Waiting:
        return "Waiting for the device...";
    case EUpgradePhase::Connected:
        return "Connected";
    case EUpgradePhase::Checking:
        return "Checking the firmware on the device...";
    case EUpgradePhase::Erasing:
        return "Erasing...";
    case EUpgradePhase::Programming:
        return "Programming...";
    case EUpgradePhase::Verifying:
        return "Verifying...";
    case EUpgradePhase::Done:
        return "";
    }
    return "";
}

} // namespace vantrel
