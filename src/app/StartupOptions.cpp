#include "app/StartupOptions.h"

#include <QFile>
#include <cstdio>

namespace vantrel {

CStartupOptions ParseStartupOptions(const QStringList& arguments) {
    std::vector<std::string> utf8;
    utf8.reserve(std::size_t(arguments.size()));
    for (const QString& argument : arguments) {
        utf8.push_back(argument.toStdString());
    }
    CStartupOptions options = ParseStartupOptions(utf8);
    if (options.m_overrides.m_configPath) {
        // A file name goes to the file system in its own encoding.
        options.m_overrides.m_configPath =
            QFile::encodeName(QString::fromStdString(*options.m_overrides.m_configPath))
                .toStdString();
    }
    return options;
}

std::optional<int> AnswerWithoutDisplay(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    const CStartupOptions options = ParseStartupOptions(arguments);
    if (options.m_action != EStartupAction::ShowText) {
        return std::nullopt;
    }
    std::fputs(options.m_message.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace vantrel
