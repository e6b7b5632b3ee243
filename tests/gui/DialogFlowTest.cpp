// The main dialog driven like a user would, against the in-process simulator: connect,
// load the example firmware, upgrade, and see the device leave; closing mid-upgrade;
// the About box.

#include "GuiTestSupport.h"
#include "qt/AboutDlg.h"
#include "qt/DialogTemplates.h"
#include "usb/SimTransport.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <functional>
#include <vector>

namespace vantrel {
namespace {

// Generous: the machine may be busy, and every wait ends at its first success.
constexpr int kConnectWaitMs = 20000;
constexpr int kUpgradeWaitMs = 60000;

// The dialog over the in-process simulator, started from a vantrel-gui command line, with
// its boxes and file choices caught through the host's seams.
struct CSimulatedDialog {
    // Marks the test failed (and leaves m_dialog null) when something cannot be set up.
    void Start(const QString& deviceSpec, const QStringList& more = {}) {
        CDialogSetup setup;
        std::string error;
        QVERIFY2(testing::MakeDialogSetup(QStringList{"--device", deviceSpec} + more, m_clock,
                                          setup, error),
                 error.c_str());
        auto* simulator = dynamic_cast<CSimTransport*>(setup.m_transport.get());
        QVERIFY(simulator != nullptr);
        m_device = simulator->Device();
        m_firmware = testing::FirmwareForDefaultSettings(m_scratch);
        QVERIFY(!m_firmware.isEmpty());

        m_dialog = std::make_unique<CVantrelDlg>(m_clock, std::move(setup));
        m_dialog->SetMessageBoxHook([this](const CMessageBoxRequest& request) {
            m_boxes.push_back(request);
            m_progressAtBox = {m_dialog->Progress().value(), m_dialog->Progress().maximum()};
        });
        m_dialog->SetFileChooserHook([this]() -> std::optional<std::string> {
            ++m_choices;
            return QFile::encodeName(m_firmware).toStdString();
        });
        m_dialog->SetSoundHook([this] { ++m_sounds; });
        m_dialog->show();
    }

