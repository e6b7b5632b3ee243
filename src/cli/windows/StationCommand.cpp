// `vantrel station` where the build has no SQLite for its log: the command is there, so
// that it is found and explains itself, but it only says so.

#include "cli/CliContext.h"
#include "cli/Commands.h"

#include <CLI/CLI.hpp>

namespace vantrel {

void AddStationCommand(CLI::App& app, CCliContext& context) {
    CLI::App* command = app.add_subcommand(
        "station", "Upgrade every board that connects, and log each unit (not on this system)");
    command->allow_extras();
    command->callback([&context] {
        context.SetAction([&context] {
            return context.Fail(ECliOutcome::UsageError,
                                "station: this build has no SQLite for the unit log",
                                "run the station on Linux, or use 'vantrel upgrade --all --wait'");
        });
    });
}

} // namespace vantrel
