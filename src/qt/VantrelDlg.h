#pragma once
// The main dialog (template IDD_MAIN): the "Loader" and "Upgrade" buttons, the progress
// bar and the status text over the background picture, and beside them the loaded file
// and the upgrade's phase. A thin view on one interactive upgrade session: the buttons
// send its commands, and its events set the controls and bring the boxes. Closing it
// (Esc, the close box, Alt+F4) during an upgrade asks first.

#include "dialog/DialogSetup.h"
#include "dialog/SupportDetails.h"
#include "dialog/UpgradeDisplay.h"
#include "platform/Clock.h"
#include "qt/Artwork.h"
#include "qt/SessionDriver.h"
#include "session/SessionWait.h"
#include "session/UpgradeSession.h"
#include "settings/Settings.h"
#include "station/BoardLine.h"

#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;

namespace vantrel {

class CWindowIntegration;

// A box the dialog shows: the system's own text and caption, and what it adds below.
struct CMessageBoxRequest {
    std::string m_text;
    std::string m_caption;
    EBoxIcon m_icon{};
    std::string m_detail;  // a refused file's description
    std::string m_figures; // an upgrade's result, shown under the text
    bool m_result = false; // an upgrade's result box: it offers its details
};

class CVantrelDlg : public QDialog, public IBoardLineObserver {
    Q_OBJECT

public:
    // `clock` drives the session and must outlive the dialog.
    CVantrelDlg(IClock& clock, CDialogSetup setup, QWidget* parent = nullptr);
    ~CVantrelDlg() override;

    // Runs the About box modally over the dialog.
    void ShowAbout();
    // Esc, the close box and Alt+F4 all come here: during an upgrade only after a "Yes".
    void reject() override;

    // The file chooser ("Hex File (*.hex)"), opened in the folder of the last file
    // chosen; nullopt when cancelled.
    std::optional<std::string> ChooseHexFile();

    // Test seams: they stand in for the modal boxes, the file dialog and the question
    // asked before closing during an upgrade (which gets the question and answers true
    // for "Yes").
    using MessageBoxHook = std::function<void(const CMessageBoxRequest&)>;
    using FileChooserHook = std::function<std::optional<std::string>()>;
    using CloseQuestionHook = std::function<bool(const QString&)>;
    using QuestionHook = CloseQuestionHook;
    // Stands in for the system's sound when a board of the line fails.
    using SoundHook = std::function<void()>;
    void SetSoundHook(SoundHook hook) { m_soundHook = std::move(hook); }
    // Stands in for "Save log…"'s file dialog: gets the name it suggests, returns the
    // file chosen (nullopt: cancelled).
    using SaveChooserHook = std::function<std::optional<std::string>(const QString&)>;
    void SetMessageBoxHook(MessageBoxHook hook) { m_messageBoxHook = std::move(hook); }
    void SetFileChooserHook(FileChooserHook hook) { m_fileChooserHook = std::move(hook); }
    void SetCloseQuestionHook(CloseQuestionHook hook) { m_closeQuestionHook = std::move(hook); }
    // Stands in for the question whether to load the last firmware again.
    void SetOfferQuestionHook(QuestionHook hook) { m_offerQuestionHook = std::move(hook); }
    void SetSaveChooserHook(SaveChooserHook hook) { m_saveChooserHook = std::move(hook); }

