#pragma once
// The application object of vantrel-gui: starts Qt, reads the command line and the
// settings, and runs the main dialog modally; closing the dialog ends the program.

#include "platform/Clock.h"

#include <QApplication>

namespace vantrel {

// Qt's organisation name, where a tool that stored settings would keep them. This one
// stores nothing.
constexpr const char* kOrganisationName = "Local AppWizard-Generated Applications";

// Exit statuses of vantrel-gui.
constexpr int kExitSuccess = 0;
constexpr int kExitStartupError = 2; // bad command line, settings or device spec

class CVantrelApp {
public:
    CVantrelApp(int& argc, char** argv);
    CVantrelApp(const CVantrelApp&) = delete;
    CVantrelApp& operator=(const CVantrelApp&) = delete;

    // Runs the main dialog until it is closed; returns the process's exit status.
    int InitInstance();

private:
    // Tells the user why the program cannot start: on stderr, and in a box when there is
    // no terminal to read it on.
    void ReportStartupError(const std::string& message) const;

    QApplication m_application;
    CSteadyClock m_clock; // outlives the dialog and the transport that use it
};

} // namespace vantrel
