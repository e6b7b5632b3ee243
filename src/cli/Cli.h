#pragma once
// The vantrel command line as a function, so that main stays thin and tests can run it
// in-process with their own streams and environment.

#include "settings/Settings.h"

#include <iosfwd>

namespace vantrel {

// Parses the arguments, runs the chosen subcommand and returns the process exit code.
// Normal output goes to `out`, messages and errors to `err`.
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const EnvironmentGetter& environment);

} // namespace vantrel