    // For tests.
    const CUpgradeSession& Session() const { return *m_session; }
    bool Upgrading() const { return m_session->Upgrading(); }
    QPushButton& LoaderButton() const { return *m_loaderButton; }
    QPushButton& UpgradeButton() const { return *m_upgradeButton; }
    QProgressBar& Progress() const { return *m_progress; }
    QLabel& Status() const { return *m_status; }
    QLabel& FileLine() const { return *m_fileLine; }
    QLabel& PhaseLine() const { return *m_phaseLine; }
    QCheckBox& EachBoardBox() const { return *m_eachBoard; }
    QLabel& UnitsLine() const { return *m_unitsLine; }
    QLabel& FailureLine() const { return *m_failureLine; }
    QPushButton& AcknowledgeButton() const { return *m_acknowledge; }
    qint64 BackgroundCacheKey() const { return m_background.CacheKey(); }
    const QString& LastFolder() const { return m_lastFolder; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // ISessionObserver
    void OnPhase(EUpgradePhase phase) override;
    void OnIdentity(const CDeviceIdentity& identity) override { m_support.OnIdentity(identity); }
    void OnProgress(const CSessionProgress& progress) override;
    void OnCapabilities(const CCapabilities& capabilities) override;
    void OnConnection(bool connected) override;
    void OnBar(std::uint16_t upper, std::uint16_t position) override;
    void OnLoaded(const CSessionLoad& load) override;
    void OnVerified(bool matches) override;
    void OnUnitEnded(const CSessionOutcome& outcome, const CStationTotals& totals) override;
    void OnFailureSound() override;

protected:
    // What the session tells of each upgrade's end; a test may watch it go by.
    void OnOutcome(const CSessionOutcome& outcome) override;

private:
    void CreateControls();
    void OnInitDialog();
    void OnLoader();
    // A file from the chooser, a drop or the last run: loaded, and remembered.
    void LoadChosen(const std::string& path);
    void OfferLastFirmware();
    void SetAccessibleTexts();
    void OnUpgrade();
    void OnEachBoard(bool on);
    void OnAcknowledge();
    // The failure the line holds, or nothing when none waits.
    void ShowHeldFailure();
    void ApplyButtons();
    void RefreshDisplay();
    // Shown once the event that brought it is over, never from within the session's step.
    void QueueBox(CMessageBoxRequest request);
    void ShowBox(const CMessageBoxRequest& request);
    // A result box's "Copy details" and "Save log…", which leave the box open.
    void AddSupportButtons(QMessageBox& box, const CMessageBoxRequest& request);
    void SaveLog(QWidget& owner);
    // The first enabled button takes the focus when nothing has it.
    void FocusFirstEnabled();
    void KeepOnScreen();
    bool AskToClose();

    IClock& m_clock;
    QIcon m_hIcon;
    CToolSettings m_settings;
    QFont m_statusFont;
    QPushButton* m_loaderButton = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_upgradeButton = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_fileLine = nullptr;
    QLabel* m_phaseLine = nullptr;
    QCheckBox* m_eachBoard = nullptr;
    QLabel* m_unitsLine = nullptr;
    QLabel* m_failureLine = nullptr;
    QPushButton* m_acknowledge = nullptr;
    bool m_eachBoardUsed = false; // the check box has been clicked since the start
    CUpgradeDisplay m_display;
    CCapabilities m_caps;
    std::uint16_t m_progressUpper = 0;
    QString m_lastFolder;
    std::string m_lastChosen;              // the file last given to the session
    QPointer<QMessageBox> m_closeQuestion; // open while the question is asked
    bool m_questionWithdrawn = false;
    bool m_asking = false;
    MessageBoxHook m_messageBoxHook;
    FileChooserHook m_fileChooserHook;
    CloseQuestionHook m_closeQuestionHook;
    QuestionHook m_offerQuestionHook;
    SoundHook m_soundHook;
    SaveChooserHook m_saveChooserHook;
    std::optional<std::string> m_lastFirmwareStore;
    // What the result box copies and saves; it sees the link before the session does.
    CDialogSupport m_support;
    CSystemWait m_wait;
    // Between the session and the dialog: "Upgrade every board that connects".
    CBoardLine m_line{*this};
    // Declared before the driver, which goes first and so never steps a session that is
    // gone.
    std::unique_ptr<CUpgradeSession> m_session;
    CQtSessionDriver m_driver;
    std::unique_ptr<CWindowIntegration> m_integration; // from the first show on
    CScaledBackground m_background;
    bool m_initialised = false;
    int m_frameLooks = 0; // looks for the window manager's frame so far
};

} // namespace vantrel
