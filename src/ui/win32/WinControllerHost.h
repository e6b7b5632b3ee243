#pragma once
// The upgrade controller's host on a Win32 dialog: the window's timers by id, the two
// buttons, the status text, the progress bar, message boxes owned by the dialog and the
// system's file-open dialog. Message boxes and the file dialog run their own modal loops,
// in which timers and posted notifications keep being delivered.

#include "ui/ControllerHost.h"
#include "ui/UpgradeDisplay.h"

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
    std::string m_figures; // an upgrade's result, shown under the text
};

// Ids of what the dialog adds beside the template's controls: two lines, the check box
// that upgrades every board that connects, and the line that counts its units.
constexpr int IDC_FILE_LINE = 1040;
constexpr int IDC_PHASE_LINE = 1041;
constexpr int IDC_EACH_BOARD = 1042;
constexpr int IDC_UNITS_LINE = 1043;

class CWinControllerHost final : public IControllerHost {
public:
    // Test seams: when set, they stand in for the message box and the file dialog.
    using MessageBoxHook = std::function<void(const CWinBoxRequest&)>;
    using FileChooserHook = std::function<std::optional<std::string>()>;

    // `dialog` holds the controls and receives WM_TIMER; it must outlive the host's use.
    // `display` words the two added lines and must outlive the host.
    CWinControllerHost(HWND dialog, CUpgradeDisplay& display)
        : m_dialog(dialog), m_display(display) {}

    void SetTimer(int timerId, std::uint32_t periodMs) override;
    void KillTimer(int timerId) override;
    // Only IDC_LOADER and IDC_UPGRADE are buttons; other ids are ignored. During erase,
    // programming and verify both show disabled whatever the controller's states, which
    // IsButtonEnabled keeps reporting.
    void EnableButton(int controlId, bool enable) override;
    bool IsButtonEnabled(int controlId) const override;
    void SetStatusText(const std::string& text) override;
    void SetProgressRange(std::uint16_t upper) override;
    // Clamped to the range last set.
    void SetProgressPos(std::uint16_t position) override;
    // OK, the warning icon or none; a refused file's description as a second paragraph.
    void ShowMessageBox(const std::string& text, const std::string& caption, EBoxIcon icon,
                        const std::string& detail) override;
    // A cancelled chooser is no error: the box that would say so is not shown.
    std::optional<std::string> ChooseHexFile() override;
    // Shown on the added lines; "Upgrade" comes back on its own when a new device answers
    // and a file is loaded.
    void OnPhase(EUpgradePhase phase) override;
    void OnProgress(std::uint32_t recordsSent, std::uint32_t recordsTotal) override;
    void OnVerified(bool matches) override;
    // The result goes on the units line, its figures nowhere: the phase line already
    // says how the board ended.
    void OnUnitResult(const std::string& text, std::uint32_t passed, std::uint32_t failed) override;

    // After a file has loaded: names it on the lines.
    void ShowLoadedFile(CLoadedFile file);
    // Ends the Loader command: a later box is no longer the load's.
    void EndLoad() { m_chooserCancelled = false; }
    void RefreshDisplay();

    void SetMessageBoxHook(MessageBoxHook hook) { m_messageBoxHook = std::move(hook); }
    void SetFileChooserHook(FileChooserHook hook) { m_fileChooserHook = std::move(hook); }

    // For tests: the period of an armed timer, 0 when it is not armed.
    std::uint32_t TimerPeriod(int timerId) const;

private:
    void ApplyButtons();

    HWND m_dialog;
    CUpgradeDisplay& m_display;
    bool m_chooserCancelled = false;
    bool m_busy = false;           // erase, programming or verify
    std::map<int, bool> m_enabled; // the buttons' states as the controller set them
    std::map<int, std::uint32_t> m_armed;
    std::uint16_t m_progressUpper = 0;
    std::string m_lastChosen; // the file last given to the controller
    MessageBoxHook m_messageBoxHook;
    FileChooserHook m_fileChooserHook;
};

} // namespace vantrel