    CSteadyClock m_clock;
    QTemporaryDir m_scratch;
    QString m_firmware;
    std::shared_ptr<CDeviceSimulator> m_device;
    std::unique_ptr<CVantrelDlg> m_dialog;
    std::vector<CMessageBoxRequest> m_boxes;
    std::pair<int, int> m_progressAtBox{-1, -1}; // value and maximum as the last box came
    int m_choices = 0;
    int m_sounds = 0;
};

} // namespace

class CDialogFlowTest : public QObject {
    Q_OBJECT

private slots:
    void UpgradesTheSimulatedDevice();
    void ProgressBarIsFullWhenTheUpgradeCompletes();
    void ClosingDuringAnUpgradeAsksFirst();
    void ShowsTheFileThePhaseAndTheFigures();
    void UpgradesEveryBoardThatConnects();
    void HoldsAFailedBoardUntilAcknowledged_data();
    void HoldsAFailedBoardUntilAcknowledged();
    void ReportsAnUnplugAtOnceWithItsStep();
    void AHeldKeyAfterSuccessStartsNothing();
    void ACloseQuestionThatTheEndMadeMootIsWithdrawn();
    void TheResultBoxCopiesAndSavesItsDetails();
    void SavesScreenshotsWhenAsked();
    void F1ShowsTheAboutBoxWithTheMakersAddress();
};

void CDialogFlowTest::UpgradesTheSimulatedDevice() {
    CSimulatedDialog run;
    run.Start(QStringLiteral("sim:fast"));
    QVERIFY(run.m_dialog);
    CVantrelDlg& dialog = *run.m_dialog;
    const std::vector<CMessageBoxRequest>& boxes = run.m_boxes;

    // Start-up: nothing to press until the device has answered.
    QVERIFY(!dialog.LoaderButton().isEnabled());
    QVERIFY(!dialog.UpgradeButton().isEnabled());
    QCOMPARE(dialog.Status().text(), QStringLiteral("Disconnected"));

    QTRY_COMPARE_WITH_TIMEOUT(dialog.Status().text(), QStringLiteral("Connected"), kConnectWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.LoaderButton().isEnabled(), kConnectWaitMs);
    QVERIFY(!dialog.UpgradeButton().isEnabled());

    QTest::mouseClick(&dialog.LoaderButton(), Qt::LeftButton);
    QCOMPARE(run.m_choices, 1);
    // The file is read and checked off the dialog's thread; "Upgrade" comes once it is in.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.UpgradeButton().isEnabled() || !boxes.empty(), kConnectWaitMs);
    QVERIFY2(boxes.empty(), boxes.empty() ? "" : boxes.front().m_detail.c_str());

    QTest::mouseClick(&dialog.UpgradeButton(), Qt::LeftButton);
    QVERIFY(!dialog.LoaderButton().isEnabled());
    QVERIFY(!dialog.UpgradeButton().isEnabled());

    QTRY_VERIFY_WITH_TIMEOUT(!boxes.empty(), kUpgradeWaitMs);
    QCOMPARE(boxes.size(), std::size_t(1));
    QCOMPARE(boxes[0].m_text, std::string("Programming completed!"));
    QCOMPARE(boxes[0].m_caption, std::string("Upgrade finished"));
    QVERIFY(boxes[0].m_icon == EBoxIcon::None);

    // The device leaves its bootloader after CMD_RUN and does not come back.
    QTRY_COMPARE_WITH_TIMEOUT(run.m_device->Counters().Frames(CMD_RUN), 1u, kConnectWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(dialog.Status().text(), QStringLiteral("Disconnected"),
                              kConnectWaitMs);
    QVERIFY(!dialog.LoaderButton().isEnabled());
    QVERIFY(!dialog.UpgradeButton().isEnabled());
    QCOMPARE(boxes.size(), std::size_t(1));
}

void CDialogFlowTest::ProgressBarIsFullWhenTheUpgradeCompletes() {
    CSimulatedDialog run;
    run.Start(QStringLiteral("sim:fast"));
    QVERIFY(run.m_dialog);
    CVantrelDlg& dialog = *run.m_dialog;
    QTRY_VERIFY_WITH_TIMEOUT(dialog.LoaderButton().isEnabled(), kConnectWaitMs);
    dialog.LoaderButton().click();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.UpgradeButton().isEnabled(), kConnectWaitMs);
    dialog.UpgradeButton().click();
    QTRY_VERIFY_WITH_TIMEOUT(!run.m_boxes.empty(), kUpgradeWaitMs);
    QCOMPARE(run.m_boxes[0].m_text, std::string("Programming completed!"));

    const auto [value, maximum] = run.m_progressAtBox;
    QVERIFY(maximum > 0);
    QCOMPARE(value, maximum);
}

void CDialogFlowTest::ClosingDuringAnUpgradeAsksFirst() {
    struct CCloseWay {
        const char* m_name;
        std::function<void(CVantrelDlg&)> m_close;
    };
    const CCloseWay ways[] = {
        {"Esc", [](CVantrelDlg& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }},
        // The title bar's close and Alt+F4 both reach the dialog as a close request.
        {"close box", [](CVantrelDlg& dialog) { dialog.close(); }},
    };
    for (const CCloseWay& way : ways) {
        CSimulatedDialog run;
        // A slow erase, so that the upgrade is surely still running when the close comes.
        run.Start(QStringLiteral("sim:fast,erase=1500"));
        QVERIFY(run.m_dialog);
        CVantrelDlg& dialog = *run.m_dialog;
        std::vector<QString> questions;
        bool answer = false;
        dialog.SetCloseQuestionHook([&](const QString& question) {
            questions.push_back(question);
            return answer;
        });
        QTRY_VERIFY_WITH_TIMEOUT(dialog.LoaderButton().isEnabled(), kConnectWaitMs);
        dialog.LoaderButton().click();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.UpgradeButton().isEnabled(), kConnectWaitMs);
        dialog.UpgradeButton().click();
        QVERIFY(dialog.Upgrading());

        // "No": the window stays and the upgrade runs on to its end.
        way.m_close(dialog);
        QVERIFY2(questions.size() == 1, way.m_name);
        QCOMPARE(questions[0],
                 QStringLiteral("An upgrade is running. Closing now leaves the RX4 in its "
                                "bootloader; run the upgrade again to finish. Close anyway?"));
        QVERIFY2(dialog.isVisible(), way.m_name);
        QTRY_VERIFY_WITH_TIMEOUT(!run.m_boxes.empty(), kUpgradeWaitMs);
        QCOMPARE(run.m_boxes[0].m_text, std::string("Programming completed!"));

        // With no upgrade running it closes without a word.
        way.m_close(dialog);
        QCOMPARE(questions.size(), std::size_t(1));
        QVERIFY2(!dialog.isVisible(), way.m_name);
    }

    // "Yes" closes in the middle of the erase.
    CSimulatedDialog run;
    run.Start(QStringLiteral("sim:fast,erase=3000"));
    QVERIFY(run.m_dialog);
    CVantrelDlg& dialog = *run.m_dialog;
    int asked = 0;
    dialog.SetCloseQuestionHook([&](const QString&) { return ++asked > 0; });
    QTRY_VERIFY_WITH_TIMEOUT(dialog.LoaderButton().isEnabled(), kConnectWaitMs);
    dialog.LoaderButton().click();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.UpgradeButton().isEnabled(), kConnectWaitMs);
    dialog.UpgradeButton().click();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(asked, 1);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(run.m_boxes.empty());
    run.m_dialog.reset(); // stops the worker in the middle of the erase
}

