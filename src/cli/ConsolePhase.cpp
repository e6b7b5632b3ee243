#include "cli/ConsolePhase.h"

namespace vantrel {

const char* PhaseName(EUpgradePhase phase) {
    switch (phase) {
    case EUpgradePhase::Waiting:
        return "waiting";
    case EUpgradePhase::Connected:
        return "connected";
    case EUpgradePhase::Checking:
        return "checking";
    case EUpgradePhase::Erasing:
        return "erasing";
    case EUpgradePhase::Programming:
        return "programming";
    case EUpgradePhase::Verifying:
        return "verifying";
    case EUpgradePhase::Done:
        return "done";
    }
    return "unknown";
}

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
