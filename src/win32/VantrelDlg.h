#pragma once
// The main dialog on Win32 (template IDD_MAIN): the "Loader" and "Upgrade" buttons, the
// progress bar and the status text over the background picture, and beside them the
// loaded file and the upgrade's phase. A thin view on one interactive upgrade session:
// the buttons send its commands, and its events set the controls and bring the boxes.
// Esc, the close box, Alt+F4 and the system menu's Close ask first during an upgrade;
// destroying the object ends the session. It speaks the user's language (win32/WinTexts.h),
// takes a firmware file dropped on it as the chooser's, and offers the file chosen last
// time at start.

#include "dialog/DialogSetup.h"
#include "dialog/SupportDetails.h"
#include "dialog/UpgradeDisplay.h"
#include "platform/Clock.h"
#include "session/SessionWait.h"
#include "session/UpgradeSession.h"
#include "session/windows/DeviceChange.h"
#include "station/BoardLine.h"
#include "win32/Background.h"
#include "win32/WinSessionDriver.h"
#include "win32/WinTexts.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <windows.h>

namespace vantrel {

// A box the dialog shows: the system's own text and caption, and what it adds below.
struct CWinBoxRequest {
    std::string m_text;
    std::string m_caption;
    EBoxIcon m_icon = EBoxIcon::None;
    std::string m_detail;  // a refused file's description
    std::string m_figures; // an upgrade's result, shown under the text
    bool m_result = false; // an upgrade's result box: it offers its details
};

// Ids of what the dialog adds beside the template's controls: two lines, the check box
// that upgrades every board that connects, the line that counts its units, and a failed
// board's line with the button that acknowledges it.
constexpr int IDC_FILE_LINE = 1040;
constexpr int IDC_PHASE_LINE = 1041;
constexpr int IDC_EACH_BOARD = 1042;
constexpr int IDC_UNITS_LINE = 1043;
constexpr int IDC_FAILURE_LINE = 1044;
constexpr int IDC_ACKNOWLEDGE = 1045;
// The labels that name the bar and the lines for a screen reader: hidden, each just
// before the control it names in the window order, where MSAA looks for a label.
constexpr int IDC_PROGRESS_LABEL = 1050;
constexpr int IDC_STATUS_LABEL = 1051;
constexpr int IDC_FILE_LABEL = 1052;
constexpr int IDC_PHASE_LABEL = 1053;
constexpr int IDC_UNITS_LABEL = 1054;
constexpr int IDC_FAILURE_LABEL = 1055;
// The result box's buttons beside OK: "Copy details" and "Save log…".
constexpr int IDC_COPY_DETAILS = 1060;
constexpr int IDC_SAVE_LOG = 1061;

// Posted to show the oldest queued box, once the event that brought it is over.
constexpr UINT WM_SHOW_BOX = WM_APP + 2;
// Posted at start to offer the firmware chosen last time, once the dialog is up.
constexpr UINT WM_OFFER_LAST_FIRMWARE = WM_APP + 3;

class CVantrelDlg final : public IBoardLineObserver {
public:
    // `clock` drives the engine and must outlive the dialog. The templates, pictures and
    // string tables come from `module`'s resources; the language is the first of
    // `languages` that has a catalogue, or with none given, of the user's UI languages.
    CVantrelDlg(IClock& clock, CDialogSetup setup, HINSTANCE module,
                std::span<const std::string> languages = {});
    ~CVantrelDlg() override;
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

    // The system's file-open dialog ("Hex File (*.hex)"); nullopt when cancelled.
    std::optional<std::string> ChooseHexFile();

    // Test seams: they stand in for the message boxes, the file dialog and the question
    // asked before closing during an upgrade (which gets the question and answers true
    // for "Yes").
    using MessageBoxHook = std::function<void(const CWinBoxRequest&)>;
    using FileChooserHook = std::function<std::optional<std::string>()>;
    using CloseQuestionHook = std::function<bool(const std::string&)>;
    using QuestionHook = CloseQuestionHook;
    // Stands in for the system's sound when a board of the line fails.
    using SoundHook = std::function<void()>;
    void SetSoundHook(SoundHook hook) { m_soundHook = std::move(hook); }
    // Stands in for "Save log…"'s file dialog: gets the name it suggests (UTF-8),
    // returns the file chosen (nullopt: cancelled).
    using SaveChooserHook = std::function<std::optional<std::string>(const std::string&)>;
    void SetMessageBoxHook(MessageBoxHook hook) { m_messageBoxHook = std::move(hook); }
    void SetFileChooserHook(FileChooserHook hook) { m_fileChooserHook = std::move(hook); }
    void SetCloseQuestionHook(CloseQuestionHook hook) { m_closeQuestionHook = std::move(hook); }
    // Stands in for the question whether to load the last firmware again (it gets the
    // question as shown, in UTF-8).
    void SetOfferQuestionHook(QuestionHook hook) { m_offerQuestionHook = std::move(hook); }
    void SetSaveChooserHook(SaveChooserHook hook) { m_saveChooserHook = std::move(hook); }

