#include "app/StartupOptions.h"

#include <QFile>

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

} // namespace vantrel
