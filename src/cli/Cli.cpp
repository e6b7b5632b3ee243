#include "cli/Cli.h"

#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/SimulateCommand.h"
#include "cli/Suggest.h"
#include "cli/UpgradeViews.h"
#include "cli/Version.h"
#include "platform/Terminal.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string_view>
#include <vector>

namespace vantrel {
namespace {

using CommandAdder = void (*)(CLI::App&, CCliContext&);

constexpr CommandAdder kCommands[] = {
    AddInfoCommand,    AddDecryptCommand, AddEncryptCommand,  AddListCommand,
    AddUpgradeCommand, AddStationCommand, AddSimulateCommand, AddWebCommand,
    AddKeygenCommand,  AddSignCommand,    AddVerifyCommand,
};

// Shown under each command's help, and by help2man in the manual page.
struct CCommandExamples {
    // Must equal a registered command's name: RunCli looks it up with get_subcommand, which throws
    // on an unknown one, and does so outside its try block.
    const char* m_command;
    const char* m_examples;
};

constexpr CCommandExamples kExamples[] = {
    {"info", "  vantrel info firmware.hex\n"
             "  vantrel info --json firmware.hex\n"
             "  vantrel info firmware.hex --config site.toml"},
    {"decrypt", "  vantrel decrypt firmware.hex > plain.hex\n"
                "  vantrel decrypt firmware.hex -o plain.hex"},
    {"encrypt", "  vantrel encrypt plain.hex -o firmware.hex\n"
                "  vantrel encrypt plain.hex -o firmware.hex --seed 0x5A"},
    {"list", "  vantrel list\n"
             "  vantrel list --json\n"
             "  vantrel list --device socket:/tmp/rx4.sock"},
    {"upgrade", "  vantrel upgrade firmware.hex\n"
                "  vantrel upgrade firmware.hex --device hid:PATH --wait 60\n"
                "  vantrel upgrade firmware.hex --device sim:fast --json\n"
                "  vantrel upgrade firmware.hex --trusted-key release.pub"},
    {"keygen", "  vantrel keygen --secret-key release.key --public-key release.pub\n"
               "  minisign -G -s release.key -p release.pub   # the same, with minisign"},
    {"sign", "  vantrel sign firmware.hex --key release.key\n"
             "  vantrel sign firmware.hex --key release.key --password-file pw.txt"},
    {"verify", "  vantrel verify firmware.hex --trusted-key release.pub"},
    {"simulate", "  vantrel simulate --listen /tmp/rx4.sock\n"
                 "  vantrel simulate --listen /tmp/rx4.sock --options fast,drop_out=0.05\n"
                 "  vantrel simulate --listen /tmp/rx4.sock --once --flash-out flash.bin"},
    {"station",
     "  vantrel station firmware.hex\n"
     "  vantrel station firmware.hex --device sim:count=4,fast,return_after=500,new_board\n"
     "  vantrel station report units.db --since 2026-01-01T08:00"},
    {"web", "  vantrel web\n"
            "  vantrel web --port 9000 --no-browser"},
    {"help", "  vantrel help\n"
             "  vantrel help upgrade"},
};

// Help that shows what to type, not how the parser stores it: no type names such as
// TEXT or FLOAT:NONNEGATIVE, no REQUIRED badges, and defaults in words.
class CHelpFormatter final : public CLI::Formatter {
public:
    CHelpFormatter() {
        label("SUBCOMMAND", "COMMAND");
        label("SUBCOMMANDS", "COMMANDS");
        label("Positionals", "Arguments");
        column_width(26);
    }

    // A flag takes no value (type size 0) and a positional is already shown by its name, so both
    // add nothing; --config, with the type name FILE, becomes "--config FILE". An option added
    // without type_name would show CLI11's own word, such as TEXT.
    std::string make_option_opts(const CLI::Option* option) const override {
        if (option->get_type_size() == 0 || option->get_positional()) {
            return {};
        }
        return " " + option->get_type_name();
    }

    std::string make_option_desc(const CLI::Option* option) const override {
        std::string text = option->get_description();
        if (!option->get_default_str().empty()) {
            text += " (default: " + option->get_default_str() + ")";
        }
        return WrapWords(text, DescriptionRoom());
    }

    // Commands wrap like options; continued lines start in the description's column.
    std::string make_subcommand(const CLI::App* command) const override {
        std::stringstream out;
        CLI::detail::format_help(out, command->get_display_name(true),
                                 WrapWords(command->get_description(), DescriptionRoom()),
                                 get_column_width());
        return out.str();
    }

