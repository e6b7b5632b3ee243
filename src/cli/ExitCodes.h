#pragma once
// The one place where a failure becomes a process exit code. A new kind of failure gets
// a row in kExitCodeTable, not a number of its own at the call site.

#include "image/LoadError.h"
#include "session/SessionEvents.h"

#include <cstdint>
#include <span>
#include <string>

namespace vantrel {

enum class ECliOutcome : std::uint8_t {
    Success,
    UpgradeFailed, // the device was reached but the upgrade did not complete
    OutputFailed,  // the result could not be written (disk full, no permission, ...)
    UsageError,    // the command line is wrong
    SettingsError, // a setting from the command line, environment or config file is bad
    FileRefused,   // the firmware file is unreadable, empty or fails the check
    NoDevice,      // no bootloader device is present
    NoPermission,  // a device is present but may not be opened
    Interrupted,   // stopped by Ctrl-C or a request to terminate
};

struct CExitCodeEntry {
    ECliOutcome m_outcome;
    int m_code;
    const char* m_meaning; // for --help
};

std::span<const CExitCodeEntry> ExitCodeTable();

int ExitCodeOf(ECliOutcome outcome);
// Every refused firmware file is FileRefused; a cancelled choice, which only an
// interactive chooser can give, is a usage error.
ECliOutcome OutcomeOf(ELoadError cause);
// How an upgrade's end counts: a success, or which kind of failure.
ECliOutcome OutcomeOf(EOutcome kind);
// Maps CLI11's own exit codes (its ExitCodes enum): success stays success (--help,
// --version), every parse error is a usage error.
ECliOutcome OutcomeOfParse(int cli11ExitCode);

// "Exit codes:" and one line per distinct code, for the help footer.
std::string DescribeExitCodes();

} // namespace vantrel
