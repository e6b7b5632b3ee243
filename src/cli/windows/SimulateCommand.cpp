// `vantrel simulate` where the system has no Unix sockets to serve the simulator on: the
// command is there, so that it is found and explains itself, but it only says so.

#include "cli/SimulateCommand.h"

#include "cli/CliContext.h"

#include <CLI/CLI.hpp>

namespace vantrel {

void AddSimulateCommand(CLI::App& app, CCliContext& context) {
    CLI::App* command = app.add_subcommand(
        "simulate", "Serve a simulated bootloader on a Unix socket (not on this system)");
    command->allow_extras();
    command->callback([&context] {
        context.SetAction([&context] {
            return context.Fail(ECliOutcome::UsageError,
                                "simulate: this system has no Unix sockets to serve the "
                                "simulated device on",
                                "use --device sim[:options] for the simulator inside vantrel");
        });
    });
}

} // namespace vantrel
