#include "cli/SimulateCommand.h"

#include "cli/CliContext.h"
#include "cli/ExitCodes.h"

#include <CLI/CLI.hpp>

namespace vantrel {

// The simulator server listens on a Unix socket, which this Windows build does not have.
// The command stays listed so that scripts get a clear answer instead of "unknown command".
void AddSimulateCommand(CLI::App& app, CCliContext& context) {
    CLI::App* command = app.add_subcommand(
        "simulate", "Serve a simulated bootloader on a Unix socket (not available on Windows)");
    command->allow_extras();
    command->footer("On Windows, use the in-process simulator instead: "
                    "vantrel upgrade --device sim FILE");
    command->callback([&context] {
        context.SetAction([&context] {
            return context.Fail(
                ECliOutcome::UsageError,
                "simulate: a simulator on a Unix socket is not available on Windows",
                "use the in-process simulator: vantrel upgrade --device sim FILE");
        });
    });
}

} // namespace vantrel
