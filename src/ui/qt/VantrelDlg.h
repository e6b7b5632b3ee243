#pragma once
// The main dialog (template IDD_MAIN): the "Loader" and "Upgrade" buttons, the progress
// bar and the status text over the background picture, with the upgrade controller
// behind them, and beside them the loaded file and the upgrade's phase. Closing it (Esc,
// the close box, Alt+F4) during an upgrade asks first; destroying it stops the engine's
// worker before anything else goes.

#include "engine/LoaderEngine.h"
#include "platform/Clock.h"
#include "settings/Settings.h"
#include "ui/DialogSetup.h"
#include "ui/UpgradeController.h"
#include "ui/UpgradeDisplay.h"
#include "ui/qt/Artwork.h"
#include "ui/qt/DeviceWatcher.h"
#include "ui/qt/QtControllerHost.h"
#include "ui/qt/QtLoaderSink.h"

#include <QDialog>
#include <QIcon>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace vantrel {

class CWindowIntegration;

class CVantrelDlg : public QDialog {
    Q_OBJECT

public:
    // `clock` drives the engine and must outlive the dialog.
    CVantrelDlg(IClock& clock, CDialogSetup setup, QWidget* parent = nullptr);
    ~CVantrelDlg() override;

    // Runs the About box modally over the dialog.
    void ShowAbout();
    // Esc, the close box and Alt+F4 all come here: during an upgrade only after a "Yes".
    void reject() override;

    // Test seam: stands in for the question asked before closing during an upgrade; it
    // gets the question and answers true for "Yes".
    using CloseQuestionHook = std::function<bool(const QString&)>;
    void SetCloseQuestionHook(CloseQuestionHook hook) { m_closeQuestionHook = std::move(hook); }

    // For tests.
    CQtControllerHost& Host() { return *m_host; }
    const CUpgradeController& Controller() const { return *m_controller; }
    QPushButton& LoaderButton() const { return *m_loaderButton; }
    QPushButton& UpgradeButton() const { return *m_upgradeButton; }
    QProgressBar& Progress() const { return *m_progress; }
    QLabel& Status() const { return *m_status; }
    QLabel& FileLine() const { return *m_fileLine; }
    QLabel& PhaseLine() const { return *m_phaseLine; }
    QCheckBox& EachBoardBox() const { return *m_eachBoard; }
    QLabel& UnitsLine() const { return *m_unitsLine; }
    qint64 BackgroundCacheKey() const { return m_background.CacheKey(); }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void CreateControls();
    void OnInitDialog();
    void OnTimer(int timerId);
    void OnNotification(const CLoaderNotification& notification);
    void OnDeviceEvent(const CDeviceEvent& event);
    // After every controller call that may have opened or closed the link.
    void WatchTransport();
    void OnLoader();
    void OnUpgrade();
    void OnEachBoard(bool on);
    // The first enabled button takes the focus when nothing has it.
    void FocusFirstEnabled();
    void KeepOnScreen();
    bool AskToClose();

    QIcon m_hIcon;
    CToolSettings m_settings;
    // Declared before the engine: the engine's worker posts into it until the engine's
    // destructor has stopped that worker.
    CQtLoaderSink m_sink;
    CLoaderEngine m_engine;
    QFont m_statusFont;
    QPushButton* m_loaderButton = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_upgradeButton = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_fileLine = nullptr;
    QLabel* m_phaseLine = nullptr;
    QCheckBox* m_eachBoard = nullptr;
    QLabel* m_unitsLine = nullptr;
    bool m_eachBoardUsed = false; // the check box has been clicked since the start
    CUpgradeDisplay m_display;
    CloseQuestionHook m_closeQuestionHook;
    std::unique_ptr<CQtControllerHost> m_host;
    std::unique_ptr<CUpgradeController> m_controller;
    CDeviceWatcher m_watcher;
    std::unique_ptr<CWindowIntegration> m_integration; // from the first show on
    CScaledBackground m_background;
    bool m_initialised = false;
};

} // namespace vantrel
