// The main dialog driven like a user would, against the in-process simulator: connect,
// load the example firmware, upgrade, and see the device leave; closing mid-upgrade;
// the About box.

#include "GuiTestSupport.h"
#include "ui/qt/AboutDlg.h"
#include "ui/qt/DialogTemplates.h"
#include "usb/SimTransport.h"

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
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
    void Start(const QString& deviceSpec) {
        CDialogSetup setup;
        std::string error;
        QVERIFY2(testing::MakeDialogSetup({"--device", deviceSpec}, m_clock, setup, error),
                 error.c_str());
        auto* simulator = dynamic_cast<CSimTransport*>(setup.m_transport.get());
        QVERIFY(simulator != nullptr);
        m_device = simulator->Device();
        m_firmware = testing::FirmwareForDefaultSettings(m_scratch);
        QVERIFY(!m_firmware.isEmpty());

        m_dialog = std::make_unique<CVantrelDlg>(m_clock, std::move(setup));
        m_dialog->Host().SetMessageBoxHook([this](const CMessageBoxRequest& request) {
            m_boxes.push_back(request);
            m_progressAtBox = {m_dialog->Progress().value(), m_dialog->Progress().maximum()};
        });
        m_dialog->Host().SetFileChooserHook([this]() -> std::optional<std::string> {
            ++m_choices;
            return QFile::encodeName(m_firmware).toStdString();
        });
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
};

} // namespace

class CDialogFlowTest : public QObject {
    Q_OBJECT

private slots:
    void UpgradesTheSimulatedDevice();
    void ProgressBarIsFullWhenTheUpgradeCompletes();
    void EscapeEndsTheDialogDuringAnUpgrade();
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
    QVERIFY2(boxes.empty(), boxes.empty() ? "" : boxes.front().m_detail.c_str());
    QVERIFY(dialog.UpgradeButton().isEnabled());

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
    QVERIFY(dialog.UpgradeButton().isEnabled());
    dialog.UpgradeButton().click();
    QTRY_VERIFY_WITH_TIMEOUT(!run.m_boxes.empty(), kUpgradeWaitMs);
    QCOMPARE(run.m_boxes[0].m_text, std::string("Programming completed!"));

    const auto [value, maximum] = run.m_progressAtBox;
    QVERIFY(maximum > 0);
    QCOMPARE(value, maximum);
}

void CDialogFlowTest::EscapeEndsTheDialogDuringAnUpgrade() {
    CSimulatedDialog run;
    // A slow erase, so that the upgrade is surely still running when Esc comes.
    run.Start(QStringLiteral("sim:fast,erase=3000"));
    QVERIFY(run.m_dialog);
    CVantrelDlg& dialog = *run.m_dialog;
    QTRY_VERIFY_WITH_TIMEOUT(dialog.LoaderButton().isEnabled(), kConnectWaitMs);
    dialog.LoaderButton().click();
    QVERIFY(dialog.UpgradeButton().isEnabled());
    dialog.UpgradeButton().click();
    QVERIFY(dialog.Controller().Upgrading());

    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(run.m_boxes.empty()); // ended without asking
    run.m_dialog.reset();         // stops the worker in the middle of the erase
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