void CDialogFlowTest::ShowsTheFileThePhaseAndTheFigures() {
    CSimulatedDialog run;
    // The board comes back into its bootloader after each upgrade, as the next one would.
    run.Start(QStringLiteral("sim:fast,return_after=300"));
    QVERIFY(run.m_dialog);
    CVantrelDlg& dialog = *run.m_dialog;
    QVERIFY(QTest::qWaitForWindowActive(&dialog)); // the focus is the active window's
    QTRY_VERIFY_WITH_TIMEOUT(dialog.LoaderButton().isEnabled(), kConnectWaitMs);
    QVERIFY(dialog.PhaseLine().text().startsWith(QStringLiteral("Ready")));
    QVERIFY(dialog.LoaderButton().hasFocus());

    dialog.LoaderButton().click();
    const QString name = QFileInfo(run.m_firmware).fileName();
    QTRY_VERIFY2_WITH_TIMEOUT(dialog.FileLine().isVisible(), qPrintable(dialog.FileLine().text()),
                              kConnectWaitMs);
    QVERIFY(dialog.FileLine().text().startsWith(name));
    QVERIFY(dialog.FileLine().text().contains(QStringLiteral(" KiB")));
    QVERIFY(dialog.FileLine().text().contains(QStringLiteral("0x9D")));
    QVERIFY(dialog.FileLine().text().contains(QStringLiteral("CRC 0x")));
    // Enter now upgrades instead of opening the chooser again.
    QVERIFY(dialog.UpgradeButton().hasFocus());

    // The phase follows the upgrade, and the buttons show disabled all through it.
    std::vector<QString> phases;
    bool buttonsShownEnabled = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QString phase = dialog.PhaseLine().text().section(QLatin1Char(' '), 0, 0);
        if (phases.empty() || phases.back() != phase) {
            phases.push_back(phase);
        }
        if (dialog.Upgrading()) {
            buttonsShownEnabled = buttonsShownEnabled || dialog.LoaderButton().isEnabled() ||
                                  dialog.UpgradeButton().isEnabled();
        }
    });
    watch.start(5);
    QTest::keyClick(&dialog, Qt::Key_Return);
    QVERIFY(dialog.Upgrading());
    QTRY_VERIFY_WITH_TIMEOUT(!run.m_boxes.empty(), kUpgradeWaitMs);
    watch.stop();
    QVERIFY(!buttonsShownEnabled);
    QVERIFY2(std::find(phases.begin(), phases.end(), QStringLiteral("Programming")) != phases.end(),
             qPrintable(QStringList(phases.begin(), phases.end()).join(QLatin1Char(','))));
    QCOMPARE(run.m_boxes[0].m_text, std::string("Programming completed!"));
    const QString figures = QString::fromStdString(run.m_boxes[0].m_figures);
    QVERIFY2(figures.startsWith(QStringLiteral("Programmed ")) &&
                 figures.contains(QStringLiteral(" verified")) &&
                 figures.contains(QStringLiteral("KiB/s")),
             qPrintable(figures));
    QVERIFY(dialog.PhaseLine().text().startsWith(QStringLiteral("Completed in")));

    // The board returns: a connection like the first, the file still loaded and the bar
    // empty again.
    QTRY_COMPARE_WITH_TIMEOUT(dialog.Status().text(), QStringLiteral("Disconnected"),
                              kConnectWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(dialog.Status().text(), QStringLiteral("Connected"), kConnectWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.UpgradeButton().isEnabled(), kConnectWaitMs);
    QCOMPARE(dialog.Progress().value(), 0);
    QVERIFY(dialog.FileLine().text().startsWith(name));
    QTest::qWait(500);
    QCOMPARE(run.m_boxes.size(), std::size_t(1));
    QVERIFY(dialog.LoaderButton().isEnabled());

    // A cancelled chooser is no error, and the file stays.
    run.m_dialog->SetFileChooserHook([] { return std::optional<std::string>(); });
    dialog.LoaderButton().click();
    QCOMPARE(run.m_boxes.size(), std::size_t(1));
    QVERIFY(dialog.FileLine().text().startsWith(name));
    QVERIFY(dialog.UpgradeButton().isEnabled());
}

