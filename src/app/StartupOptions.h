#pragma once
// The Qt application's view of the shared command line (ui/StartupOptions.h): Qt hands the
// arguments over as a QStringList.

#include "ui/StartupOptions.h"

#include <QStringList>

namespace vantrel {

// `arguments` includes the program name first, as QCoreApplication::arguments() gives it.
CStartupOptions ParseStartupOptions(const QStringList& arguments);

} // namespace vantrel
