#include "ui/win32/WinControllerHost.h"

#include "platform/windows/WideText.h"
#include "ui/RefusedFile.h"

#include <algorithm>
#include <commctrl.h>
#include <commdlg.h>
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
        EnableWindow(GetDlgItem(m_dialog, controlId), enable ? TRUE : FALSE);
    }
}

bool CWinControllerHost::IsButtonEnabled(int controlId) const {
    if (controlId != IDC_LOADER && controlId != IDC_UPGRADE) {
        return false;
    }
    const HWND button = GetDlgItem(m_dialog, controlId);
    return button != nullptr && IsWindowEnabled(button) != FALSE;
}

void CWinControllerHost::SetStatusText(const std::string& text) {
    SetDlgItemTextW(m_dialog, IDC_STATUS, WideFromUtf8(text).c_str());
}

void CWinControllerHost::SetProgressRange(std::uint16_t upper) {
    m_progressUpper = upper;
    SendDlgItemMessageW(m_dialog, IDC_PROGRESS, PBM_SETRANGE32, 0, LPARAM(upper));
}

void CWinControllerHost::SetProgressPos(std::uint16_t position) {
    SendDlgItemMessageW(m_dialog, IDC_PROGRESS, PBM_SETPOS,
                        WPARAM(std::min(position, m_progressUpper)), 0);
}

void CWinControllerHost::ShowMessageBox(const std::string& text, const std::string& caption,
                                        EBoxIcon icon, const std::string& detail) {
    // Only a refused file comes with a detail.
    const std::string described =
        detail.empty() ? std::string() : DescribeRefusedFile(m_lastChosen, detail);
    if (m_messageBoxHook) {
        m_messageBoxHook(CWinBoxRequest{text, caption, icon, described});
        return;
    }
    const std::string shown = described.empty() ? text : text + "\n\n" + described;
    const UINT type = MB_OK | (icon == EBoxIcon::Warning ? MB_ICONWARNING : 0);
    MessageBoxW(m_dialog, WideFromUtf8(shown).c_str(), WideFromUtf8(caption).c_str(), type);
}

std::optional<std::string> CWinControllerHost::ChooseHexFile() {
    if (m_fileChooserHook) {
        const std::optional<std::string> chosen = m_fileChooserHook();
        m_lastChosen = chosen.value_or(std::string());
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
        return std::nullopt;
    }
    m_lastChosen = Utf8FromWide(file.data());
    return m_lastChosen;
}

} // namespace vantrel
