#pragma once
// What every subcommand shares: the output streams, the environment, the global
// settings options and the way failures are reported.

#include "cli/ExitCodes.h"
#include "image/LoadError.h"
#include "settings/Settings.h"

#include <functional>
#include <iosfwd>
#include <span>
#include <string>

namespace vantrel {

class CCliContext {
public:
    CCliContext(std::ostream& out, std::ostream& err, EnvironmentGetter environment);

    std::ostream& Out() { return m_out; }
    std::ostream& Err() { return m_err; }

    // Filled by the global options --config, --seed and --start-word.
    CSettingsOverrides& Overrides() { return m_overrides; }

    // Resolves the settings and prints their warnings. On false the error has been
    // reported and the command should return ExitCodeOf(ECliOutcome::SettingsError).
    bool ResolveSettings(CToolSettings& settings);
    // Where the last resolved settings came from, for hints.
    const CSettingsOrigin& SettingsOrigin() const { return m_origin; }

    // Prints "vantrel: <message>" and, when `hint` is not empty, "hint: <hint>" to the
    // error stream, both as ShownLines; returns the exit code of `outcome`.
    int Fail(ECliOutcome outcome, const std::string& message, const std::string& hint = {});
    // The message of the last Fail, for a caller that reports it once more (--json).
    const std::string& LastMessage() const { return m_lastMessage; }
    // The same for a refused firmware file: "vantrel: PATH: line N: message".
    int FailLoad(const CLoadError& error, const std::string& hint = {});

    // Writes `bytes` to the output stream when `path` is empty or "-", else through a
    // temporary file to `path`, which must be neither `input` nor anything but a regular
    // file. Returns the exit code, having reported any failure.
    int WriteResult(std::span<const std::uint8_t> bytes, const std::string& path,
                    const std::string& input);

    // A subcommand's callback stores its work here; it runs after the whole command
    // line has been parsed. Returns the exit code.
    void SetAction(std::function<int()> action) { m_action = std::move(action); }
    const std::function<int()>& Action() const { return m_action; }

private:
    std::ostream& m_out;
    std::ostream& m_err;
    EnvironmentGetter m_environment;
    CSettingsOverrides m_overrides;
    CSettingsOrigin m_origin;
    std::function<int()> m_action;
    std::string m_lastMessage;
};

// "path: line 12: message", "path: message" when no line applies.
std::string DescribeLoadError(const CLoadError& error);

} // namespace vantrel