// A line of boards: with the box ticked, the board waits for the file, then each one
// that connects is upgraded with no button pressed and no box, the counts beside. The
// close question holds the next board; answering no lets it go.
void CDialogFlowTest::UpgradesEveryBoardThatConnects() {
    CSimulatedDialog run;
    run.Start(QStringLiteral("sim:fast,return_after=300"));
    QVERIFY(run.m_dialog);
    CVantrelDlg& dialog = *run.m_dialog;
    CDeviceSimulator& device = *run.m_device;
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(!dialog.EachBoardBox().isChecked());
    QCOMPARE(dialog.EachBoardBox().text(), QStringLiteral("Upgrade every board that connects"));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.LoaderButton().isEnabled(), kConnectWaitMs);

    QTest::mouseClick(&dialog.EachBoardBox(), Qt::LeftButton, {},
                      QPoint(4, dialog.EachBoardBox().height() / 2));
    QVERIFY(dialog.EachBoardBox().isChecked());
    QVERIFY(dialog.UnitsLine().isVisible());
    QCOMPARE(dialog.UnitsLine().text(), QStringLiteral("Passed: 0   Failed: 0"));
    QVERIFY(!dialog.Upgrading()); // no file yet
    QTest::qWait(300);
    QCOMPARE(device.Counters().Frames(CMD_ERASE), 0u);

    // The file starts the board that waited for it; closing now asks, and while the
    // question is open the first board ends, leaves and comes back without being touched.
    int asked = 0;
    bool waited = true;
    bool upgradedWhileAsked = false;
    dialog.SetCloseQuestionHook([&](const QString&) {
        ++asked;
        waited =
            QTest::qWaitFor([&] { return device.Counters().Frames(CMD_RUN) == 1; },
                            kUpgradeWaitMs) &&
            QTest::qWaitFor(
                [&] { return device.Counters().m_unplugs == 1 && device.IsPluggedIn(); },
                kConnectWaitMs) &&
            QTest::qWaitFor([&] { return dialog.Status().text() == QStringLiteral("Connected"); },
                            kConnectWaitMs);
        QTest::qWait(300);
        upgradedWhileAsked = device.Counters().Frames(CMD_ERASE) != 1;
        return false;
    });
    dialog.LoaderButton().click();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.Upgrading(), kConnectWaitMs);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(asked, 1);
    QVERIFY(waited);
    QVERIFY(!upgradedWhileAsked);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.UnitsLine().text(),
             QStringLiteral("Passed: 1   Failed: 0   Last: Programming completed!"));

    // Released by the answer, the second board goes; then it too leaves and comes back.
    QTRY_COMPARE_WITH_TIMEOUT(
        dialog.UnitsLine().text(),
        QStringLiteral("Passed: 2   Failed: 0   Last: Programming completed!"), kUpgradeWaitMs);
    QCOMPARE(device.Counters().Frames(CMD_ERASE), 2u);
    QVERIFY2(run.m_boxes.empty(), run.m_boxes.empty() ? "" : run.m_boxes[0].m_text.c_str());
    QVERIFY(dialog.PhaseLine().text().startsWith(QStringLiteral("Completed in")));

    // Unticked: the board that comes back is left alone, and the counts stay.
    dialog.EachBoardBox().click();
    QVERIFY(!dialog.EachBoardBox().isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(device.Counters().m_unplugs == 2 && device.IsPluggedIn(),
                             kConnectWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.UpgradeButton().isEnabled(), kConnectWaitMs);
    QTest::qWait(300);
    QCOMPARE(device.Counters().Frames(CMD_ERASE), 2u);
    QVERIFY(dialog.UnitsLine().text().startsWith(QStringLiteral("Passed: 2   Failed: 0")));
}

void CDialogFlowTest::HoldsAFailedBoardUntilAcknowledged_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("sounds");
    QTest::newRow("sound") << QStringList() << 1;
    QTest::newRow("--no-sound") << QStringList{QStringLiteral("--no-sound")} << 0;
}

