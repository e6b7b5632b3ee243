#pragma once
// The Qt application's view of the shared command line (ui/StartupOptions.h): Qt hands the
// arguments over as a QStringList.

#include "dialog/StartupOptions.h"

#include <QStringList>
#include <optional>

namespace vantrel {

// `arguments` includes the program name first, as QCoreApplication::arguments() gives it.
CStartupOptions ParseStartupOptions(const QStringList& arguments);

// --help and --version, answered before Qt starts, since they need no display: the exit
// status once the text is out; nullopt for any other command line.
std::optional<int> AnswerWithoutDisplay(int argc, char** argv);

} // namespace vantrel
