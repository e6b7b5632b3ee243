#include "ui/win32/VantrelDlg.h"

#include "platform/windows/WideText.h"
#include "vantrel-gui-ids.h"

#include <commctrl.h>
#include <utility>

namespace vantrel {

// The resource script speaks in #defines; they must be the program's own ids.
static_assert(RC_IDC_LOADER == IDC_LOADER && RC_IDC_PROGRESS == IDC_PROGRESS &&
              RC_IDC_UPGRADE == IDC_UPGRADE && RC_IDC_STATUS == IDC_STATUS);
static_assert(WM_LOADER_REPLY == WM_USER + 1 && WM_LOADER_FAILED == WM_USER + 2);
static_assert(kDeviceEventPollTimer != TIMER_PROGRESS && kDeviceEventPollTimer != TIMER_CONNECT &&
              kDeviceEventPollTimer != TIMER_WATCHDOG);

namespace {

// The status text's font: Arial, extra bold, a cell of 16 logical units at 96 DPI.
HFONT MakeStatusFont(UINT dpi) {
    return CreateFontW(MulDiv(16, int(dpi), 96), 0, 0, 0, 800, FALSE, FALSE, FALSE, ANSI_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, L"Arial");
}

// The window's DPI where the system tells it per window, the screen's otherwise.
UINT WindowDpi(HWND window) {
    using GetDpiForWindowProc = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow =
        reinterpret_cast<GetDpiForWindowProc>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow != nullptr) {
        if (const UINT dpi = getDpiForWindow(window); dpi != 0) {
            return dpi;
        }
    }
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? UINT(dpi) : 96;
}

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

// Beside the template's controls, under the bar, in dialog units: the file, then the phase.
constexpr RECT kFileLineUnits{0, 262, 340, 11};
constexpr RECT kPhaseLineUnits{0, 276, 340, 11};
// Under them: "Upgrade every board that connects", and the count of its units, which runs
// on under the picture's version text.
constexpr RECT kEachBoardUnits{0, 290, 160, 11};
constexpr RECT kUnitsLineUnits{162, 290, 338, 11};

} // namespace

CVantrelDlg::CVantrelDlg(IClock& clock, CDialogSetup setup, HINSTANCE module)
    : m_module(module), m_hIcon(LoadIconW(module, MAKEINTRESOURCEW(RC_IDI_APP))),
      m_settings(std::move(setup.m_settings)), m_engine(clock), m_display(clock) {
    m_engine.Link().SetTransport(std::move(setup.m_transport));
    m_background.Load(module, RC_IDB_BACKGROUND);
}

// The window is gone by now (its timers, the watcher and the sink's target with it); the
// members go in reverse order: the controller first, then the engine, whose destructor
// stops the worker, and only then the sink that worker posted into.
CVantrelDlg::~CVantrelDlg() {
    if (m_window != nullptr) {
        DestroyWindow(m_window);
    }
    m_controller.reset();
    m_host.reset();
    if (m_statusFont != nullptr) {
        DeleteObject(m_statusFont);
    }
}

