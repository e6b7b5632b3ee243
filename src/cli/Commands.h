#pragma once
// One registration function per subcommand, each in its own file. A new command adds
// its function here and one line to the list in Cli.cpp.
//
// Pattern: create the subcommand with its options, keep the option values in a shared
// struct, and in the subcommand's callback hand CCliContext::SetAction the work to run
// once parsing has finished; the work returns an exit code through ExitCodes.h.

#include <iosfwd>
#include <string>

namespace CLI {
class App;
} // namespace CLI

namespace vantrel {

class CCliContext;

void AddInfoCommand(CLI::App& app, CCliContext& context);
void AddDecryptCommand(CLI::App& app, CCliContext& context);
void AddEncryptCommand(CLI::App& app, CCliContext& context);
void AddListCommand(CLI::App& app, CCliContext& context);
void AddUpgradeCommand(CLI::App& app, CCliContext& context);
void AddStationCommand(CLI::App& app, CCliContext& context);
void AddWebCommand(CLI::App& app, CCliContext& context);
void AddKeygenCommand(CLI::App& app, CCliContext& context);
void AddSignCommand(CLI::App& app, CCliContext& context);
void AddVerifyCommand(CLI::App& app, CCliContext& context);

} // namespace vantrel
