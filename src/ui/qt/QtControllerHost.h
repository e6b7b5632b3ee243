#pragma once
// The upgrade controller's host on Qt widgets: timers by id, the two buttons, the status
// text, the progress bar, modal message boxes and the file chooser of the main dialog.
//
// Message boxes and the file chooser run nested event loops, as modal windows do: while
// one is open, timers, engine notifications and device events keep being delivered and
// may open further boxes on top. Nothing here keeps a box beyond its own call, so boxes
// can nest to any depth.

#include "ui/ControllerHost.h"
#include "ui/UpgradeDisplay.h"

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;

namespace vantrel {

struct CMessageBoxRequest {
    std::string m_text;
    std::string m_caption;
    EBoxIcon m_icon = EBoxIcon::None;
    std::string m_detail;
    std::string m_figures; // an upgrade's result, shown under the text
};

class CQtControllerHost final : public IControllerHost {
public:
    using TimerHandler = std::function<void(int timerId)>;
    // Test seams: when set, they stand in for the modal box and the file dialog.
    using MessageBoxHook = std::function<void(const CMessageBoxRequest&)>;
    using FileChooserHook = std::function<std::optional<std::string>()>;

    // The widgets belong to `owner`, which also owns the boxes and the chooser; all must
    // outlive the host. `onTimer` gets the id of each expiring timer.
    CQtControllerHost(QWidget& owner, QPushButton& loader, QPushButton& upgrade, QLabel& status,
                      QProgressBar& progress, TimerHandler onTimer);
    ~CQtControllerHost() override;
    CQtControllerHost(const CQtControllerHost&) = delete;
    CQtControllerHost& operator=(const CQtControllerHost&) = delete;

    void SetTimer(int timerId, std::uint32_t periodMs) override;
    void KillTimer(int timerId) override;
    // Only IDC_LOADER and IDC_UPGRADE are buttons; other ids are ignored (and read as
    // disabled).
    void EnableButton(int controlId, bool enable) override;
    bool IsButtonEnabled(int controlId) const override;
    void SetStatusText(const std::string& text) override;
    // An upper bound of 0 shows an empty bar, not a busy indicator; positions beyond the
    // range are clamped to it.
    void SetProgressRange(std::uint16_t upper) override;
    void SetProgressPos(std::uint16_t position) override;
    // Warning icon or none, an OK button, `detail` behind the box's details button.
    void ShowMessageBox(const std::string& text, const std::string& caption, EBoxIcon icon,
                        const std::string& detail) override;
    // Opens in the folder of the last file chosen during this session. A cancelled
    // chooser is no error: the box that would say so is not shown.
    std::optional<std::string> ChooseHexFile() override;
    // Shown on the labels; "Upgrade" comes back on its own when a new device answers and
    // a file is loaded. During erase, programming and verify both buttons show disabled
    // whatever the controller's states, which IsButtonEnabled keeps reporting.
    void OnPhase(EUpgradePhase phase) override;
    void OnProgress(std::uint32_t recordsSent, std::uint32_t recordsTotal) override;
    void OnVerified(bool matches) override;
    // The result goes on the units line, its figures nowhere: the phase line already
    // says how the board ended.
    void OnUnitResult(const std::string& text, std::uint32_t passed, std::uint32_t failed) override;

    // What the two labels beside the template's controls show; both must outlive the
    // host.
    void AttachDisplay(CUpgradeDisplay& display, QLabel& fileLine, QLabel& phaseLine);
    // The line that counts the units; it must outlive the host.
    void AttachUnitsLine(QLabel& unitsLine) { m_unitsLine = &unitsLine; }
    // After a file has loaded: names it on the labels.
    void ShowLoadedFile(CLoadedFile file);
    // Ends the Loader command: a later box is no longer the load's.
    void EndLoad() { m_chooserCancelled = false; }

    void SetMessageBoxHook(MessageBoxHook hook) { m_messageBoxHook = std::move(hook); }
    void SetFileChooserHook(FileChooserHook hook) { m_fileChooserHook = std::move(hook); }

    // For tests: whether a timer is armed and with which period (0 when not armed), and
    // how many boxes are open right now.
    bool IsTimerActive(int timerId) const;
    int TimerPeriod(int timerId) const;
    int OpenMessageBoxes() const { return m_openBoxes; }
    const QString& LastFolder() const { return m_lastFolder; }

private:
    QPushButton* Button(int controlId) const;
    void ApplyButtons();
    void RefreshDisplay();

    QWidget& m_owner;
    QPushButton& m_loader;
    QPushButton& m_upgrade;
    QLabel& m_status;
    QProgressBar& m_progress;
    TimerHandler m_onTimer;
    std::map<int, std::unique_ptr<QTimer>> m_timers;
    std::uint16_t m_progressUpper = 0;
    int m_openBoxes = 0;
    QString m_lastFolder;
    std::string m_lastChosen; // the file last given to the controller
    bool m_chooserCancelled = false;
    bool m_busy = false;           // erase, programming or verify
    std::map<int, bool> m_enabled; // the buttons' states as the controller set them
    CUpgradeDisplay* m_display = nullptr;
    QLabel* m_fileLine = nullptr;
    QLabel* m_phaseLine = nullptr;
    QLabel* m_unitsLine = nullptr;
    MessageBoxHook m_messageBoxHook;
    FileChooserHook m_fileChooserHook;
};

} // namespace vantrel
