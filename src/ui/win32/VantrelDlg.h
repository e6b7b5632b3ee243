#pragma once
// The main dialog on Win32 (template IDD_MAIN): the "Loader" and "Upgrade" buttons, the
// progress bar and the status text over the background picture, with the upgrade
// controller behind them. Esc, the close box and the system menu's Close end the run at
// once, also during an upgrade; destroying the object stops the engine's worker.

#include "engine/LoaderEngine.h"
#include "platform/Clock.h"
#include "ui/DialogSetup.h"
#include "ui/UpgradeController.h"
#include "ui/win32/Background.h"
#include "ui/win32/WinControllerHost.h"
#include "ui/win32/WinDeviceWatcher.h"
#include "ui/win32/WinLoaderSink.h"
#include "ui/windows/DeviceChange.h"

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
    std::unique_ptr<CWinControllerHost> m_host;
    std::unique_ptr<CUpgradeController> m_controller;
    std::unique_ptr<CWinDeviceWatcher> m_watcher;
    CWinBackground m_background;
};

// The About box (template IDD_ABOUT) with the maker's web address in its third control.
void ShowAboutBox(HINSTANCE module, HWND owner, const std::string& webAddress);

} // namespace vantrel
