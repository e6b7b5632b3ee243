#include "ui/win32/WinControllerHost.h"

#include "platform/windows/WideText.h"
#include "ui/RefusedFile.h"

#include <algorithm>
#include <commctrl.h>
#include <commdlg.h>
#include <utility>
#include <vector>

namespace vantrel {

void CWinControllerHost::SetTimer(int timerId, std::uint32_t periodMs) {
    // Arming an armed timer replaces its period and starts it afresh.
    ::SetTimer(m_dialog, UINT_PTR(timerId), std::max<std::uint32_t>(periodMs, USER_TIMER_MINIMUM),
               nullptr);
    m_armed[timerId] = periodMs;
}

void CWinControllerHost::KillTimer(int timerId) {
    ::KillTimer(m_dialog, UINT_PTR(timerId));
    m_armed.erase(timerId);
}

std::uint32_t CWinControllerHost::TimerPeriod(int timerId) const {
    const auto found = m_armed.find(timerId);
    return found == m_armed.end() ? 0 : found->second;
}

void CWinControllerHost::EnableButton(int controlId, bool enable) {
    if (controlId == IDC_LOADER || controlId == IDC_UPGRADE) {
        m_enabled[controlId] = enable;
        ApplyButtons();
    }
}

bool CWinControllerHost::IsButtonEnabled(int controlId) const {
    const auto found = m_enabled.find(controlId);
    return found != m_enabled.end() && found->second;
}

void CWinControllerHost::ApplyButtons() {
    for (const int id : {IDC_LOADER, IDC_UPGRADE}) {
        const HWND button = GetDlgItem(m_dialog, id);
        const BOOL shown = IsButtonEnabled(id) && !m_busy ? TRUE : FALSE;
        if (button != nullptr && (IsWindowEnabled(button) != FALSE) != (shown != FALSE)) {
            EnableWindow(button, shown);
            // At once: the next WM_PAINT may be a while away mid-upgrade.
            UpdateWindow(button);
        }
    }
}

void CWinControllerHost::SetStatusText(const std::string& text) {
    SetDlgItemTextW(m_dialog, IDC_STATUS, WideFromUtf8(text).c_str());
}

void CWinControllerHost::ShowLoadedFile(CLoadedFile file) {
    m_display.SetFile(std::move(file));
    RefreshDisplay();
}

void CWinControllerHost::RefreshDisplay() {
    const std::string fileLine = m_display.FileLine();
    const HWND file = GetDlgItem(m_dialog, IDC_FILE_LINE);
    if (file != nullptr) {
        SetWindowTextW(file, WideFromUtf8(fileLine).c_str());
        ShowWindow(file, fileLine.empty() ? SW_HIDE : SW_SHOWNA);
    }
    SetDlgItemTextW(m_dialog, IDC_PHASE_LINE, WideFromUtf8(m_display.PhaseLine()).c_str());
    if (m_display.BarCleared()) {
        SendDlgItemMessageW(m_dialog, IDC_PROGRESS, PBM_SETPOS, 0, 0);
    }
}

void CWinControllerHost::OnPhase(EUpgradePhase phase) {
    m_busy = phase == EUpgradePhase::Erasing || phase == EUpgradePhase::Programming ||
             phase == EUpgradePhase::Verifying;
    m_display.OnPhase(phase);
    // The file stays loaded for the next board.
    if (phase == EUpgradePhase::Connected && m_display.HasFile()) {
        m_enabled[IDC_UPGRADE] = true;
    }
    ApplyButtons();
    RefreshDisplay();
}

void CWinControllerHost::OnProgress(std::uint32_t recordsSent, std::uint32_t recordsTotal) {
    m_display.OnProgress(recordsSent, recordsTotal);
    RefreshDisplay();
}

void CWinControllerHost::OnVerified(bool matches) {
    m_display.OnVerified(matches);
}

void CWinControllerHost::OnUnitResult(const std::string& text, std::uint32_t passed,
                                      std::uint32_t failed) {
    m_display.TakeResultFigures();
    RefreshDisplay();
    SetDlgItemTextW(m_dialog, IDC_UNITS_LINE,
                    WideFromUtf8(DescribeUnits(passed, failed, text)).c_str());
}

void CWinControllerHost::SetProgressRange(std::uint16_t upper) {
    m_progressUpper = upper;
    SendDlgItemMessageW(m_dialog, IDC_PROGRESS, PBM_SETRANGE32, 0, LPARAM(upper));
}

void CWinControllerHost::SetProgressPos(std::uint16_t position) {
    const std::uint16_t shown = m_display.BarCleared() ? 0 : std::min(position, m_progressUpper);
    SendDlgItemMessageW(m_dialog, IDC_PROGRESS, PBM_SETPOS, WPARAM(shown), 0);
}

void CWinControllerHost::ShowMessageBox(const std::string& text, const std::string& caption,
                                        EBoxIcon icon, const std::string& detail) {
    if (std::exchange(m_chooserCancelled, false) && detail.empty()) {
        return;
    }
    const std::string figures = m_display.TakeResultFigures();
    RefreshDisplay();
    // Only a refused file comes with a detail.
    const std::string described =
        detail.empty() ? std::string() : DescribeRefusedFile(m_lastChosen, detail);
    if (m_messageBoxHook) {
        m_messageBoxHook(CWinBoxRequest{text, caption, icon, described, figures});
        return;
    }
    const std::string under = described.empty() ? figures : described;
    const std::string shown = under.empty() ? text : text + "\n\n" + under;
    const UINT type = MB_OK | (icon == EBoxIcon::Warning ? MB_ICONWARNING : 0);
    MessageBoxW(m_dialog, WideFromUtf8(shown).c_str(), WideFromUtf8(caption).c_str(), type);
}

std::optional<std::string> CWinControllerHost::ChooseHexFile() {
    if (m_fileChooserHook) {
        const std::optional<std::string> chosen = m_fileChooserHook();
        m_chooserCancelled = !chosen;
        if (chosen) {
            m_lastChosen = *chosen;
        }
        return chosen;
    }
    // Room for a long path (\\?\ form and all).
    std::vector<wchar_t> file(32768, L'\0');
    static constexpr wchar_t kFilter[] = L"Hex File (*.hex)\0*.hex\0";
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = m_dialog;
    dialog.lpstrFilter = kFilter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = DWORD(file.size());
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                   OFN_EXPLORER | OFN_ENABLESIZING;
    if (GetOpenFileNameW(&dialog) == FALSE) {
        m_chooserCancelled = true;
        return std::nullopt;
    }
    m_lastChosen = Utf8FromWide(file.data());
    return m_lastChosen;
}

} // namespace vantrel
