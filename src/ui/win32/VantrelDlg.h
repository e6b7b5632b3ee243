#pragma once
// The main dialog on Win32 (template IDD_MAIN): the "Loader" and "Upgrade" buttons, the
// progress bar and the status text over the background picture, with the upgrade
// controller behind them, and beside them the loaded file and the upgrade's phase. Esc,
// the close box, Alt+F4 and the system menu's Close ask first during an upgrade;
// destroying the object stops the engine's worker.

#include "engine/LoaderEngine.h"
#include "platform/Clock.h"
#include "ui/DialogSetup.h"
#include "ui/UpgradeController.h"
#include "ui/UpgradeDisplay.h"
#include "ui/win32/Background.h"
#include "ui/win32/WinControllerHost.h"
#include "ui/win32/WinDeviceWatcher.h"
#include "ui/win32/WinLoaderSink.h"
#include "ui/windows/DeviceChange.h"

#include <functional>
#include <memory>
#include <windows.h>

namespace vantrel {

class CVantrelDlg {
public:
    // `clock` drives the engine and must outlive the dialog. The templates and pictures
    // come from `module`'s resources.
    CVantrelDlg(IClock& clock, CDialogSetup setup, HINSTANCE module);
    ~CVantrelDlg();
    CVantrelDlg(const CVantrelDlg&) = delete;
    CVantrelDlg& operator=(const CVantrelDlg&) = delete;

    // Runs the dialog modally until it is closed; returns IDOK or IDCANCEL (-1 when the
    // window could not be made).
    INT_PTR DoModal(HWND parent = nullptr);
    // The same dialog without a modal loop of its own, for a caller that runs the messages
    // (the tests); Closed() tells when it has ended.
    HWND Create(HWND parent = nullptr);
    bool Closed() const { return m_closed; }

    // Runs the About box modally over the dialog.
    void ShowAbout();

    // Test seam: stands in for the question asked before closing during an upgrade; it
    // gets the question and answers true for "Yes".
    using CloseQuestionHook = std::function<bool(const std::string&)>;
    void SetCloseQuestionHook(CloseQuestionHook hook) { m_closeQuestionHook = std::move(hook); }

    // For tests.
    HWND Window() const { return m_window; }
    CWinControllerHost& Host() { return *m_host; }
    const CUpgradeController& Controller() const { return *m_controller; }
    const CWinBackground& Background() const { return m_background; }
    HFONT StatusFont() const { return m_statusFont; }

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    BOOL OnInitDialog();
    void OnPaint();
    void OnCommand(int id);
    void OnDestroy();
    void End(int result);
    bool AskToClose();
    void OnLoader();
    void CreateLines();
    void OnEachBoard();
    void SetStatusFont(UINT dpi);
    // The first enabled button takes the focus when nothing enabled has it.
    void FocusFirstEnabled();
    // After every controller call that may have opened or closed the link.
    void WatchTransport();

    HINSTANCE m_module;
    HICON m_hIcon;
    CToolSettings m_settings;
    // Declared before the engine: the engine's worker posts into it until the engine's
    // destructor has stopped that worker.
    CWinLoaderSink m_sink;
    CLoaderEngine m_engine;
    HFONT m_statusFont = nullptr;
    HWND m_window = nullptr;
    bool m_modal = false;
    bool m_closed = false;
    bool m_eachBoardUsed = false; // the check box has been clicked since the start
    std::unique_ptr<CWinControllerHost> m_host;
    std::unique_ptr<CUpgradeController> m_controller;
    std::unique_ptr<CWinDeviceWatcher> m_watcher;
    CWinBackground m_background;
    CUpgradeDisplay m_display;
    CloseQuestionHook m_closeQuestionHook;
};

// The About box (template IDD_ABOUT), centred over `owner`: the product and its version in
// its second control, the maker's web address in its third.
void ShowAboutBox(HINSTANCE module, HWND owner, const std::string& webAddress);

} // namespace vantrel
