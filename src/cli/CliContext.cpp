#include "cli/CliContext.h"

#include "cli/FileIo.h"
#include "cli/ShownText.h"

#include <ostream>

namespace vantrel {

CCliContext::CCliContext(std::ostream& out, std::ostream& err, EnvironmentGetter environment)
    : m_out(out), m_err(err), m_environment(std::move(environment)) {}

bool CCliContext::ResolveSettings(CToolSettings& settings) {
    CSettingsError error;
    if (!LoadSettings(m_overrides, m_environment, settings, m_origin, error)) {
        Fail(ECliOutcome::SettingsError, error.m_message);
        return false;
    }
    for (const std::string& note : m_origin.m_notes) {
        m_err << "vantrel: warning: " << ShownLines(note) << '\n';
    }
    return true;
}

int CCliContext::Fail(ECliOutcome outcome, const std::string& message, const std::string& hint) {
    m_out.flush();
    m_lastMessage = message;
    m_err << "vantrel: " << ShownLines(message) << '\n';
    if (!hint.empty()) {
        m_err << "hint: " << ShownLines(hint) << '\n';
    }
    m_err.flush();
    return ExitCodeOf(outcome);
}

int CCliContext::FailLoad(const CLoadError& error, const std::string& hint) {
    return Fail(OutcomeOf(error.m_cause), DescribeLoadError(error), hint);
}

int CCliContext::WriteResult(std::span<const std::uint8_t> bytes, const std::string& path,
                             const std::string& input) {
    if (path.empty() || path == "-") {
        m_out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        m_out.flush();
        if (!m_out) {
            return Fail(ECliOutcome::OutputFailed, "cannot write to the standard output");
        }
        return ExitCodeOf(ECliOutcome::Success);
    }
    CFileError error;
    if (WriteFileReplacing(path, bytes, input, error)) {
        return ExitCodeOf(ECliOutcome::Success);
    }
    switch (error.m_problem) {
    case EFileProblem::SameFile:
        return Fail(ECliOutcome::UsageError, error.m_message,
                    "write the result to another file; the input is left as it is");
    case EFileProblem::NotRegular:
    case EFileProblem::IsDirectory:
        return Fail(ECliOutcome::OutputFailed, error.m_message,
                    "name a regular file, or - for the standard output");
    default:
        return Fail(ECliOutcome::OutputFailed, error.m_message,
                    "check that the folder exists, that you may write there and that the disk "
                    "is not full");
    }
}

std::string DescribeLoadError(const CLoadError& error) {
    std::string text = error.m_path + ": ";
    if (error.m_line != 0) {
        text += "line " + std::to_string(error.m_line) + ": ";
    }
    return text + error.m_message;
}

} // namespace vantrel
