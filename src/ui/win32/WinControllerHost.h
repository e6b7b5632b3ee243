#pragma once
// The upgrade controller's host on a Win32 dialog: the window's timers by id, the two
// buttons, the status text, the progress bar, message boxes owned by the dialog and the
// system's file-open dialog. Message boxes and the file dialog run their own modal loops,
// in which timers and posted notifications keep being delivered.

#include "ui/ControllerHost.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <windows.h>

namespace vantrel {

struct CWinBoxRequest {
    std::string m_text;
    std::string m_caption;
    EBoxIcon m_icon = EBoxIcon::None;
    std::string m_detail;
};

class CWinControllerHost final : public IControllerHost {
public:
    // Test seams: when set, they stand in for the message box and the file dialog.
    using MessageBoxHook = std::function<void(const CWinBoxRequest&)>;
    using FileChooserHook = std::function<std::optional<std::string>()>;

    // `dialog` holds the controls and receives WM_TIMER; it must outlive the host's use.
    explicit CWinControllerHost(HWND dialog) : m_dialog(dialog) {}

    void SetTimer(int timerId, std::uint32_t periodMs) override;
    void KillTimer(int timerId) override;
    // Only IDC_LOADER and IDC_UPGRADE are buttons; other ids are ignored.
    void EnableButton(int controlId, bool enable) override;
    // The button's own state: a box over the dialog disables the dialog, not the button.
    bool IsButtonEnabled(int controlId) const override;
    void SetStatusText(const std::string& text) override;
    void SetProgressRange(std::uint16_t upper) override;
    // Clamped to the range last set.
    void SetProgressPos(std::uint16_t position) override;
    // OK, the warning icon or none; a refused file's description as a second paragraph.
    void ShowMessageBox(const std::string& text, const std::string& caption, EBoxIcon icon,
                        const std::string& detail) override;
    std::optional<std::string> ChooseHexFile() override;

    void SetMessageBoxHook(MessageBoxHook hook) { m_messageBoxHook = std::move(hook); }
    void SetFileChooserHook(FileChooserHook hook) { m_fileChooserHook = std::move(hook); }

    // For tests: the period of an armed timer, 0 when it is not armed.
    std::uint32_t TimerPeriod(int timerId) const;

private:
    HWND m_dialog;
    std::map<int, std::uint32_t> m_armed;
    std::uint16_t m_progressUpper = 0;
    std::string m_lastChosen; // the file last given to the controller
    MessageBoxHook m_messageBoxHook;
    FileChooserHook m_fileChooserHook;
};

} // namespace vantrel