    std::string make_description(const CLI::App* app) const override {
        const std::string text = CLI::Formatter::make_description(app);
        return text.empty() ? text : Reflow(text.substr(0, text.size() - 1)) + "\n";
    }

    std::string make_footer(const CLI::App* app) const override {
        const std::string text = CLI::Formatter::make_footer(app);
        return text.empty() ? text : Reflow(text.substr(0, text.size() - 1)) + "\n";
    }

private:
    // Help is broken between words to the terminal's width (80 columns when it is not
    // one), so that the terminal never breaks a word such as socket:PATH in two.
    static std::size_t Room() {
        const int columns = TerminalColumns(EStdStream::Out);
        return std::size_t(std::max(40, columns > 0 ? columns : 80)) - 1;
    }
    std::size_t DescriptionRoom() const {
        return std::max<std::size_t>(20, Room() - get_column_width());
    }

    // Words of `text` joined by blanks into lines that end before column `room` where the
    // words allow, the first line starting at column `first`, each further one with `hang`
    // blanks and each line continued ending in `lineEnd`.
    static std::string WrapWords(const std::string& text, std::size_t room, std::size_t first = 0,
                                 std::size_t hang = 0, const std::string& lineEnd = "") {
        std::string wrapped;
        std::size_t column = first;
        bool lineEmpty = true;
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t end = std::min(text.find(' ', at), text.size());
            const std::string word = text.substr(at, end - at);
            at = end + 1;
            if (word.empty()) {
                continue;
            }
            if (!lineEmpty && column + 1 + word.size() + lineEnd.size() > room) {
                wrapped += lineEnd + "\n" + std::string(hang, ' ');
                column = hang;
                lineEmpty = true;
            }
            if (!lineEmpty) {
                wrapped += ' ';
                ++column;
            }
            wrapped += word;
            column += word.size();
            lineEmpty = false;
        }
        return wrapped;
    }

    // Paragraphs of prose are filled anew; indented lines (tables, examples) stay lines,
    // a long one continued under its own second column, and an example command with a
    // backslash, so that it can still be pasted.
    static std::string Reflow(const std::string& text) {
        const std::size_t room = Room();
        std::string result;
        std::size_t at = 0;
        while (at <= text.size()) {
            std::size_t end = text.find("\n\n", at);
            if (end == std::string::npos) {
                end = text.size();
            }
            const std::string paragraph = text.substr(at, end - at);
            if (at > 0) {
                result += "\n\n";
            }
            result += ReflowParagraph(paragraph, room);
            at = end + 2;
        }
        return result;
    }

