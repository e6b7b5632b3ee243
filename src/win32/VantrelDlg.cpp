#include "win32/VantrelDlg.h"

#include "dialog/LastFirmware.h"
#include "dialog/PictureTexts.h"
#include "dialog/RefusedFile.h"
#include "platform/windows/WideText.h"
#include "session/OutcomeReport.h"
#include "vantrel-gui-ids.h"

#include <algorithm>
#include <chrono>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <tuple>
#include <utility>
#include <vector>

namespace vantrel {

// The resource script speaks in #defines; they must be the program's own ids.
static_assert(RC_IDC_LOADER == IDC_LOADER && RC_IDC_PROGRESS == IDC_PROGRESS &&
              RC_IDC_UPGRADE == IDC_UPGRADE && RC_IDC_STATUS == IDC_STATUS);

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
// Over the picture's empty lower left, above the bar, while a board's failure waits to be
// acknowledged: the failure in two lines, and the button beside it, clear of the card
// (as the Qt dialog's).
constexpr RECT kFailureLineUnits{0, 218, 258, 22};
constexpr RECT kAcknowledgeUnits{262, 221, 62, 16};
// A board's failure as the dialog shows it until acknowledged.
constexpr COLORREF kFailureColour = RGB(0xB0, 0x00, 0x00);

// The file chooser's filter, and what a screen reader calls the bar and the lines (as
// the Qt dialog's, src/qt/DialogTemplates.h).
constexpr const char* kTextHexFileFilter = VANTREL_TEXT("Hex File (*.hex)");
constexpr const char* kTextProgressName = VANTREL_TEXT("Upgrade progress");
constexpr const char* kTextStatusName = VANTREL_TEXT("Device status");
constexpr const char* kTextFileLineName = VANTREL_TEXT("Loaded firmware file");
constexpr const char* kTextPhaseLineName = VANTREL_TEXT("Upgrade phase");
constexpr const char* kTextUnitsLineName = VANTREL_TEXT("Boards upgraded");

// A time as the user writes it: the short date and the time without seconds.
std::string LocalTimeText(const FILETIME& utc) {
    SYSTEMTIME universal;
    SYSTEMTIME local;
    if (FileTimeToSystemTime(&utc, &universal) == FALSE ||
        SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local) == FALSE) {
        return {};
    }
    wchar_t date[80] = {};
    wchar_t time[80] = {};
    GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &local, nullptr, date,
                    int(std::size(date)), nullptr);
    GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, TIME_NOSECONDS, &local, nullptr, time,
                    int(std::size(time)));
    return Utf8FromWide(date) + " " + Utf8FromWide(time);
}

CWinTexts ChooseTexts(HINSTANCE module, std::span<const std::string> languages) {
    if (!languages.empty()) {
        return CWinTexts(module, languages);
    }
    const std::vector<std::string> user = UserUiLanguages();
    return CWinTexts(module, user);
}

FILETIME FileTimeOfUnixSeconds(std::int64_t seconds) {
    // FILETIME counts 100 ns from 1601; 11644473600 s lie between 1601 and 1970.
    const auto ticks = std::uint64_t(seconds + 11644473600LL) * 10000000ULL;
    return FILETIME{DWORD(ticks & 0xFFFFFFFFu), DWORD(ticks >> 32)};
}

// The dialog window whose keys the thread's hook watches (one per thread).
thread_local HWND g_keyWindow = nullptr;