// The first board is pulled out mid-programming and comes back: the failure stays shown,
// in red with its cause, with one sound (none with --no-sound), and the board that came
// back waits until the button, reached from the keyboard, acknowledges it.
void CDialogFlowTest::HoldsAFailedBoardUntilAcknowledged() {
    QFETCH(QStringList, arguments);
    QFETCH(int, sounds);
    CSimulatedDialog run;
    run.Start(QStringLiteral("sim:fast,unplug_in=program,return_after=300"), arguments);
    QVERIFY(run.m_dialog);
    CVantrelDlg& dialog = *run.m_dialog;
    CDeviceSimulator& device = *run.m_device;
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(!dialog.FailureLine().isVisible());
    QVERIFY(!dialog.AcknowledgeButton().isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(dialog.LoaderButton().isEnabled(), kConnectWaitMs);
    dialog.EachBoardBox().click();
    dialog.LoaderButton().click();

    QTRY_VERIFY_WITH_TIMEOUT(dialog.FailureLine().isVisible(), kUpgradeWaitMs);
    QCOMPARE(dialog.FailureLine().text(),
             QStringLiteral("Board failed: Programming failed! (the device was disconnected "
                            "while programming)"));
    QCOMPARE(dialog.FailureLine().palette().color(QPalette::WindowText), QColor(0xB0, 0, 0));
    QCOMPARE(dialog.FailureLine().accessibleName(), QStringLiteral("Board failure"));
    QVERIFY(dialog.AcknowledgeButton().isVisible());
    QCOMPARE(dialog.AcknowledgeButton().text(), QStringLiteral("Acknowledge"));
    QCOMPARE(dialog.AcknowledgeButton().accessibleName(), QStringLiteral("Acknowledge"));
    QCOMPARE(run.m_sounds, sounds);
    QCOMPARE(dialog.UnitsLine().text(),
             QStringLiteral("Passed: 0   Failed: 1   Last: Programming failed!"));

    // The board comes back and waits; the failure stays.
    QTRY_VERIFY_WITH_TIMEOUT(device.Counters().m_unplugs == 1 && device.IsPluggedIn(),
                             kConnectWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(dialog.Status().text(), QStringLiteral("Connected"), kConnectWaitMs);
    QTest::qWait(500);
    QCOMPARE(device.Counters().Frames(CMD_ERASE), 1u);
    QVERIFY(dialog.FailureLine().isVisible());

    // The button has the focus: one key acknowledges, and the board goes.
    QVERIFY(dialog.AcknowledgeButton().hasFocus());
    QTest::keyClick(&dialog.AcknowledgeButton(), Qt::Key_Space);
    QVERIFY(!dialog.FailureLine().isVisible());
    QVERIFY(!dialog.AcknowledgeButton().isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(
        dialog.UnitsLine().text(),
        QStringLiteral("Passed: 1   Failed: 1   Last: Programming completed!"), kUpgradeWaitMs);
    QCOMPARE(device.Counters().Frames(CMD_ERASE), 2u);
    QCOMPARE(run.m_sounds, sounds);
    QVERIFY(!dialog.FailureLine().isVisible());
    QVERIFY2(run.m_boxes.empty(), run.m_boxes.empty() ? "" : run.m_boxes[0].m_text.c_str());
}

// The board pulled in each phase: the box comes at once (not after a watchdog), says the
// step, and the board that comes back can be upgraded again without a word more.
void CDialogFlowTest::ReportsAnUnplugAtOnceWithItsStep() {
    struct CCase {
        const char* m_command;
        const char* m_step;
    };
    for (const CCase& c : {CCase{"erase", "erasing"}, CCase{"program", "programming"},
                           CCase{"verify", "verifying"}}) {
        CSimulatedDialog run;
        run.Start(QStringLiteral("sim:fast,unplug_in=%1,return_after=300")
                      .arg(QLatin1String(c.m_command)));
        QVERIFY(run.m_dialog);
        CVantrelDlg& dialog = *run.m_dialog;
        QTRY_VERIFY_WITH_TIMEOUT(dialog.LoaderButton().isEnabled(), kConnectWaitMs);
        dialog.LoaderButton().click();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.UpgradeButton().isEnabled(), kConnectWaitMs);
        dialog.UpgradeButton().click();
        QTRY_VERIFY_WITH_TIMEOUT(run.m_device->Counters().m_unplugs == 1, kUpgradeWaitMs);
        QElapsedTimer sinceUnplug;
        sinceUnplug.start();
        QTRY_VERIFY_WITH_TIMEOUT(!run.m_boxes.empty(), 2000);
        QVERIFY2(sinceUnplug.elapsed() < 2000, c.m_command);
        QCOMPARE(run.m_boxes.size(), std::size_t(1));
        QCOMPARE(run.m_boxes[0].m_text, std::string("Programming failed!"));
        const QString figures = QString::fromStdString(run.m_boxes[0].m_figures);
        QVERIFY2(figures.contains(QStringLiteral("stopped while %1").arg(QLatin1String(c.m_step)),
                                  Qt::CaseInsensitive) &&
                     figures.contains(QStringLiteral("the device was disconnected"),
                                      Qt::CaseInsensitive),
                 qPrintable(figures));

        // Back again: calm, the file still loaded, and a second upgrade goes through.
        QTRY_COMPARE_WITH_TIMEOUT(dialog.Status().text(), QStringLiteral("Connected"),
                                  kConnectWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(dialog.UpgradeButton().isEnabled(), kConnectWaitMs);
        QCOMPARE(run.m_boxes.size(), std::size_t(1));
        dialog.UpgradeButton().click();
        QTRY_COMPARE_WITH_TIMEOUT(run.m_boxes.size(), std::size_t(2), kUpgradeWaitMs);
        QCOMPARE(run.m_boxes[1].m_text, std::string("Programming completed!"));
    }
}

// Enter held when the result came: its repeats reach the dialog once the box is gone,
// and must not start another upgrade; a new press of its own does.
void CDialogFlowTest::AHeldKeyAfterSuccessStartsNothing() {
    CSimulatedDialog run;
    run.Start(QStringLiteral("sim:fast,return_after=300"));
    QVERIFY(run.m_dialog);
    CVantrelDlg& dialog = *run.m_dialog;
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.LoaderButton().isEnabled(), kConnectWaitMs);
    dialog.LoaderButton().click();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.UpgradeButton().hasFocus(), kConnectWaitMs);
    QTest::keyClick(&dialog, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!run.m_boxes.empty(), kUpgradeWaitMs);
    QCOMPARE(run.m_boxes[0].m_text, std::string("Programming completed!"));
    // The board leaves for its firmware and comes back, as the next one would.
    QTRY_COMPARE_WITH_TIMEOUT(dialog.Status().text(), QStringLiteral("Disconnected"),
                              kConnectWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.UpgradeButton().isEnabled(), kConnectWaitMs);
    QVERIFY(dialog.UpgradeButton().hasFocus());

    for (int i = 0; i < 5; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(QApplication::focusWidget(), &repeat);
    }
    QTest::qWait(200);
    QVERIFY(!dialog.Upgrading());
    QCOMPARE(run.m_device->Counters().Frames(CMD_ERASE), 1u);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(dialog.Upgrading());
    QTRY_COMPARE_WITH_TIMEOUT(run.m_boxes.size(), std::size_t(2), kUpgradeWaitMs);
    QCOMPARE(run.m_device->Counters().Frames(CMD_ERASE), 2u);
}

// Asked whether to close mid-upgrade, the user waits until the upgrade has ended: the
// question is moot then, so the answer no longer closes, and the result is shown.
void CDialogFlowTest::ACloseQuestionThatTheEndMadeMootIsWithdrawn() {
    CSimulatedDialog run;
    run.Start(QStringLiteral("sim:fast,erase=500"));
    QVERIFY(run.m_dialog);
    CVantrelDlg& dialog = *run.m_dialog;
    bool endedWhileAsked = false;
    dialog.SetCloseQuestionHook([&](const QString&) {
        endedWhileAsked = QTest::qWaitFor([&] { return !dialog.Upgrading(); }, kUpgradeWaitMs);
        QTest::qWait(100);
        return true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(dialog.LoaderButton().isEnabled(), kConnectWaitMs);
    dialog.LoaderButton().click();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.UpgradeButton().isEnabled(), kConnectWaitMs);
    dialog.UpgradeButton().click();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(endedWhileAsked);
    QVERIFY(dialog.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!run.m_boxes.empty(), kUpgradeWaitMs);
    QCOMPARE(run.m_boxes[0].m_text, std::string("Programming completed!"));

    // The real question box is closed by the end, not left open for an answer.
    CSimulatedDialog second;
    second.Start(QStringLiteral("sim:fast,erase=500"));
    QVERIFY(second.m_dialog);
    CVantrelDlg& other = *second.m_dialog;
    testing::CModalSweeper sweeper(kUpgradeWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(other.LoaderButton().isEnabled(), kConnectWaitMs);
    other.LoaderButton().click();
    QTRY_VERIFY_WITH_TIMEOUT(other.UpgradeButton().isEnabled(), kConnectWaitMs);
    other.UpgradeButton().click();
    bool questionSeen = false;
    QTimer::singleShot(0, [&] { questionSeen = testing::ActiveMessageBox() != nullptr; });
    QTest::keyClick(&other, Qt::Key_Escape); // returns once the question has gone
    QVERIFY(questionSeen);
    QVERIFY(!other.Upgrading());
    QVERIFY(other.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!second.m_boxes.empty(), kUpgradeWaitMs);
    QCOMPARE(second.m_boxes[0].m_text, std::string("Programming completed!"));
}

// The real result box: "Copy details" puts the result and the bundle on the clipboard,
// "Save log…" writes the bundle to the file chosen, or says why not, naming it; neither
// closes the box.
void CDialogFlowTest::TheResultBoxCopiesAndSavesItsDetails() {
    CSteadyClock clock;
    CDialogSetup setup;
    std::string error;
    QVERIFY2(testing::MakeDialogSetup({"--device", "sim:fast"}, clock, setup, error),
             error.c_str());
    CVantrelDlg dialog(clock, std::move(setup));
    QTemporaryDir scratch;
    const QString firmware = testing::FirmwareForDefaultSettings(scratch);
    dialog.SetFileChooserHook(
        [&] { return std::optional<std::string>(QFile::encodeName(firmware).toStdString()); });
    // A regular file where the bad choice wants a folder: no rights are needed to fail.
    QFile blocker(scratch.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly) && blocker.write("x") == 1);
    blocker.close();
    const QString good = scratch.filePath(QStringLiteral("support.txt"));
    const QString bad = scratch.filePath(QStringLiteral("blocker/support.txt"));
    QString chosen = good;
    QStringList suggested;
    dialog.SetSaveChooserHook([&](const QString& name) {
        suggested.push_back(name);
        return std::optional<std::string>(QFile::encodeName(chosen).toStdString());
    });
    QGuiApplication::clipboard()->clear();
    dialog.show();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.LoaderButton().isEnabled(), kConnectWaitMs);
    dialog.LoaderButton().click();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.UpgradeButton().isEnabled(), kConnectWaitMs);

    testing::CModalSweeper sweeper(kUpgradeWaitMs);
    bool done = false;
    bool busy = false;
    QString copied;
    QString saved;
    QString errorText;
    bool stayedOpen = false;
    bool reachable = false;
    QStringList names;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QMessageBox* box = testing::ActiveMessageBox();
        if (box == nullptr || busy || done) {
            return;
        }
        busy = true;
        QPushButton* copy = nullptr;
        QPushButton* save = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QStringLiteral("Copy details")) {
                copy = qobject_cast<QPushButton*>(button);
            } else if (button->text() == QStringLiteral("Save log…")) {
                save = qobject_cast<QPushButton*>(button);
            }
        }
        if (copy != nullptr && save != nullptr) {
            names = {copy->accessibleName(), save->accessibleName()};
            reachable =
                (copy->focusPolicy() & Qt::TabFocus) && (save->focusPolicy() & Qt::TabFocus);
            copy->click();
            copied = QGuiApplication::clipboard()->text();
            save->click();
            QFile file(good);
            if (file.open(QIODevice::ReadOnly)) {
                saved = QString::fromUtf8(file.readAll());
            }
            // The error box is modal over the result: answered from within its loop.
            chosen = bad;
            QTimer::singleShot(100, [&] {
                if (QMessageBox* failed = testing::ActiveMessageBox(); failed != box) {
                    errorText = failed->text();
                    failed->accept();
                }
            });
            save->click();
            stayedOpen = box->isVisible();
        }
        box->accept();
        done = true;
    });
    watch.start(100);
    dialog.UpgradeButton().click();
    QTRY_VERIFY_WITH_TIMEOUT(done, kUpgradeWaitMs);

    QCOMPARE(names, QStringList({QStringLiteral("Copy details"), QStringLiteral("Save log…")}));
    QVERIFY(reachable);
    QVERIFY2(copied.startsWith(QStringLiteral("Programming completed!\n")), qPrintable(copied));
    for (const QString& part : {QStringLiteral("\n\nVantrel support bundle\n"),
                                QStringLiteral("Tool:      vantrel-gui (Qt) "),
                                QStringLiteral("> PROGRAM #1"), QStringLiteral("< VERIFY ")}) {
        QVERIFY2(copied.contains(part), qPrintable(part));
    }
    QVERIFY2(saved.startsWith(QStringLiteral("Vantrel support bundle\n")), qPrintable(saved));
    QVERIFY(saved.contains(QStringLiteral("Firmware:  ") + firmware));
    QCOMPARE(suggested.size(), 2);
    QVERIFY2(QRegularExpression(QStringLiteral(R"(^vantrel-support-\d{8}-\d{6}\.txt$)"))
                 .match(suggested[0])
                 .hasMatch(),
             qPrintable(suggested[0]));
    QVERIFY2(errorText.startsWith(bad + QStringLiteral(": ")), qPrintable(errorText));
    QVERIFY(stayedOpen);
}