    static std::string ReflowParagraph(const std::string& paragraph, std::size_t room) {
        std::vector<std::string> lines;
        for (std::size_t at = 0; at <= paragraph.size();) {
            const std::size_t end = std::min(paragraph.find('\n', at), paragraph.size());
            lines.push_back(paragraph.substr(at, end - at));
            at = end + 1;
        }
        const bool prose = std::none_of(lines.begin(), lines.end(), [](const std::string& line) {
            return !line.empty() && line[0] == ' ';
        });
        if (prose) {
            std::string joined;
            for (const std::string& line : lines) {
                joined += (joined.empty() ? "" : " ") + line;
            }
            return WrapWords(joined, room);
        }
        std::string result;
        for (const std::string& line : lines) {
            if (!result.empty()) {
                result += '\n';
            }
            const std::size_t indent = line.find_first_not_of(' ');
            if (line.size() <= room || indent == std::string::npos) {
                result += line;
                continue;
            }
            const std::size_t gap = line.find("  ", indent);
            const bool command = line.compare(indent, 8, "vantrel ") == 0;
            // A heading goes on at the margin, an example command a little in; a row keeps
            // its first column as it is and goes on under its second, or a little in from
            // its first where the second is too far right for its words.
            std::size_t second = indent;
            if (indent > 0 && !command && gap != std::string::npos) {
                second = line.find_first_not_of(' ', gap);
            }
            std::size_t hang = indent == 0 ? 0 : indent + 4;
            if (second > indent && second + 20 <= room) {
                hang = second;
            }
            result += line.substr(0, second) +
                      WrapWords(line.substr(second), room, second, hang, command ? " \\" : "");
        }
        return result;
    }
};

void AddSettingsOptions(CLI::App& app, CSettingsOverrides& overrides) {
    // Taken as text and read by the settings library, so that CLI11 never repeats a
    // value in a message and every source accepts the same forms.
    const auto store = [](std::optional<std::string>& target) {
        return [&target](const std::string& value) { target = value; };
    };
    // Short enough for a 60-column terminal; each option names its variable.
    const char* group = "Settings (also from the environment or the config file)";
    app.add_option_function<std::string>("--config", store(overrides.m_configPath),
                                         "Read the settings from this TOML file")
        ->type_name("FILE")
        ->group(group);
    app.add_option_function<std::string>("--seed", store(overrides.m_seed),
                                         "Seed of the file key, 0 to 255 (decimal or 0x hex); "
                                         "VANTREL_SEED")
        ->type_name("N")
        ->group(group);
    app.add_option_function<std::string>("--start-word", store(overrides.m_startWord),
                                         "Start word of both keys, 32 bits (decimal or 0x hex); "
                                         "VANTREL_START_WORD")
        ->type_name("N")
        ->group(group);
}

using CAnyCommand = std::function<bool(const CLI::App*)>;

// Returns null for an unknown name, where get_subcommand would throw. The empty filter makes CLI11
// return the registered commands; the overload without a filter returns just those already parsed,
// which before parsing is none.
const CLI::App* FindCommand(const CLI::App& app, std::string_view name) {
    for (const CLI::App* command : app.get_subcommands(CAnyCommand{})) {
        if (command->get_name() == name) {
            return command;
        }
    }
    return nullptr;
}

void AddHelpCommand(CLI::App& app, CCliContext& context) {
    auto topic = std::make_shared<std::vector<std::string>>();
    CLI::App* command = app.add_subcommand(
        "help", "Show the help of COMMAND (and its own commands), or of vantrel");
    command->add_option("COMMAND", *topic, "The command to explain, as in 'help station report'");
    command->callback([&app, &context, topic] {
        context.SetAction([&app, &context, topic] {
            // App::help would follow the command just parsed, which is this one. The words
            // were checked before parsing, so each names a command of the one before.
            const CLI::App* shown = &app;
            std::string name = "vantrel";
            for (const std::string& word : *topic) {
                shown = FindCommand(*shown, word);
                name += " " + word;
            }
            context.Out() << shown->get_formatter()->make_help(shown, name,
                                                               CLI::AppFormatMode::Normal);
            context.Out().flush();
            return ExitCodeOf(ECliOutcome::Success);
        });
    });
}

std::vector<std::string> CommandNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands(CAnyCommand{})) {
        names.push_back(command->get_name());
    }
    return names;
}

// The command's own options come first, then the tool's; `command` is null when the mistyped
// option stood before any command. CLI11 keeps names without dashes, so they are put back to
// compare with the word as typed.
std::vector<std::string> OptionNames(const CLI::App& app, const CLI::App* command) {
    std::vector<std::string> names;
    for (const CLI::App* owner : {command, &app}) {
        if (owner == nullptr) {
            continue;
        }
        for (const CLI::Option* option : owner->get_options()) {
            for (const std::string& name : option->get_lnames()) {
                names.push_back("--" + name);
            }
            for (const std::string& name : option->get_snames()) {
                names.push_back("-" + name);
            }
        }
    }
    return names;
}

struct CWordProblem {
    std::string m_message;
    std::string m_hint;
};

// An empty string from ClosestMatch counts as no suggestion, and the fallback hint is then used as
// it is.
std::string DidYouMean(const std::string& word, const std::vector<std::string>& known,
                       const std::string& otherwise) {
    const std::string match = ClosestMatch(word, known);
    return match.empty() ? otherwise : "did you mean '" + match + "'?";
}

// What the command line names, looked at before the parser so that a mistyped command or
// option is called what it is, with the closest known one.
struct CCommandLine {
    std::string m_command; // empty when none is named
    bool m_json = false;
    std::optional<CWordProblem> m_problem;
};