LRESULT CALLBACK KeyHookProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && wParam == PM_REMOVE && g_keyWindow != nullptr) {
        auto& message = *reinterpret_cast<MSG*>(lParam);
        if ((message.hwnd == g_keyWindow || IsChild(g_keyWindow, message.hwnd)) &&
            CVantrelDlg::IsHeldActivationKey(message)) {
            message.message = WM_NULL;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

} // namespace

CVantrelDlg::CVantrelDlg(IClock& clock, CDialogSetup setup, HINSTANCE module,
                         std::span<const std::string> languages)
    : m_module(module), m_texts(ChooseTexts(module, languages)),
      m_support("vantrel-gui (Win32)", setup.m_settings, setup.m_trusted),
      m_hIcon(LoadIconW(module, MAKEINTRESOURCEW(RC_IDI_APP))),
      m_settings(std::move(setup.m_settings)), m_display(clock),
      m_lastFirmwareStore(std::move(setup.m_lastFirmwareStore)) {
    CSessionSetup session;
    session.m_cipher = m_settings.m_cipher;
    session.m_trusted = std::move(setup.m_trusted);
    session.m_interactive = true;
    m_session = std::make_unique<CUpgradeSession>(
        std::move(session), m_support.Wrap(std::move(setup.m_transport)), clock, m_wait, m_line);
    m_session->SetTrace(m_support.Trace());
    m_line.Attach(*m_session);
    m_line.SetSound(setup.m_sound);
    m_background.Load(module, RC_IDB_BACKGROUND);
    std::vector<std::wstring> texts;
    for (const CPictureText& text : kPictureTexts) {
        texts.push_back(WideFromUtf8(text.m_lead) + m_texts.Shown(text.m_text));
    }
    m_background.SetTexts(std::move(texts));
}

// The window is gone by now (its timers and the driver's thread with it); the session
// goes last, its destructor stopping the engine's worker.
CVantrelDlg::~CVantrelDlg() {
    if (m_window != nullptr) {
        DestroyWindow(m_window);
    }
    m_driver.reset();
    if (m_statusFont != nullptr) {
        DeleteObject(m_statusFont);
    }
}

bool CVantrelDlg::IsHeldActivationKey(const MSG& message) {
    // Bit 30: the key was already down, so this is the keyboard's repeat, not a press.
    constexpr LPARAM kRepeatBit = LPARAM(1) << 30;
    return message.message == WM_KEYDOWN &&
           (message.wParam == VK_RETURN || message.wParam == VK_SPACE) &&
           (message.lParam & kRepeatBit) != 0;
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
        if (wParam == kSessionTimer && m_driver) {
            m_driver->Wake();
        }
        return TRUE;
    case WM_SESSION_WAKE:
        if (m_driver) {
            m_driver->Wake();
        }
        return TRUE;
    case WM_SHOW_BOX:
        ShowNextBox();
        return TRUE;
    case WM_OFFER_LAST_FIRMWARE:
        OfferLastFirmware();
        return TRUE;
    case WM_DROPFILES:
        OnDropFiles(reinterpret_cast<HDROP>(wParam));
        return TRUE;
    case WM_DEVICECHANGE: {
        if (const std::optional<CDeviceEvent> event = TranslateDeviceChange(wParam, lParam)) {
            m_session->DeviceChanged(std::uint32_t(wParam), *event);
            m_driver->Rearm();
        }
        SetWindowLongPtrW(m_window, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_CTLCOLORSTATIC:
        if (reinterpret_cast<HWND>(lParam) == GetDlgItem(m_window, IDC_FAILURE_LINE)) {
            const auto dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, kFailureColour);
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
        }
        return FALSE;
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
    // The template's texts are the English keys.
    m_texts.TranslateWindow(m_window);
    CreateLines();
    CreateLabels();
    m_driver = std::make_unique<CWinSessionDriver>(m_window);
    m_driver->AfterEachStep([this] { m_line.Act(); });
    g_keyWindow = m_window;
    m_keyHook = SetWindowsHookExW(WH_GETMESSAGE, KeyHookProc, nullptr, GetCurrentThreadId());

    if (HMENU menu = GetSystemMenu(m_window, FALSE)) {
        wchar_t text[128] = {};
        if (LoadStringW(m_module, RC_IDS_ABOUT_MENU, text, int(std::size(text))) > 0) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(menu, MF_STRING, IDM_ABOUT, m_texts.Shown(Utf8FromWide(text)).c_str());
        }
    }

    SendMessageW(m_window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(m_window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    SetStatusFont(WindowDpi(m_window));

    ApplyButtons();
    RefreshDisplay();
    m_driver->Drive(*m_session);
    // Once the dialog is up, never from within its making.
    PostMessageW(m_window, WM_OFFER_LAST_FIRMWARE, 0, 0);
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
        0, L"BUTTON", m_texts.Shown(kTextUpgradeEachBoard).c_str(),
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
    // Hidden until a board fails; the button last in the tab order.
    placed = RECT{kFailureLineUnits.left, kFailureLineUnits.top,
                  kFailureLineUnits.left + kFailureLineUnits.right,
                  kFailureLineUnits.top + kFailureLineUnits.bottom};
    MapDialogRect(m_window, &placed);
    const HWND failure = CreateWindowExW(
        0, L"STATIC", L"", WS_CHILD | SS_LEFT | SS_NOPREFIX, placed.left, placed.top,
        placed.right - placed.left, placed.bottom - placed.top, m_window,
        reinterpret_cast<HMENU>(INT_PTR(IDC_FAILURE_LINE)), m_module, nullptr);
    SendMessageW(failure, WM_SETFONT, font, FALSE);
    placed = RECT{kAcknowledgeUnits.left, kAcknowledgeUnits.top,
                  kAcknowledgeUnits.left + kAcknowledgeUnits.right,
                  kAcknowledgeUnits.top + kAcknowledgeUnits.bottom};
    MapDialogRect(m_window, &placed);
    const HWND acknowledge =
        CreateWindowExW(0, L"BUTTON", m_texts.Shown(kTextAcknowledge).c_str(),
                        WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, placed.left, placed.top,
                        placed.right - placed.left, placed.bottom - placed.top, m_window,
                        reinterpret_cast<HMENU>(INT_PTR(IDC_ACKNOWLEDGE)), m_module, nullptr);
    SendMessageW(acknowledge, WM_SETFONT, font, FALSE);
}

void CVantrelDlg::CreateLabels() {
    // The buttons and the check box are named by their own texts. The bar has none to
    // show: its window text is its name, which MSAA gives as it is. The lines' texts
    // are what they say (empty until there is something to say); each has a label just
    // before it in the window order, hidden, as MSAA takes a label.
    SetDlgItemTextW(m_window, IDC_PROGRESS, m_texts.Shown(kTextProgressName).c_str());
    for (const auto& [labelId, id, name] :
         {std::tuple{IDC_PROGRESS_LABEL, IDC_PROGRESS, kTextProgressName},
          std::tuple{IDC_STATUS_LABEL, IDC_STATUS, kTextStatusName},
          std::tuple{IDC_FILE_LABEL, IDC_FILE_LINE, kTextFileLineName},
          std::tuple{IDC_PHASE_LABEL, IDC_PHASE_LINE, kTextPhaseLineName},
          std::tuple{IDC_UNITS_LABEL, IDC_UNITS_LINE, kTextUnitsLineName},
          std::tuple{IDC_FAILURE_LABEL, IDC_FAILURE_LINE, kTextFailureLineName}}) {
        const HWND named = GetDlgItem(m_window, id);
        const HWND label = CreateWindowExW(
            0, L"STATIC", m_texts.Shown(name).c_str(), WS_CHILD | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0,
            m_window, reinterpret_cast<HMENU>(INT_PTR(labelId)), m_module, nullptr);
        const HWND before = GetWindow(named, GW_HWNDPREV);
        SetWindowPos(label, before != nullptr ? before : HWND_TOP, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

void CVantrelDlg::OnEachBoard() {
    m_eachBoardUsed = true;
    const bool on = IsDlgButtonChecked(m_window, IDC_EACH_BOARD) == BST_CHECKED;
    if (on) {
        // Each turn on counts afresh; the counts stay in view when it is turned off.
        SetDlgItemTextW(m_window, IDC_UNITS_LINE,
                        m_texts.Shown(UnitsText(0, 0, std::string())).c_str());
        ShowWindow(GetDlgItem(m_window, IDC_UNITS_LINE), SW_SHOWNA);
    }
    m_line.SetOn(on);
    m_driver->Rearm();
}

void CVantrelDlg::OnAcknowledge() {
    m_line.Acknowledge();
    ShowHeldFailure();
    FocusFirstEnabled();
    m_driver->Rearm();
}

void CVantrelDlg::ShowHeldFailure() {
    const CHeldFailure& failure = m_line.HeldFailure();
    const HWND line = GetDlgItem(m_window, IDC_FAILURE_LINE);
    const HWND button = GetDlgItem(m_window, IDC_ACKNOWLEDGE);
    if (failure.m_count == 0) {
        ShowWindow(line, SW_HIDE);
        ShowWindow(button, SW_HIDE);
        return;
    }
    SetWindowTextW(line,
                   m_texts
                       .Shown(HeldFailureText(failure.m_count, m_texts.ShownUtf8(failure.m_text),
                                              *failure.m_causeText.m_format == 0
                                                  ? failure.m_cause
                                                  : m_texts.FilledUtf8(failure.m_causeText)))
                       .c_str());
    ShowWindow(line, SW_SHOWNA);
    ShowWindow(button, SW_SHOWNA);
    // One key acknowledges; what else has the focus can wait until then.
    SendMessageW(m_window, WM_NEXTDLGCTL, WPARAM(button), TRUE);
}

void CVantrelDlg::OnFailureSound() {
    if (m_soundHook) {
        m_soundHook();
        return;
    }
    MessageBeep(MB_ICONHAND);
}

void CVantrelDlg::FocusFirstEnabled() {
    // With both buttons off, the dialog manager leaves the focus on whatever it found.
    const HWND focus = GetFocus();
    const int focusId = focus != nullptr && IsChild(m_window, focus) ? GetDlgCtrlID(focus) : 0;
    // The check box has the focus at start only because both buttons are off.
    // A held failure's button keeps it until pressed.
    const bool kept = focusId == IDC_LOADER || focusId == IDC_UPGRADE ||
                      (focusId == IDC_EACH_BOARD && m_eachBoardUsed) ||
                      (focusId == IDC_ACKNOWLEDGE && IsWindowVisible(focus));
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
    // The acknowledged failure's button has gone: the focus may not stay on it.
    if (focusId == IDC_ACKNOWLEDGE) {
        SendMessageW(m_window, WM_NEXTDLGCTL, WPARAM(GetDlgItem(m_window, IDC_EACH_BOARD)), TRUE);
    }
}

std::optional<std::string> CVantrelDlg::ChooseHexFile() {
    if (m_fileChooserHook) {
        return m_fileChooserHook();
    }
    // Room for a long path (\\?\ form and all).
    std::vector<wchar_t> file(32768, L'\0');
    // The name shown, then the pattern, each ended by a zero, and a zero after the last.
    const std::wstring filter = m_texts.Shown(kTextHexFileFilter) + std::wstring(L"\0*.hex\0", 8);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = m_window;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = DWORD(file.size());
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                   OFN_EXPLORER | OFN_ENABLESIZING;
    if (GetOpenFileNameW(&dialog) == FALSE) {
        return std::nullopt;
    }
    return Utf8FromWide(file.data());
}

void CVantrelDlg::OnLoader() {
    // A cancelled chooser is no error: the file loaded before stays.
    const std::optional<std::string> chosen = ChooseHexFile();
    if (!chosen) {
        return;
    }
    LoadChosen(*chosen);
}

void CVantrelDlg::LoadChosen(const std::string& path) {
    m_lastChosen = path;
    m_support.SetFirmware(path);
    if (m_lastFirmwareStore) {
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch());
        if (const std::optional<CLastFirmware> chosen = DescribeFirmwareFile(path, now.count())) {
            WriteLastFirmware(*m_lastFirmwareStore, *chosen);
        }
    }
    m_session->LoadFile(path);
    m_driver->Rearm();
}

void CVantrelDlg::OnDropFiles(HDROP drop) {
    // One file, and only while the chooser could be opened: a drop is the chooser's
    // choice made another way.
    std::optional<std::string> dropped;
    if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) == 1 &&
        IsWindowEnabled(GetDlgItem(m_window, IDC_LOADER)) != FALSE) {
        const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
        std::wstring path(length + 1, L'\0');
        if (DragQueryFileW(drop, 0, path.data(), length + 1) == length) {
            path.resize(length);
            const DWORD attributes = GetFileAttributesW(path.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                dropped = Utf8FromWide(path.c_str());
            }
        }
    }
    DragFinish(drop);
    if (dropped) {
        LoadChosen(*dropped);
    }
}

void CVantrelDlg::OfferLastFirmware() {
    if (!m_lastFirmwareStore || !m_lastChosen.empty()) {
        return;
    }
    const std::optional<CLastFirmware> last = ReadLastFirmware(*m_lastFirmwareStore);
    if (!last) {
        return;
    }
    const ELastFirmwareState state = CheckLastFirmware(*last);
    if (state == ELastFirmwareState::Gone) {
        return;
    }
    const std::string chosen = LocalTimeText(FileTimeOfUnixSeconds(last->m_chosenAt));
    std::string question;
    if (state == ELastFirmwareState::Changed) {
        WIN32_FILE_ATTRIBUTE_DATA now{};
        GetFileAttributesExW(WideFromUtf8(last->m_path).c_str(), GetFileExInfoStandard, &now);
        question = FillText(m_texts.ShownUtf8(kTextOfferChangedFirmware),
                            {last->m_path, chosen, LocalTimeText(now.ftLastWriteTime)});
    } else {
        question = FillText(m_texts.ShownUtf8(kTextOfferLastFirmware), {last->m_path, chosen});
    }
    bool yes = false;
    if (m_offerQuestionHook) {
        yes = m_offerQuestionHook(question);
    } else {
        wchar_t caption[128] = {};
        GetWindowTextW(m_window, caption, int(std::size(caption)));
        // A changed file takes a deliberate "Yes".
        const UINT type = state == ELastFirmwareState::Changed
                              ? MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2
                              : MB_YESNO | MB_ICONQUESTION;
        yes = MessageBoxW(m_window, WideFromUtf8(question).c_str(), caption, type) == IDYES;
    }
    // A file chosen or dropped while the question was open stays.
    if (yes && m_lastChosen.empty()) {
        LoadChosen(last->m_path);
    }
}

void CVantrelDlg::OnUpgrade() {
    m_session->Upgrade();
    m_driver->Rearm();
}

void CVantrelDlg::OnPhase(EUpgradePhase phase) {
    m_support.OnPhase(phase);
    m_display.OnPhase(phase);
    RefreshDisplay();
}

void CVantrelDlg::OnProgress(const CSessionProgress& progress) {
    m_display.OnProgress(progress.m_recordsDone, progress.m_recordsTotal);
    RefreshDisplay();
}

void CVantrelDlg::OnVerified(bool matches) {
    m_display.OnVerified(matches);
}

void CVantrelDlg::OnCapabilities(const CCapabilities& capabilities) {
    m_caps = capabilities;
    ApplyButtons();
    FocusFirstEnabled();
}

void CVantrelDlg::ApplyButtons() {
    for (const auto& [id, enabled] :
         {std::pair{IDC_LOADER, m_caps.m_load}, std::pair{IDC_UPGRADE, m_caps.m_upgrade}}) {
        const HWND button = GetDlgItem(m_window, id);
        if (button != nullptr && (IsWindowEnabled(button) != FALSE) != enabled) {
            EnableWindow(button, enabled ? TRUE : FALSE);
            // At once: the next WM_PAINT may be a while away mid-upgrade.
            UpdateWindow(button);
        }
    }
    // Files are taken when they could be chosen, so the pointer tells before the drop.
    DragAcceptFiles(m_window, m_caps.m_load ? TRUE : FALSE);
}

void CVantrelDlg::OnConnection(bool connected) {
    m_support.OnConnection(connected);
    SetDlgItemTextW(m_window, IDC_STATUS,
                    m_texts.Shown(connected ? kTextConnected : kTextDisconnected).c_str());
}

void CVantrelDlg::OnBar(std::uint16_t upper, std::uint16_t position) {
    m_progressUpper = upper;
    SendDlgItemMessageW(m_window, IDC_PROGRESS, PBM_SETRANGE32, 0, LPARAM(upper));
    const std::uint16_t shown = m_display.BarCleared() ? 0 : std::min(position, m_progressUpper);
    SendDlgItemMessageW(m_window, IDC_PROGRESS, PBM_SETPOS, WPARAM(shown), 0);
}

void CVantrelDlg::OnLoaded(const CSessionLoad& load) {
    if (load.m_result.m_loaded) {
        m_display.SetFile(load.m_file);
        RefreshDisplay();
        // Enter now starts the upgrade rather than choosing again.
        const HWND upgrade = GetDlgItem(m_window, IDC_UPGRADE);
        if (IsWindowEnabled(upgrade)) {
            SendMessageW(m_window, DM_SETDEFID, IDC_UPGRADE, 0);
            SendMessageW(m_window, WM_NEXTDLGCTL, WPARAM(upgrade), TRUE);
        }
        return;
    }
    // The refused file has replaced the one before: nothing of that one is shown.
    m_display.ClearFile();
    RefreshDisplay();
    QueueBox(CWinBoxRequest{
        load.m_result.m_text,
        load.m_result.m_caption,
        EBoxIcon::Warning,
        RefusedText(DescribeRefusedFile(m_lastChosen, load.m_result.m_problem),
                    [this](const char* english) { return m_texts.ShownUtf8(english); }),
        {},
        false});
}

void CVantrelDlg::OnUnitEnded(const CSessionOutcome& outcome, const CStationTotals& totals) {
    // No box stands between one board and the next; the line counts them. A close
    // question stays: it holds the next board until answered.
    COutcomeContext context;
    context.m_device = m_session->DevicePath();
    context.m_firmwarePath = m_lastChosen;
    m_support.OnOutcome(ReportOutcome(outcome, context));
    RefreshDisplay();
    SetDlgItemTextW(
        m_window, IDC_UNITS_LINE,
        m_texts
            .Shown(UnitsText(std::uint32_t(totals.m_passed), std::uint32_t(totals.Failed()),
                             m_texts.ShownUtf8(outcome.m_dialogText)))
            .c_str());
    ShowHeldFailure();
}

void CVantrelDlg::OnOutcome(const CSessionOutcome& outcome) {
    if (m_session->Outcome()) {
        return; // the session's own end, as the dialog closes
    }
    // Under the box's own text: the cause, the figures and the hint, as every face says
    // them, in the reader's language.
    COutcomeContext context;
    context.m_device = m_session->DevicePath();
    context.m_firmwarePath = m_lastChosen;
    const COutcomeReport report = ReportOutcome(outcome, context);
    m_support.OnOutcome(report);
    const std::string figures =
        BoxText(report, [this](const char* english) { return m_texts.ShownUtf8(english); });
    RefreshDisplay();
    // Nothing runs any more: the question whether to close during an upgrade is moot.
    WithdrawCloseQuestion();
    if (!outcome.m_dialogText.empty()) {
        QueueBox(CWinBoxRequest{outcome.m_dialogText,
                                outcome.m_dialogCaption,
                                outcome.m_dialogWarning ? EBoxIcon::Warning : EBoxIcon::None,
                                {},
                                figures,
                                true});
    }
}

void CVantrelDlg::RefreshDisplay() {
    const std::string fileLine = m_display.FileLine();
    if (const HWND file = GetDlgItem(m_window, IDC_FILE_LINE)) {
        SetWindowTextW(file, WideFromUtf8(fileLine).c_str());
        ShowWindow(file, fileLine.empty() ? SW_HIDE : SW_SHOWNA);
    }
    SetDlgItemTextW(m_window, IDC_PHASE_LINE, m_texts.Shown(m_display.PhaseText()).c_str());
    if (m_display.BarCleared()) {
        SendDlgItemMessageW(m_window, IDC_PROGRESS, PBM_SETPOS, 0, 0);
    }
}

void CVantrelDlg::QueueBox(CWinBoxRequest request) {
    m_boxes.push_back(std::move(request));
    PostMessageW(m_window, WM_SHOW_BOX, 0, 0);
}

void CVantrelDlg::ShowNextBox() {
    if (m_boxes.empty()) {
        return;
    }
    const CWinBoxRequest request = std::move(m_boxes.front());
    m_boxes.pop_front();
    if (m_messageBoxHook) {
        m_messageBoxHook(request);
        return;
    }
    // The session's own words are translated; the file's description and the figures
    // under them stay as every face says them.
    const std::string& under = request.m_detail.empty() ? request.m_figures : request.m_detail;
    const std::wstring text = m_texts.Shown(request.m_text);
    const std::wstring shown = under.empty() ? text : text + L"\n\n" + WideFromUtf8(under);
    if (request.m_result && ShowResultBox(shown, m_texts.Shown(request.m_caption),
                                          request.m_icon == EBoxIcon::Warning)) {
        return;
    }
    const UINT type = MB_OK | (request.m_icon == EBoxIcon::Warning ? MB_ICONWARNING : 0);
    MessageBoxW(m_window, shown.c_str(), m_texts.Shown(request.m_caption).c_str(), type);
}

bool CVantrelDlg::ShowResultBox(const std::wstring& text, const std::wstring& caption,
                                bool warning) {
    // Only with version 6 of the common controls, which the manifest asks for.
    using TaskDialogIndirectProc = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
    static const auto taskDialog = reinterpret_cast<TaskDialogIndirectProc>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"comctl32.dll"), "TaskDialogIndirect")));
    if (taskDialog == nullptr) {
        return false;
    }
    const std::wstring copy = m_texts.Shown(kTextCopyDetails);
    const std::wstring save = m_texts.Shown(kTextSaveLog);
    const TASKDIALOG_BUTTON buttons[] = {{IDC_COPY_DETAILS, copy.c_str()},
                                         {IDC_SAVE_LOG, save.c_str()}};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = m_window;
    config.hInstance = m_module;
    // Esc and the close box end it as OK does; it opens over the dialog, as a box would.
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = caption.c_str();
    config.pszMainIcon = warning ? TD_WARNING_ICON : nullptr;
    config.pszContent = text.c_str();
    config.cButtons = UINT(std::size(buttons));
    config.pButtons = buttons;
    config.nDefaultButton = IDOK;
    config.pfCallback = ResultBoxProc;
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(this);
    m_resultShown = text;
    const HRESULT shown = taskDialog(&config, nullptr, nullptr, nullptr);
    m_resultShown.clear();
    return SUCCEEDED(shown);
}