    // For tests.
    HWND Window() const { return m_window; }
    bool Upgrading() const { return m_session->Upgrading(); }
    const CUpgradeSession& Session() const { return *m_session; }
    const CWinBackground& Background() const { return m_background; }
    HFONT StatusFont() const { return m_statusFont; }
    const CWinTexts& Texts() const { return m_texts; }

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
    void OnOutcome(const CSessionOutcome& outcome) override;

    // Whether a key held since the result came is repeating: such a press starts nothing.
    static bool IsHeldActivationKey(const MSG& message);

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
    // A file from the chooser, a drop or the last run: loaded, and remembered.
    void LoadChosen(const std::string& path);
    void OnDropFiles(HDROP drop);
    void OfferLastFirmware();
    void CreateLabels();
    void OnUpgrade();
    void ApplyButtons();
    void RefreshDisplay();
    void QueueBox(CWinBoxRequest request);
    void ShowNextBox();
    // An upgrade's result with "Copy details" and "Save log…" beside OK, which leave it
    // open; false when the system has no task dialog (the caller shows a plain box).
    bool ShowResultBox(const std::wstring& text, const std::wstring& caption, bool warning);
    static HRESULT CALLBACK ResultBoxProc(HWND box, UINT notification, WPARAM wParam, LPARAM lParam,
                                          LONG_PTR self);
    void CopyDetails(HWND box, const std::wstring& shown);
    void SaveLog(HWND box);
    void WithdrawCloseQuestion();
    void CreateLines();
    void OnEachBoard();
    void OnAcknowledge();
    // The failure the line holds, or nothing when none waits.
    void ShowHeldFailure();
    void SetStatusFont(UINT dpi);
    // The first enabled button takes the focus when nothing enabled has it.
    void FocusFirstEnabled();

    HINSTANCE m_module;
    CWinTexts m_texts;
    // What the result box copies and saves; it sees the link before the session does.
    CDialogSupport m_support;
    HICON m_hIcon;
    CToolSettings m_settings;
    CSystemWait m_wait;
    // Between the session and the dialog: "Upgrade every board that connects".
    CBoardLine m_line{*this};
    std::unique_ptr<CUpgradeSession> m_session;
    std::unique_ptr<CWinSessionDriver> m_driver; // while the window lives
    HHOOK m_keyHook = nullptr;
    HFONT m_statusFont = nullptr;
    HWND m_window = nullptr;
    bool m_modal = false;
    bool m_closed = false;
    bool m_eachBoardUsed = false; // the check box has been clicked since the start
    CWinBackground m_background;
    CUpgradeDisplay m_display;
    CCapabilities m_caps;
    std::uint16_t m_progressUpper = 0;
    std::string m_lastChosen;           // the file last given to the session
    std::deque<CWinBoxRequest> m_boxes; // queued, not yet shown
    bool m_asking = false;              // the close question is open
    bool m_questionWithdrawn = false;
    MessageBoxHook m_messageBoxHook;
    FileChooserHook m_fileChooserHook;
    CloseQuestionHook m_closeQuestionHook;
    QuestionHook m_offerQuestionHook;
    SoundHook m_soundHook;
    SaveChooserHook m_saveChooserHook;
    std::wstring m_resultShown; // the text of the result box that is open
    std::optional<std::string> m_lastFirmwareStore;
};

// The About box (template IDD_ABOUT), centred over `owner`: the product and its version in
// its second control, the maker's web address in its third; its caption and button in
// the words of `texts`.
void ShowAboutBox(HINSTANCE module, HWND owner, const std::string& webAddress,
                  const CWinTexts& texts);

} // namespace vantrel