CCommandLine ReadCommandLine(const CLI::App& app, int argc, const char* const* argv) {
    CCommandLine line;
    const CLI::App* command = nullptr;
    const CLI::App* topic = &app; // what "help" explains so far
    std::string topicPath;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") {
            break;
        }
        if (word.size() > 1 && word[0] == '-') {
            const std::string name = word.substr(0, word.find('='));
            const CLI::Option* option =
                command ? command->get_option_no_throw(name) : app.get_option_no_throw(name);
            if (option == nullptr && command != nullptr) {
                option = app.get_option_no_throw(name); // settings may follow the command
            }
            if (option == nullptr) {
                const std::string where = command ? "vantrel " + command->get_name() : "vantrel";
                line.m_problem =
                    CWordProblem{"unknown option '" + name + "'",
                                 DidYouMean(name, OptionNames(app, command),
                                            "run '" + where + " --help' for the options")};
                return line;
            }
            line.m_json = line.m_json || name == "--json";
            if (option->get_type_size() != 0 && name == word) {
                ++i; // its value
            }
            continue;
        }
        if (command == nullptr) {
            command = FindCommand(app, word);
            if (command == nullptr) {
                line.m_problem = CWordProblem{
                    "unknown command '" + word + "'",
                    DidYouMean(word, CommandNames(app), "run 'vantrel help' for the commands")};
                return line;
            }
            line.m_command = word;
        } else if (line.m_command == "help") {
            // "help A B": each word a command of the one before.
            const CLI::App* sub = FindCommand(*topic, word);
            if (sub == nullptr) {
                const std::string help =
                    topicPath.empty() ? "vantrel help" : "vantrel help " + topicPath;
                const std::vector<std::string> known = CommandNames(*topic);
                line.m_problem =
                    known.empty()
                        ? CWordProblem{"'vantrel " + topicPath + "' has no commands of its own",
                                       "run '" + help + "'"}
                        : CWordProblem{
                              "unknown command '" + word + "'" +
                                  (topicPath.empty() ? "" : " of 'vantrel " + topicPath + "'"),
                              DidYouMean(word, known, "run '" + help + "' for the commands")};
                return line;
            }
            topic = sub;
            topicPath += (topicPath.empty() ? "" : " ") + word;
        } else if (const CLI::App* sub = FindCommand(*command, word)) {
            command = sub; // its options are its own, as in "station report"
        }
    }
    return line;
}

} // namespace

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const EnvironmentGetter& environment) {
    const std::string version = std::string("vantrel ") + kVantrelVersion;
    // A line that asks for the version alone is answered before the commands and their
    // options are built: that is most of what such a short run would cost. With anything
    // else on the line the parser answers, in the same words.
    if (argc == 2 &&
        (std::string_view(argv[1]) == "--version" || std::string_view(argv[1]) == "-V")) {
        out << version << std::endl;
        return ExitCodeOf(ECliOutcome::Success);
    }
    CCliContext context(out, err, environment);
    CLI::App app("Firmware upgrade tool for the Korvane RX4", "vantrel");
    app.formatter(std::make_shared<CHelpFormatter>());
    app.set_version_flag("-V,--version", version, "Show the version and exit");
    app.set_help_flag("-h,--help", "Show this help and exit");
    app.require_subcommand(1);
    // A path such as /tmp/x is a path, not an option, on Windows too; subcommands inherit.
    app.allow_windows_style_options(false);
    // Lets the settings options follow the subcommand too; subcommands inherit this.
    app.fallthrough();
    AddSettingsOptions(app, context.Overrides());
    for (const CommandAdder add : kCommands) {
        add(app, context);
    }
    AddHelpCommand(app, context);
    for (CLI::App* command : app.get_subcommands(std::function<bool(CLI::App*)>{})) {
        command->group("Commands");
    }
    for (const CCommandExamples& entry : kExamples) {
        CLI::App* command = app.get_subcommand(entry.m_command);
        const std::string before = command->get_footer();
        command->footer((before.empty() ? "" : before + "\n\n") + "Examples:\n" + entry.m_examples);
    }
    // Set after the commands, which would otherwise inherit it: the table is the whole
    // tool's, and shown once.
    app.footer("Examples:\n"
               "  vantrel upgrade firmware.hex\n"
               "  vantrel info firmware.hex\n"
               "  vantrel help upgrade\n\n"
               "The settings options (--config, --seed, --start-word) may come before or "
               "after the command.\n\n" +
               DescribeExitCodes());

    const CCommandLine line = ReadCommandLine(app, argc, argv);
    const auto fail = [&](ECliOutcome outcome, const std::string& message,
                          const std::string& hint) {
        if (line.m_command == "upgrade" && line.m_json) {
            WriteUpgradeResultEvent(out, false, message, ExitCodeOf(outcome));
        }
        return context.Fail(outcome, message, hint);
    };
    if (line.m_problem) {
        return fail(ECliOutcome::UsageError, line.m_problem->m_message, line.m_problem->m_hint);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const ECliOutcome outcome = OutcomeOfParse(e.get_exit_code());
        if (outcome == ECliOutcome::Success) {
            app.exit(e, out, err); // --help, --version
            return ExitCodeOf(outcome);
        }
        if (line.m_command.empty()) {
            return fail(outcome, "no command given", "run 'vantrel help' for the commands");
        }
        return fail(outcome, e.what(), "run 'vantrel help " + line.m_command + "'");
    }
    if (!context.Action()) {
        return fail(ECliOutcome::UsageError, "no command given",
                    "run 'vantrel help' for the commands");
    }
    return context.Action()();
}

} // namespace vantrel