// For the README: with VANTREL_SCREENSHOT_DIR set, a whole upgrade with the real result
// box, the dialog saved mid-programming and with its box as PNGs named after
// VANTREL_SCREENSHOT_NAME. Run on a real display (Xvfb) at the sizes and scales wanted.
void CDialogFlowTest::SavesScreenshotsWhenAsked() {
    const QString folder = qEnvironmentVariable("VANTREL_SCREENSHOT_DIR");
    if (folder.isEmpty()) {
        QSKIP("VANTREL_SCREENSHOT_DIR is not set");
    }
    const QString name = qEnvironmentVariable("VANTREL_SCREENSHOT_NAME", QStringLiteral("qt"));
    CSteadyClock clock;
    CDialogSetup setup;
    std::string error;
    // A slow link, so that programming lasts long enough to be seen with its time left.
    QVERIFY2(testing::MakeDialogSetup({"--device", "sim:interval=8"}, clock, setup, error),
             error.c_str());
    CVantrelDlg dialog(clock, std::move(setup));
    QTemporaryDir scratch;
    const QString firmware = testing::FirmwareForDefaultSettings(scratch);
    dialog.SetFileChooserHook(
        [&] { return std::optional<std::string>(QFile::encodeName(firmware).toStdString()); });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.LoaderButton().isEnabled(), kConnectWaitMs);
    dialog.LoaderButton().click();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.UpgradeButton().isEnabled(), kConnectWaitMs);

    auto save = [&](QWidget& window, const char* what) {
        const QString path = QStringLiteral("%1/%2-%3.png").arg(folder, name, QLatin1String(what));
        QVERIFY2(window.grab().save(path), qPrintable(path));
    };
    bool boxSaved = false;
    QTimer boxWatch;
    QObject::connect(&boxWatch, &QTimer::timeout, [&] {
        if (QMessageBox* box = testing::ActiveMessageBox(); box != nullptr && !boxSaved) {
            boxSaved = true;
            // Drawn, and the device gone as it is when users read the box.
            QVERIFY(QTest::qWaitForWindowExposed(box));
            QTest::qWait(1000);
            // Dialog and box together, as the user sees them.
            const QRect area = dialog.frameGeometry().united(box->frameGeometry());
            QScreen* screen = dialog.screen();
            const QPixmap shot =
                screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
            shot.save(QStringLiteral("%1/%2-result.png").arg(folder, name));
            box->accept();
        }
    });
    boxWatch.start(200);
    dialog.UpgradeButton().click();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.PhaseLine().text().contains(QStringLiteral("left")) &&
                                 dialog.Progress().value() * 5 >= dialog.Progress().maximum() * 2,
                             kUpgradeWaitMs);
    save(dialog, "programming");
    QTRY_VERIFY_WITH_TIMEOUT(boxSaved, kUpgradeWaitMs);
    dialog.hide();

    // Boards on a line: the box ticked, two boards through, the counts beside it.
    CSimulatedDialog line;
    line.Start(QStringLiteral("sim:fast,return_after=300"));
    QVERIFY(line.m_dialog);
    QVERIFY(QTest::qWaitForWindowExposed(line.m_dialog.get()));
    line.m_dialog->EachBoardBox().click();
    QTRY_VERIFY_WITH_TIMEOUT(line.m_dialog->LoaderButton().isEnabled(), kConnectWaitMs);
    line.m_dialog->LoaderButton().click();
    QTRY_VERIFY_WITH_TIMEOUT(
        line.m_dialog->UnitsLine().text().startsWith(QStringLiteral("Passed: 2")), kUpgradeWaitMs);
    save(*line.m_dialog, "each-board");
    line.m_dialog->hide();

    // A board of the line failed, held until acknowledged.
    CSimulatedDialog failing;
    failing.Start(QStringLiteral("sim:fast,unplug_in=program,return_after=300"));
    QVERIFY(failing.m_dialog);
    QVERIFY(QTest::qWaitForWindowExposed(failing.m_dialog.get()));
    failing.m_dialog->EachBoardBox().click();
    QTRY_VERIFY_WITH_TIMEOUT(failing.m_dialog->LoaderButton().isEnabled(), kConnectWaitMs);
    failing.m_dialog->LoaderButton().click();
    QTRY_VERIFY_WITH_TIMEOUT(failing.m_dialog->FailureLine().isVisible(), kUpgradeWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(failing.m_dialog->Status().text(), QStringLiteral("Connected"),
                              kConnectWaitMs);
    save(*failing.m_dialog, "each-board-failure");
}

