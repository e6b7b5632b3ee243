#include "cli/ExitCodes.h"

#include <array>

namespace vantrel {
namespace {

constexpr std::array kExitCodeTable = {
    CExitCodeEntry{ECliOutcome::Success, 0, "success"},
    CExitCodeEntry{ECliOutcome::UpgradeFailed, 1, "the operation failed"},
    // Writing the result is the last step of an offline command, as the upgrade is of
    // the online one: both mean the input was fine and the work still failed.
    CExitCodeEntry{ECliOutcome::OutputFailed, 1, "the operation failed"},
    CExitCodeEntry{ECliOutcome::UsageError, 2, "usage or settings error"},
    CExitCodeEntry{ECliOutcome::SettingsError, 2, "usage or settings error"},
    CExitCodeEntry{ECliOutcome::FileRefused, 3, "firmware file refused"},
    CExitCodeEntry{ECliOutcome::NoDevice, 4, "no device found"},
    CExitCodeEntry{ECliOutcome::NoPermission, 5, "device present but no permission"},
    // As shells report a process ended by SIGINT.
    CExitCodeEntry{ECliOutcome::Interrupted, 130, "interrupted"},
};

} // namespace

std::span<const CExitCodeEntry> ExitCodeTable() {
    return kExitCodeTable;
}

int ExitCodeOf(ECliOutcome outcome) {
    for (const CExitCodeEntry& entry : kExitCodeTable) {
        if (entry.m_outcome == outcome) {
            return entry.m_code;
        }
    }
    return 1;
}

ECliOutcome OutcomeOf(ELoadError cause) {
    switch (cause) {
    case ELoadError::None:
        return ECliOutcome::Success;
    default:
        return ECliOutcome::FileRefused;
    }
}

ECliOutcome OutcomeOf(EOutcome kind) {
    switch (kind) {
    case EOutcome::Completed:
    case EOutcome::AlreadyUpToDate:
        return ECliOutcome::Success;
    case EOutcome::NotAccessible:
        return ECliOutcome::NoPermission;
    case EOutcome::NoDevice:
        return ECliOutcome::NoDevice;
    case EOutcome::RefusedFile:
        return ECliOutcome::FileRefused;
    case EOutcome::Interrupted:
        return ECliOutcome::Interrupted;
    default:
        return ECliOutcome::UpgradeFailed;
    }
}

ECliOutcome OutcomeOfParse(int cli11ExitCode) {
    return cli11ExitCode == 0 ? ECliOutcome::Success : ECliOutcome::UsageError;
}

std::string DescribeExitCodes() {
    std::string text = "Exit codes:";
    int last = -1;
    for (const CExitCodeEntry& entry : kExitCodeTable) {
        if (entry.m_code != last) {
            text += "\n  " + std::to_string(entry.m_code) + "  " + entry.m_meaning;
            last = entry.m_code;
        }
    }
    return text;
}

} // namespace vantrel
