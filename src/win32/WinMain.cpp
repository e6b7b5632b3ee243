// vantrel-gui.exe, the native dialog: reads the command line and the settings, makes the
// device's transport and runs the main dialog modally; closing it ends the program.

#include "dialog/DialogSetup.h"
#include "dialog/StartupOptions.h"
#include "platform/Clock.h"
#include "platform/Terminal.h"
#include "platform/windows/WideText.h"
#include "win32/VantrelDlg.h"
#include "win32/WinTexts.h"

#include <commctrl.h>
#include <cstdio>
#include <shellapi.h>
#include <string>
#include <vector>
#include <windows.h>

namespace vantrel {
namespace {

// Exit statuses, as the Qt application has them.
constexpr int kExitSuccess = 0;
constexpr int kExitStartupError = 2; // bad command line, settings or device spec

// The boxes before the dialog, in the dialog's caption.
constexpr const char* kTextCaption = VANTREL_TEXT("Korvane RX4 upgrade");

std::vector<std::string> CommandLineArguments() {
    std::vector<std::string> arguments;
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) {
            arguments.push_back(Utf8FromWide(wide[i]));
        }
        LocalFree(wide);
    }
    return arguments;
}

// A program of the windows subsystem has no console of its own: the text goes to the
// stream it was started with, or to the console of whoever started it, or else into a box.
void Show(const CWinTexts& texts, const std::string& text, bool error) {
    FILE* stream = error ? stderr : stdout;
    const HANDLE handle = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    bool hasStream = handle != nullptr && handle != INVALID_HANDLE_VALUE;
    if (!hasStream && AttachConsole(ATTACH_PARENT_PROCESS) != FALSE) {
        stream = _wfreopen(L"CONOUT$", L"w", stream);
        hasStream = stream != nullptr;
    }
    const bool written =
        hasStream && std::fputs(text.c_str(), stream) >= 0 && std::fflush(stream) == 0;
    // A box helps whoever started the program from a menu; on a console the text is
    // already there.
    if (error ? !IsTerminal(EStdStream::Err) : !written) {
        MessageBoxW(nullptr, WideFromUtf8(text).c_str(), texts.Shown(kTextCaption).c_str(),
                    MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
    }
}

void ReportStartupError(const CWinTexts& texts, const std::string& message) {
    Show(texts, "vantrel-gui: " + message + "\n", /*error=*/true);
}

int Run(HINSTANCE module) {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    const std::vector<std::string> languages = UserUiLanguages();
    const CWinTexts texts(module, languages);

    const CStartupOptions options = ParseStartupOptions(CommandLineArguments());
    switch (options.m_action) {
    case EStartupAction::ShowText:
        Show(texts, options.m_message, /*error=*/false);
        return kExitSuccess;
    case EStartupAction::Refuse:
        ReportStartupError(texts, options.m_message);
        return kExitStartupError;
    case EStartupAction::Run:
        break;
    }

    // Outlives the dialog and the transport that use it.
    CSteadyClock clock;
    CDialogSetup setup;
    std::vector<std::string> notes;
    std::string error;
    if (!PrepareDialogSetup(options, clock, setup, notes, error)) {
        ReportStartupError(texts, error);
        return kExitStartupError;
    }
    for (const std::string& note : notes) {
        std::fprintf(stderr, "vantrel-gui: %s\n", note.c_str());
    }

    // The file dialog and the picture decoder want COM on this thread.
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    {
        CVantrelDlg dialog(clock, std::move(setup), module, languages);
        dialog.DoModal(); // the result does not matter: closing the dialog ends the program
    }
    if (com) {
        CoUninitialize();
    }
    return kExitSuccess;
}

} // namespace
} // namespace vantrel

int WINAPI wWinMain(HINSTANCE module, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
    return vantrel::Run(module);
}
