#include "cli/Cli.h"

#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/SimulateCommand.h"
#include "cli/Version.h"

#include <CLI/CLI.hpp>
#include <ostream>

namespace vantrel {
namespace {

using CommandAdder = void (*)(CLI::App&, CCliContext&);

constexpr CommandAdder kCommands[] = {
    AddInfoCommand, AddDecryptCommand, AddEncryptCommand,
    AddListCommand, AddUpgradeCommand, AddSimulateCommand,
};

void AddSettingsOptions(CLI::App& app, CSettingsOverrides& overrides) {
    // Taken as text and read by the settings library, so that CLI11 never repeats a
    // value in a message and every source accepts the same forms.
    const auto store = [](std::optional<std::string>& target) {
        return [&target](const std::string& value) { target = value; };
    };
    const char* group = "Settings (also VANTREL_SEED, VANTREL_START_WORD, the config file)";
    app.add_option_function<std::string>("--config", store(overrides.m_configPath),
                                         "Read the settings from this TOML file")
        ->type_name("FILE")
        ->group(group);
    app.add_option_function<std::string>("--seed", store(overrides.m_seed),
                                         "Seed of the file key, 0 to 255 (decimal or 0x hex)")
        ->type_name("N")
        ->group(group);
    app.add_option_function<std::string>("--start-word", store(overrides.m_startWord),
                                         "Start word of both keys, 32 bits (decimal or 0x hex)")
        ->type_name("N")
        ->group(group);
}

} // namespace

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const EnvironmentGetter& environment) {
    CCliContext context(out, err, environment);
    CLI::App app("Firmware upgrade tool for the Korvane RX4", "vantrel");
    app.set_version_flag("--version", std::string("vantrel ") + kVantrelVersion);
    app.require_subcommand(1);
    // A path such as /tmp/x is a path, not an option, on Windows too; subcommands inherit.
    app.allow_windows_style_options(false);
    // Lets the settings options follow the subcommand too; subcommands inherit this.
    app.fallthrough();
    app.footer("The settings options (--config, --seed, --start-word) may come before or "
               "after the command.\n\n" +
               DescribeExitCodes());
    AddSettingsOptions(app, context.Overrides());
    for (const CommandAdder add : kCommands) {
        add(app, context);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const ECliOutcome outcome = OutcomeOfParse(e.get_exit_code());
        if (outcome == ECliOutcome::Success) {
            app.exit(e, out, err); // --help, --version
            return ExitCodeOf(outcome);
        }
        return context.Fail(outcome, e.what(), "run 'vantrel --help' or 'vantrel COMMAND --help'");
    }
    if (!context.Action()) {
        return context.Fail(ECliOutcome::UsageError, "no command given", "run 'vantrel --help'");
    }
    return context.Action()();
}

} // namespace vantrel
