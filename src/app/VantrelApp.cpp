#include "app/VantrelApp.h"

#include "app/StartupOptions.h"
#include "dialog/DialogSetup.h"
#include "platform/Terminal.h"
#include "qt/Artwork.h"
#include "qt/DialogTemplates.h"
#include "qt/Translation.h"
#include "qt/VantrelDlg.h"

#include <QMessageBox>
#include <cstdio>

namespace vantrel {
namespace {

// A box helps whoever started the program from a menu; from a terminal the message is
// already there, and on a platform without a screen nobody could ever close the box.
bool ShouldShowErrorBox() {
    if (IsTerminal(EStdStream::Err)) {
        return false;
    }
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

CVantrelApp::CVantrelApp(int& argc, char** argv) : m_application(argc, argv) {
    QApplication::setApplicationVersion(QStringLiteral(VANTREL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("vantrel-gui"));
    InstallTranslations(m_application);
}

int CVantrelApp::InitInstance() {
    QApplication::setOrganizationName(QString::fromLatin1(kOrganisationName));
    QApplication::setWindowIcon(AppIcon());

    const CStartupOptions options = ParseStartupOptions(QApplication::arguments());
    switch (options.m_action) {
    case EStartupAction::ShowText:
        std::fputs(options.m_message.c_str(), stdout);
        return kExitSuccess;
    case EStartupAction::Refuse:
        ReportStartupError(options.m_message);
        return kExitStartupError;
    case EStartupAction::Run:
        break;
    }

    CDialogSetup setup;
    std::vector<std::string> notes;
    std::string error;
    if (!PrepareDialogSetup(options, m_clock, setup, notes, error)) {
        ReportStartupError(error);
        return kExitStartupError;
    }
    for (const std::string& note : notes) {
        std::fprintf(stderr, "vantrel-gui: %s\n", note.c_str());
    }

    CVantrelDlg dialog(m_clock, std::move(setup));
    dialog.exec(); // the result does not matter: closing the dialog ends the program
    return kExitSuccess;
}

void CVantrelApp::ReportStartupError(const std::string& message) const {
    std::fprintf(stderr, "vantrel-gui: %s\n", message.c_str());
    if (ShouldShowErrorBox()) {
        QMessageBox::critical(nullptr, Shown(kMainCaption), QString::fromStdString(message));
    }
}

} // namespace vantrel