HRESULT CALLBACK CVantrelDlg::ResultBoxProc(HWND box, UINT notification, WPARAM wParam,
                                            LPARAM /*lParam*/, LONG_PTR self) {
    auto* dialog = reinterpret_cast<CVantrelDlg*>(self);
    if (notification != TDN_BUTTON_CLICKED) {
        return S_OK;
    }
    // S_FALSE keeps the box open: the user may copy, save and still read the result.
    switch (int(wParam)) {
    case IDC_COPY_DETAILS:
        dialog->CopyDetails(box, dialog->m_resultShown);
        return S_FALSE;
    case IDC_SAVE_LOG:
        dialog->SaveLog(box);
        return S_FALSE;
    default:
        return S_OK;
    }
}

void CVantrelDlg::CopyDetails(HWND box, const std::wstring& shown) {
    const std::wstring text = WideFromUtf8(m_support.Details(Utf8FromWide(shown.c_str())));
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory == nullptr) {
        return;
    }
    if (void* target = GlobalLock(memory)) {
        std::copy_n(text.c_str(), text.size() + 1, static_cast<wchar_t*>(target));
        GlobalUnlock(memory);
    }
    if (OpenClipboard(box) == FALSE) {
        GlobalFree(memory);
        return;
    }
    EmptyClipboard();
    // The clipboard owns the memory once it has taken it.
    if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
        GlobalFree(memory);
    }
    CloseClipboard();
}