INT_PTR CVantrelDlg::DoModal(HWND parent) {
    m_modal = true;
    return DialogBoxParamW(m_module, MAKEINTRESOURCEW(RC_IDD_MAIN), parent, DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

HWND CVantrelDlg::Create(HWND parent) {
    m_modal = false;
    return CreateDialogParamW(m_module, MAKEINTRESOURCEW(RC_IDD_MAIN), parent, DialogProc,
                              reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CVantrelDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* dialog = reinterpret_cast<CVantrelDlg*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        dialog->m_window = window;
        return dialog->OnInitDialog();
    }
    auto* dialog = reinterpret_cast<CVantrelDlg*>(GetWindowLongPtrW(window, DWLP_USER));
    return dialog != nullptr ? dialog->OnMessage(message, wParam, lParam) : FALSE;
}

INT_PTR CVantrelDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SYSCOMMAND:
        // The system keeps the low four bits of a command for itself.
        if ((wParam & 0xFFF0) == WPARAM(IDM_ABOUT)) {
            ShowAbout();
            return TRUE;
        }
        return FALSE;
    case WM_PAINT:
        OnPaint();
        return TRUE;
    case WM_QUERYDRAGICON:
        SetWindowLongPtrW(m_window, DWLP_MSGRESULT, reinterpret_cast<LONG_PTR>(m_hIcon));
        return TRUE;
    case WM_COMMAND:
        OnCommand(LOWORD(wParam));
        return TRUE;
    case WM_TIMER:
        if (wParam == kDeviceEventPollTimer) {
            m_watcher->Deliver();
        } else {
            m_controller->OnTimer(int(wParam));
        }
        WatchTransport();
        return TRUE;
    case WM_LOADER_REPLY:
    case WM_LOADER_FAILED:
        if (std::optional<CLoaderNotification> notification = m_sink.Take()) {
            m_controller->OnNotification(*notification);
            FocusFirstEnabled();
            WatchTransport();
        }
        SetWindowLongPtrW(m_window, DWLP_MSGRESULT, 1);
        return TRUE;
    case WM_DEVICE_EVENTS:
        m_watcher->Deliver();
        WatchTransport();
        return TRUE;
    case WM_DEVICECHANGE: {
        const std::optional<CDeviceEvent> event = TranslateDeviceChange(wParam, lParam);
        m_controller->OnDeviceChange(std::uint32_t(wParam), event ? &*event : nullptr);
        WatchTransport();
        SetWindowLongPtrW(m_window, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_HELP:
        ShowAbout();
        return TRUE;
    case WM_DPICHANGED: {
        SetStatusFont(HIWORD(wParam));
        const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(m_window, nullptr, suggested.left, suggested.top,
                     suggested.right - suggested.left, suggested.bottom - suggested.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return TRUE;
    }
    case WM_DESTROY:
        OnDestroy();
        return FALSE;
    default:
        return FALSE;
    }
}

BOOL CVantrelDlg::OnInitDialog() {
    CreateLines();
    m_host = std::make_unique<CWinControllerHost>(m_window, m_display);
    m_controller =
        std::make_unique<CUpgradeController>(*m_host, m_engine, m_sink, m_settings.m_cipher);
    m_sink.Attach(m_window);
    // The transport's own notices are the one source of arrivals and removals: a window
    // registration for HID interfaces as well would deliver each removal twice.
    m_watcher = std::make_unique<CWinDeviceWatcher>(m_window, [this](const CDeviceEvent& event) {
        m_controller->OnDeviceChange(event.m_event, &event);
    });

    if (HMENU menu = GetSystemMenu(m_window, FALSE)) {
        wchar_t text[128] = {};
        if (LoadStringW(m_module, RC_IDS_ABOUT_MENU, text, int(std::size(text))) > 0) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(menu, MF_STRING, IDM_ABOUT, text);
        }
    }

    SendMessageW(m_window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(m_window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    SetStatusFont(WindowDpi(m_window));

    m_controller->ResetController();
    m_host->RefreshDisplay();
    WatchTransport();
    return TRUE;
}

void CVantrelDlg::SetStatusFont(UINT dpi) {
    const HFONT old = m_statusFont;
    m_statusFont = MakeStatusFont(dpi);
    SendDlgItemMessageW(m_window, IDC_STATUS, WM_SETFONT, reinterpret_cast<WPARAM>(m_statusFont),
                        TRUE);
    if (old != nullptr) {
        DeleteObject(old);
    }
}

void CVantrelDlg::CreateLines() {
    const auto font = WPARAM(SendMessageW(m_window, WM_GETFONT, 0, 0));
    for (const auto& [id, units] :
         {std::pair{IDC_FILE_LINE, kFileLineUnits}, std::pair{IDC_PHASE_LINE, kPhaseLineUnits}}) {
        RECT placed{units.left, units.top, units.left + units.right, units.top + units.bottom};
        MapDialogRect(m_window, &placed);
        const HWND line = CreateWindowExW(
            0, L"STATIC", L"", WS_CHILD | SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE, placed.left,
            placed.top, placed.right - placed.left, placed.bottom - placed.top, m_window,
            reinterpret_cast<HMENU>(INT_PTR(id)), m_module, nullptr);
        SendMessageW(line, WM_SETFONT, font, FALSE);
        if (id == IDC_PHASE_LINE) {
            ShowWindow(line, SW_SHOWNA);
        }
    }
    RECT placed{kEachBoardUnits.left, kEachBoardUnits.top,
                kEachBoardUnits.left + kEachBoardUnits.right,
                kEachBoardUnits.top + kEachBoardUnits.bottom};
    MapDialogRect(m_window, &placed);
    // Last in the tab order, after the template's buttons.
    const HWND box = CreateWindowExW(
        0, L"BUTTON", WideFromUtf8(kTextUpgradeEachBoard).c_str(),
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, placed.left, placed.top,
        placed.right - placed.left, placed.bottom - placed.top, m_window,
        reinterpret_cast<HMENU>(INT_PTR(IDC_EACH_BOARD)), m_module, nullptr);
    SendMessageW(box, WM_SETFONT, font, FALSE);
    placed = RECT{kUnitsLineUnits.left, kUnitsLineUnits.top,
                  kUnitsLineUnits.left + kUnitsLineUnits.right,
                  kUnitsLineUnits.top + kUnitsLineUnits.bottom};
    MapDialogRect(m_window, &placed);
    const HWND units = CreateWindowExW(
        0, L"STATIC", L"", WS_CHILD | SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE, placed.left,
        placed.top, placed.right - placed.left, placed.bottom - placed.top, m_window,
        reinterpret_cast<HMENU>(INT_PTR(IDC_UNITS_LINE)), m_module, nullptr);
    SendMessageW(units, WM_SETFONT, font, FALSE);
}

void CVantrelDlg::OnEachBoard() {
    m_eachBoardUsed = true;
    const bool on = IsDlgButtonChecked(m_window, IDC_EACH_BOARD) == BST_CHECKED;
    if (on) {
        // Each turn on counts afresh; the counts stay in view when it is turned off.
        SetDlgItemTextW(m_window, IDC_UNITS_LINE,
                        WideFromUtf8(DescribeUnits(0, 0, std::string())).c_str());
        ShowWindow(GetDlgItem(m_window, IDC_UNITS_LINE), SW_SHOWNA);
    }
    m_controller->SetUpgradeEachBoard(on);
    WatchTransport();
}

void CVantrelDlg::FocusFirstEnabled() {
    // With both buttons off, the dialog manager leaves the focus on whatever it found.
    const HWND focus = GetFocus();
    const int focusId = focus != nullptr && IsChild(m_window, focus) ? GetDlgCtrlID(focus) : 0;
    // The check box has the focus at start only because both buttons are off.
    const bool kept = focusId == IDC_LOADER || focusId == IDC_UPGRADE ||
                      (focusId == IDC_EACH_BOARD && m_eachBoardUsed);
    if (kept && IsWindowEnabled(focus)) {
        return;
    }
    for (const int id : {IDC_UPGRADE, IDC_LOADER}) {
        const HWND button = GetDlgItem(m_window, id);
        if (IsWindowEnabled(button)) {
            SendMessageW(m_window, WM_NEXTDLGCTL, WPARAM(button), TRUE);
            return;
        }
    }
}

void CVantrelDlg::OnLoader() {
    m_controller->OnBnClickedLoader();
    if (m_engine.File().LastError().m_cause == ELoadError::None) {
        m_host->ShowLoadedFile(DescribeLoadedFile(m_engine.File(), m_engine.BuildImageSummary()));
        // Enter now starts the upgrade rather than choosing again.
        const HWND upgrade = GetDlgItem(m_window, IDC_UPGRADE);
        if (IsWindowEnabled(upgrade)) {
            SendMessageW(m_window, DM_SETDEFID, IDC_UPGRADE, 0);
            SendMessageW(m_window, WM_NEXTDLGCTL, WPARAM(upgrade), TRUE);
        }
    }
    m_host->EndLoad();
}

bool CVantrelDlg::AskToClose() {
    if (m_closeQuestionHook) {
        return m_closeQuestionHook(kTextCloseDuringUpgrade);
    }
    wchar_t caption[128] = {};
    GetWindowTextW(m_window, caption, int(std::size(caption)));
    return MessageBoxW(m_window, WideFromUtf8(kTextCloseDuringUpgrade).c_str(), caption,
                       MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

void CVantrelDlg::OnPaint() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_window, &paint);
    RECT client;
    GetClientRect(m_window, &client);
    if (IsIconic(m_window)) {
        SendMessageW(m_window, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        const int iconWidth = GetSystemMetrics(SM_CXICON);
        const int iconHeight = GetSystemMetrics(SM_CYICON);
        const int x = (client.right - client.left - iconWidth + 1) / 2;
        const int y = (client.bottom - client.top - iconHeight + 1) / 2;
        DrawIcon(dc, x, y, m_hIcon);
    } else {
        m_background.Paint(dc, client.right - client.left, client.bottom - client.top);
    }
    EndPaint(m_window, &paint);
}

void CVantrelDlg::OnCommand(int id) {
    switch (id) {
    case IDC_LOADER:
        OnLoader();
        WatchTransport();
        break;
    case IDC_UPGRADE:
        m_controller->OnBnClickedUpgrade();
        WatchTransport();
        break;
    case IDC_EACH_BOARD:
        OnEachBoard();
        break;
    case IDOK:
    case IDCANCEL:
        // Esc, Alt+F4, the close box and the system menu's Close all arrive here. The
        // upgrade runs on while the question is open; it may have ended by the answer,
        // but the next board waits for it.
        if (m_controller->Upgrading()) {
            m_controller->SetHeld(true);
            if (!AskToClose()) {
                m_controller->SetHeld(false);
                WatchTransport();
                break;
            }
        }
        End(id);
        break;
    default:
        break;
    }
}

void CVantrelDlg::End(int result) {
    if (m_modal) {
        EndDialog(m_window, result);
    } else {
        DestroyWindow(m_window);
    }
}

void CVantrelDlg::OnDestroy() {
    // Nothing may post into the window once it is gone: the watcher's thread ends here and
    // the sink drops whatever the engine's worker sends until the engine stops it.
    m_watcher->Stop();
    m_sink.Attach(nullptr);
    m_closed = true;
    m_window = nullptr;
}

void CVantrelDlg::WatchTransport() {
    if (m_watcher) {
        m_watcher->Watch(m_engine.Link().Transport());
    }
}

void CVantrelDlg::ShowAbout() {
    ShowAboutBox(m_module, m_window, m_settings.m_aboutUrl);
}

namespace {

INT_PTR CALLBACK AboutProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        // The controls are all IDC_STATIC but the OK button: the template leaves the
        // second empty for the product and its version, and the address is the third.
        const HWND product = GetWindow(GetWindow(window, GW_CHILD), GW_HWNDNEXT);
        const HWND address = product != nullptr ? GetWindow(product, GW_HWNDNEXT) : nullptr;
        if (product != nullptr) {
            SetWindowTextW(product, L"Vantrel " VANTREL_VERSION_WIDE);
        }
        if (address != nullptr) {
            SetWindowTextW(address, reinterpret_cast<const wchar_t*>(lParam));
        }
        // Over the middle of the main dialog, not on its title bar.
        if (const HWND owner = GetWindow(window, GW_OWNER)) {
            RECT ownerRect;
            RECT aboutRect;
            GetWindowRect(owner, &ownerRect);
            GetWindowRect(window, &aboutRect);
            const int width = aboutRect.right - aboutRect.left;
            const int height = aboutRect.bottom - aboutRect.top;
            SetWindowPos(window, nullptr, (ownerRect.left + ownerRect.right - width) / 2,
                         (ownerRect.top + ownerRect.bottom - height) / 2, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(window, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

void ShowAboutBox(HINSTANCE module, HWND owner, const std::string& webAddress) {
    const std::wstring address = WideFromUtf8(webAddress);
    DialogBoxParamW(module, MAKEINTRESOURCEW(RC_IDD_ABOUT), owner, AboutProc,
                    reinterpret_cast<LPARAM>(address.c_str()));
}

} // namespace vantrel