void CDialogFlowTest::F1ShowsTheAboutBoxWithTheMakersAddress() {
    CSteadyClock clock;
    CDialogSetup setup;
    setup.m_settings.m_aboutUrl = "https://rx4.example/support?a=1&b=<2>";
    CVantrelDlg dialog(clock, std::move(setup));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog)); // shortcuts go to the active window

    const QList<QAction*> actions = dialog.actions();
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions[0]->text(), QStringLiteral("&About Korvane"));
    QCOMPARE(dialog.contextMenuPolicy(), Qt::ActionsContextMenu);

    QString caption;
    QString address;
    QString link;
    testing::CModalSweeper sweeper(20000);
    QTimer::singleShot(0, [&] {
        if (auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget())) {
            caption = about->windowTitle();
            address = about->Address().text();
            link = about->Address().toolTip();
            about->accept();
        }
    });
    QTest::keyClick(&dialog, Qt::Key_F1); // returns once the About box is closed
    QCOMPARE(caption, QStringLiteral("About Korvane"));
    QCOMPARE(link, QStringLiteral("https://rx4.example/support?a=1&b=<2>"));
    // Shown as text, never interpreted as markup.
    QVERIFY(address.contains(QStringLiteral("&lt;2&gt;")));
    QVERIFY(!address.contains(QStringLiteral("<2>")));
}

} // namespace vantrel

QTEST_MAIN(vantrel::CDialogFlowTest)
#include "DialogFlowTest.moc"