void CVantrelDlg::SaveLog(HWND box) {
    const std::string suggested = m_support.DefaultFileName();
    std::optional<std::string> chosen;
    if (m_saveChooserHook) {
        chosen = m_saveChooserHook(suggested);
    } else {
        std::vector<wchar_t> file(32768, L'\0');
        const std::wstring name = WideFromUtf8(suggested);
        std::copy(name.begin(), name.end(), file.begin());
        const std::wstring title = m_texts.Shown(kTextSaveLog);
        OPENFILENAMEW dialog{};
        dialog.lStructSize = sizeof(dialog);
        dialog.hwndOwner = box;
        dialog.lpstrFile = file.data();
        dialog.nMaxFile = DWORD(file.size());
        dialog.lpstrTitle = title.c_str();
        dialog.lpstrDefExt = L"txt";
        dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY |
                       OFN_NOCHANGEDIR | OFN_EXPLORER | OFN_ENABLESIZING;
        if (GetSaveFileNameW(&dialog) != FALSE) {
            chosen = Utf8FromWide(file.data());
        }
    }
    if (!chosen) {
        return;
    }
    std::string error;
    if (!m_support.Save(*chosen, error)) {
        // The reason names the file, in the system's words.
        MessageBoxW(box, WideFromUtf8(error).c_str(), m_texts.Shown(kTextSaveLog).c_str(),
                    MB_OK | MB_ICONWARNING);
    }
}

void CVantrelDlg::WithdrawCloseQuestion() {
    if (!m_asking) {
        return;
    }
    m_questionWithdrawn = true;
    // The question is a message box of this thread owned by the dialog; "No" takes it
    // down as if answered so.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM owner) -> BOOL {
            wchar_t kind[16] = {};
            GetClassNameW(window, kind, int(std::size(kind)));
            if (GetWindow(window, GW_OWNER) == reinterpret_cast<HWND>(owner) &&
                std::wstring(kind) == L"#32770") {
                PostMessageW(window, WM_COMMAND, IDNO, 0);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(m_window));
}

bool CVantrelDlg::AskToClose() {
    const std::wstring question = m_texts.Shown(kTextCloseDuringUpgrade);
    if (m_closeQuestionHook) {
        return m_closeQuestionHook(Utf8FromWide(question.c_str()));
    }
    wchar_t caption[128] = {};
    GetWindowTextW(m_window, caption, int(std::size(caption)));
    return MessageBoxW(m_window, question.c_str(), caption,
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
        break;
    case IDC_UPGRADE:
        OnUpgrade();
        break;
    case IDC_EACH_BOARD:
        OnEachBoard();
        break;
    case IDC_ACKNOWLEDGE:
        OnAcknowledge();
        break;
    case IDOK:
    case IDCANCEL:
        // Esc, Alt+F4, the close box and the system menu's Close all arrive here. The
        // upgrade runs on while the question is open. Should it end meanwhile, the
        // question is withdrawn and the dialog stays to show how it ended; in each-board
        // mode the question holds the next board instead, until answered.
        if (m_asking) {
            break;
        }
        if (m_session->Upgrading()) {
            m_line.SetHeld(true);
            m_driver->Rearm();
            m_asking = true;
            m_questionWithdrawn = false;
            const bool yes = AskToClose();
            m_asking = false;
            if (!yes || std::exchange(m_questionWithdrawn, false)) {
                m_line.SetHeld(false);
                m_driver->Rearm();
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
    // Nothing may post into the window once it is gone: the driver's thread ends here.
    if (m_driver) {
        m_driver->Stop();
    }
    if (m_keyHook != nullptr) {
        UnhookWindowsHookEx(m_keyHook);
        m_keyHook = nullptr;
        g_keyWindow = nullptr;
    }
    m_closed = true;
    m_window = nullptr;
}

void CVantrelDlg::ShowAbout() {
    ShowAboutBox(m_module, m_window, m_settings.m_aboutUrl, m_texts);
}

namespace {

struct CAboutContent {
    std::wstring m_address;
    const CWinTexts* m_texts;
};

INT_PTR CALLBACK AboutProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        const auto& content = *reinterpret_cast<const CAboutContent*>(lParam);
        content.m_texts->TranslateWindow(window);
        // The controls are all IDC_STATIC but the OK button: the template leaves the
        // second empty for the product and its version, and the address is the third.
        const HWND product = GetWindow(GetWindow(window, GW_CHILD), GW_HWNDNEXT);
        const HWND address = product != nullptr ? GetWindow(product, GW_HWNDNEXT) : nullptr;
        if (product != nullptr) {
            SetWindowTextW(product, L"Vantrel " VANTREL_VERSION_WIDE);
        }
        if (address != nullptr) {
            SetWindowTextW(address, content.m_address.c_str());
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

void ShowAboutBox(HINSTANCE module, HWND owner, const std::string& webAddress,
                  const CWinTexts& texts) {
    const CAboutContent content{WideFromUtf8(webAddress), &texts};
    DialogBoxParamW(module, MAKEINTRESOURCEW(RC_IDD_ABOUT), owner, AboutProc,
                    reinterpret_cast<LPARAM>(&content));
}

} // namespace vantrel
