// The Qt dialog as people meet it: in their language (run under LANG=de_DE.UTF-8, see
// CMakeLists.txt), with a name for every control that a screen reader reads, a firmware
// file dropped on it, the firmware of the last run offered, a failed verify's box that
// sets the device's CRC beside the file's, and signed firmware refused or taken where
// the file loads.

#include "GuiTestSupport.h"
#include "dialog/LastFirmware.h"
#include "qt/Translation.h"
#include "signature/Minisign.h"
#include "usb/SimTransport.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

namespace vantrel {
namespace {

// These limits are ceilings, not delays: the QTRY macros run the event loop and go on as soon as
// their condition holds. This one also bounds the wait for a firmware file to be read.
constexpr int kConnectWaitMs = 10000;
constexpr int kUpgradeWaitMs = 60000;

// Holds one dialog with what it is given and a record of what it asked for. m_clock and m_scratch
// are declared before m_dialog, so they are destroyed after it. The hooks capture this, so the
// object must stay in place once Start has run.
struct CFacesDialog {
    // Marks the test failed (and leaves m_dialog null) when something cannot be set up.
    void Start(const QString& deviceSpec, std::optional<std::string> lastStore = std::nullopt,
               const QString& configFile = QString()) {
        CDialogSetup setup;
        std::string error;
        QStringList arguments{"--device", deviceSpec};
        if (!configFile.isEmpty()) {
            arguments << "--config" << configFile;
        }
        // QVERIFY2 returns from Start alone, not from the test that called it. That is why the
        // tests check m_dialog right after Start: without that check they would go on and use a
        // null dialog.
        QVERIFY2(testing::MakeDialogSetup(arguments, m_clock, setup, error), error.c_str());
        // Assigned even when it is nullopt, so whatever store the setup held is replaced. A test
        // takes part in remembering firmware by passing a path.
        setup.m_lastFirmwareStore = std::move(lastStore);
        m_firmware = testing::FirmwareForDefaultSettings(m_scratch);
        QVERIFY(!m_firmware.isEmpty());
        m_dialog = std::make_unique<CVantrelDlg>(m_clock, std::move(setup));
        // The hooks are set before show(), so a box, chooser or question that comes up once the
        // dialog is visible reaches the test instead of waiting for a person.
        m_dialog->SetMessageBoxHook(
            [this](const CMessageBoxRequest& request) { m_boxes.push_back(request); });
        // Reads m_firmware when the chooser is asked for, not when the hook is set, so a test may
        // point it at another file between Start and the click on Loader.
        m_dialog->SetFileChooserHook([this]() -> std::optional<std::string> {
            return QFile::encodeName(m_firmware).toStdString();
        });
        // The answer is m_acceptOffer as it stands when the question comes, so a test that wants
        // "Yes" sets it before Start.
        m_dialog->SetOfferQuestionHook([this](const QString& question) {
            m_offers.push_back(question);
            return m_acceptOffer;
        });
        m_dialog->show();
    }

    CSteadyClock m_clock;
    QTemporaryDir m_scratch;
    QString m_firmware;
    std::unique_ptr<CVantrelDlg> m_dialog;
    std::vector<CMessageBoxRequest> m_boxes;
    QStringList m_offers;
    bool m_acceptOffer = false;
};

// The null check turns a widget without an accessible interface into an empty name, so the
// comparison fails with a readable message instead of a crash. Qt owns the interface, and the
// caller must not delete it.
QString AccessibleName(QWidget& widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&widget);
    return accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
}

// Drags `urls` onto the dialog and drops them there; true when the dialog took the drag.
bool DropOnto(QWidget& target, const QList<QUrl>& urls) {
    // sendEvent returns when the event has been handled, so the data can live on the stack for
    // both events.
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = target.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &enter);
    // Qt gives no drop to a widget that refused the drag on entry, so the helper stops here as a
    // real drag would.
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &drop);
    return drop.isAccepted();
}

} // namespace

// Qt Test runs the private slots one after another in one process. The installed language belongs
// to the application, so it would carry over from one test to the next without cleanup().
class CDialogFacesTest : public QObject {
    Q_OBJECT

private slots:
    void SpeaksTheLanguageOfTheLocale();
    void EveryCatalogueTranslatesTheDialog();
    void EveryControlHasAnAccessibleNameAndTheKeysReachThem();
    void ADroppedFileLoadsAsTheChosenOneWould();
    void TheLastFirmwareIsOfferedAndAChangedOneIsSaidToBe();
    void AFailedVerifySetsTheDevicesCrcBesideTheFiles();
    void TheResultBoxSaysItsLinesInTheReadersLanguage();
    void SignedFirmwareIsCheckedWhereTheFileLoads();
    void SavesAGermanScreenshotWhenAsked();

    // Qt Test calls this after each test function, failed ones included. With no language list,
    // the choice goes back to the locale's own, which the first test shows to be German under the
    // LANG it runs with.
    void cleanup() { InstallTranslations(*QCoreApplication::instance()); }
};

void CDialogFacesTest::SpeaksTheLanguageOfTheLocale() {
    // LANG=de_DE.UTF-8, as CMakeLists.txt runs this test.
    QCOMPARE(InstallTranslations(*QCoreApplication::instance()), QStringLiteral("de"));
    CFacesDialog run;
    run.Start(QStringLiteral("sim:fast"));
    QVERIFY(run.m_dialog);
    CVantrelDlg& dialog = *run.m_dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Korvane-RX4-Aktualisierung"));
    QCOMPARE(dialog.LoaderButton().text(), QStringLiteral("Laden"));
    QCOMPARE(dialog.UpgradeButton().text(), QStringLiteral("Aktualisieren"));
    // Taken as it stands right after Start. The next line runs the event loop while it waits for
    // the simulated device to be found.
    QCOMPARE(dialog.Status().text(), QStringLiteral("Getrennt"));
    QTRY_COMPARE_WITH_TIMEOUT(dialog.Status().text(), QStringLiteral("Verbunden"), kConnectWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.LoaderButton().isEnabled(), kConnectWaitMs);
    QCOMPARE(dialog.PhaseLine().text(), QStringLiteral("Bereit: Datei mit Laden wählen"));
    QTest::mouseClick(&dialog.LoaderButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.UpgradeButton().isEnabled(), kConnectWaitMs);
    QTest::mouseClick(&dialog.UpgradeButton(), Qt::LeftButton);
    // The click returns long before programming ends. The end shows as the first entry that the
    // message box hook records.
    QTRY_VERIFY_WITH_TIMEOUT(!run.m_boxes.empty(), kUpgradeWaitMs);
    // The session's words are the keys; the dialog shows them translated.
    QCOMPARE(run.m_boxes.front().m_text, std::string("Programming completed!"));
    QCOMPARE(Shown(run.m_boxes.front().m_text), QStringLiteral("Programmierung abgeschlossen!"));
    // The rest of the line is the time taken, which differs from run to run, so just the start is
    // compared.
    QVERIFY2(dialog.PhaseLine().text().startsWith(QStringLiteral("Fertig in ")),
             qPrintable(dialog.PhaseLine().text()));
}

// Each row asks for a language and names the catalogue that InstallTranslations should report.
// Regional requests fall back to a shared catalogue, as "de-AT" does to "de" and "zh-Hans-CN" to
// "zh_CN"; an empty name means none was installed.
void CDialogFacesTest::EveryCatalogueTranslatesTheDialog() {
    const struct {
        const char* m_language;
        const char* m_catalogue;
        const char* m_title;
        const char* m_loader;
    } rows[] = {
        {"de-AT", "de", "Korvane-RX4-Aktualisierung", "Laden"},
        {"fr-FR", "fr", "Mise à jour Korvane RX4", "Charger"},
        {"es-MX", "es", "Actualización de Korvane RX4", "Cargar"},
        {"zh-Hans-CN", "zh_CN", "Korvane RX4 升级", "加载"},
        // English, and a language without a catalogue, keep the system's own words.
        {"en-US", "", "Korvane RX4 upgrade", "Loader"},
        {"ja-JP", "", "Korvane RX4 upgrade", "Loader"},
    };
    CSteadyClock clock;
    // The order of the rows matters: "en-US" comes after Chinese, so its English title also shows
    // that installing a language removes the one before it.
    for (const auto& row : rows) {
        QCOMPARE(
            InstallTranslations(*QCoreApplication::instance(), {QString::fromUtf8(row.m_language)}),
            QString::fromUtf8(row.m_catalogue));
        // Built anew for each row, after the language is installed, so the captions checked are
        // those a dialog gets when it starts in that language.
        CVantrelDlg dialog(clock, CDialogSetup{});
        QCOMPARE(dialog.windowTitle(), QString::fromUtf8(row.m_title));
        QCOMPARE(dialog.LoaderButton().text(), QString::fromUtf8(row.m_loader));
        // The longer words still fit the template's places.
        for (QWidget* control : {static_cast<QWidget*>(&dialog.LoaderButton()),
                                 static_cast<QWidget*>(&dialog.UpgradeButton()),
                                 static_cast<QWidget*>(&dialog.EachBoardBox())}) {
            // sizeHint() is the width the caption needs and width() is what the control has. A
            // hint of 90 in a control 75 wide fails, and the message ends in "90 > 75" after the
            // language and the object name.
            QVERIFY2(control->sizeHint().width() <= control->width(),
                     qPrintable(QStringLiteral("%1 %2: %3 > %4")
                                    .arg(QString::fromUtf8(row.m_language))
                                    .arg(control->objectName())
                                    .arg(control->sizeHint().width())
                                    .arg(control->width())));
        }
    }
}

// The language is set to English first, because the expected names are English and the test
// otherwise starts in the locale's language.
void CDialogFacesTest::EveryControlHasAnAccessibleNameAndTheKeysReachThem() {
    QCOMPARE(InstallTranslations(*QCoreApplication::instance(), {QStringLiteral("en")}), QString());
    CSteadyClock clock;
    CVantrelDlg dialog(clock, CDialogSetup{});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const struct {
        QWidget* m_control;
        const char* m_name;
    } rows[] = {
        {&dialog.LoaderButton(), "Loader"},
        {&dialog.UpgradeButton(), "Upgrade"},
        {&dialog.EachBoardBox(), "Upgrade every board that connects"},
        {&dialog.Progress(), "Upgrade progress"},
        {&dialog.Status(), "Device status"},
        {&dialog.FileLine(), "Loaded firmware file"},
        {&dialog.PhaseLine(), "Upgrade phase"},
        {&dialog.UnitsLine(), "Boards upgraded"},
    };
    // The labels and the progress bar are in the table as well as the buttons, since a screen
    // reader has to announce them although they take no key focus.
    for (const auto& row : rows) {
        QCOMPARE(AccessibleName(*row.m_control), QString::fromUtf8(row.m_name));
    }
    QVERIFY(!QAccessible::queryAccessibleInterface(&dialog.LoaderButton())
                 ->text(QAccessible::Description)
                 .isEmpty());
    // Every control that can be pressed is on the Tab path, in the template's order.
    QList<QWidget*> tabPath;
    // The focus chain is a ring through the window's widgets, so the walk ends when it is back at
    // Loader. The limit of 100 counts the controls collected, not the steps taken.
    for (QWidget* next = dialog.LoaderButton().nextInFocusChain();
         next != &dialog.LoaderButton() && tabPath.size() < 100; next = next->nextInFocusChain()) {
        // Focus policies are bit sets, and Qt::StrongFocus contains the TabFocus bit, so this is a
        // bit test and not a comparison. Hidden widgets and those without Tab focus stay in the
        // chain and are passed over here.
        if ((next->focusPolicy() & Qt::TabFocus) != 0 && next->isVisibleTo(&dialog)) {
            tabPath.push_back(next);
        }
    }
    // The walk starts after Loader, so Loader itself is not in the list. A new control that takes
    // Tab focus has to be added here at its place in the order.
    QCOMPARE(tabPath, (QList<QWidget*>{&dialog.UpgradeButton(), &dialog.EachBoardBox()}));
    // The names follow the language.
    InstallTranslations(*QCoreApplication::instance(), {QStringLiteral("de")});
    // A second dialog is needed because the first was built while English was installed.
    CVantrelDlg german(clock, CDialogSetup{});
    QCOMPARE(AccessibleName(german.Progress()), QStringLiteral("Fortschritt der Aktualisierung"));
}

void CDialogFacesTest::ADroppedFileLoadsAsTheChosenOneWould() {
    CFacesDialog run;
    run.Start(QStringLiteral("sim:fast"));
    QVERIFY(run.m_dialog);
    CVantrelDlg& dialog = *run.m_dialog;
    const QUrl firmware = QUrl::fromLocalFile(run.m_firmware);
    // Before the device answers, the chooser could not be opened: nor is a drop taken.
    QVERIFY(!dialog.LoaderButton().isEnabled());
    // The event loop has not been run since Start, so the dialog is still waiting for its device
    // here. A wait placed before this line would take the case away.
    QVERIFY(!DropOnto(dialog, {firmware}));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.LoaderButton().isEnabled(), kConnectWaitMs);
    // Several files, or one from elsewhere, are not one firmware file.
    QVERIFY(!DropOnto(dialog, {firmware, firmware}));
    QVERIFY(!DropOnto(dialog, {QUrl(QStringLiteral("https://korvane.example/rx4.hex"))}));
    // The file line stays hidden until a file is loaded, so this shows that none of the refused
    // drops started a load.
    QVERIFY(dialog.FileLine().isHidden());

    QVERIFY(DropOnto(dialog, {firmware}));
    // The file is read on a thread of its own, as a chosen one is.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.UpgradeButton().isEnabled(), kConnectWaitMs);
    // A failed load would have put up a box, so an empty list together with an enabled Upgrade
    // button means the dropped file was read and accepted.
    QVERIFY(run.m_boxes.empty());
    QVERIFY(dialog.FileLine().text().startsWith(QFileInfo(run.m_firmware).fileName()));
    // A drop moves the remembered folder as a choice in the chooser does.
    QCOMPARE(dialog.LastFolder(), QFileInfo(run.m_firmware).absolutePath());
}

// Three dialogs in turn share one store file: the first fills it, the second accepts the offer
// made from it, and the third finds the file changed and declines. The blocks destroy each dialog
// before the next one starts.
void CDialogFacesTest::TheLastFirmwareIsOfferedAndAChangedOneIsSaidToBe() {
    InstallTranslations(*QCoreApplication::instance(), {QStringLiteral("en")});
    QTemporaryDir home;
    // The vantrel folder does not exist in the new temporary directory, so finding the entry later
    // also shows that storing it creates the folder.
    const std::string store = home.filePath(QStringLiteral("vantrel/last-firmware")).toStdString();
    const QString copy = home.filePath(QStringLiteral("rx4 last.hex"));
    {
        // The first run remembers the file chosen; nothing to offer yet.
        CFacesDialog run;
        run.Start(QStringLiteral("sim:fast"), store);
        QVERIFY(run.m_dialog);
        // The firmware made by Start lies in run.m_scratch, which is deleted with run at the end
        // of this block. The copy lies in home, so the path that is stored still leads to a file
        // when the later dialogs start.
        QVERIFY(QFile::copy(run.m_firmware, copy));
        run.m_firmware = copy;
        QTRY_VERIFY_WITH_TIMEOUT(run.m_dialog->LoaderButton().isEnabled(), kConnectWaitMs);
        QTest::mouseClick(&run.m_dialog->LoaderButton(), Qt::LeftButton);
        QVERIFY(run.m_offers.isEmpty());
        // Checked straight after the click without a wait, so the entry has to be written while
        // the click is handled, not at some later time.
        QVERIFY(ReadLastFirmware(store));
    }
    {
        // The next offers it by name and time, and loads it on "Yes".
        CFacesDialog run;
        // Set before Start, because the question may come as soon as the dialog is shown.
        run.m_acceptOffer = true;
        run.Start(QStringLiteral("sim:fast"), store);
        QVERIFY(run.m_dialog);
        QTRY_COMPARE(run.m_offers.size(), 1);
        QVERIFY2(run.m_offers.front().startsWith(QStringLiteral("Load the firmware chosen")),
                 qPrintable(run.m_offers.front()));
        // The offer shows the path with the platform's separators, so the expected path is
        // converted in the same way.
        QVERIFY(run.m_offers.front().contains(QDir::toNativeSeparators(copy)));
        QVERIFY(run.m_offers.front().contains(QStringLiteral("chosen ")));
        QTRY_VERIFY(run.m_dialog->FileLine().text().startsWith(QStringLiteral("rx4 last.hex")));
    }
    // Changed since: it is said so, and "No" loads nothing.
    {
        // The file object is closed at the end of this block, so the two added bytes are on disk
        // before the next dialog looks. They make the file longer than the one that was chosen.
        QFile file(copy);
        QVERIFY(file.open(QIODevice::Append));
        file.write("\r\n");
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(60),
                                 QFileDevice::FileModificationTime));
    }
    CFacesDialog run;
    run.Start(QStringLiteral("sim:fast"), store);
    QVERIFY(run.m_dialog);
    QTRY_COMPARE(run.m_offers.size(), 1);
    QVERIFY2(run.m_offers.front().contains(QStringLiteral("has changed since")),
             qPrintable(run.m_offers.front()));
    // That nothing happens cannot be waited for as a condition. The pause runs the event loop for
    // a while, so that a load started in spite of the "No" has time to show.
    QTest::qWait(100);
    QVERIFY(run.m_dialog->FileLine().isHidden());
    QVERIFY(run.m_boxes.empty());
}

void CDialogFacesTest::AFailedVerifySetsTheDevicesCrcBesideTheFiles() {
    InstallTranslations(*QCoreApplication::instance(), {QStringLiteral("en")});
    CFacesDialog run;
    // With flip_bit the simulated device ends up with a CRC that differs from the file's, so
    // programming runs through and the verify step fails.
    run.Start(QStringLiteral("sim:fast,flip_bit"));
    QVERIFY(run.m_dialog);
    CVantrelDlg& dialog = *run.m_dialog;
    QTRY_VERIFY_WITH_TIMEOUT(dialog.LoaderButton().isEnabled(), kConnectWaitMs);
    QTest::mouseClick(&dialog.LoaderButton(), Qt::LeftButton);
    // The file is read on a thread of its own: Upgrade waits for it.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.UpgradeButton().isEnabled(), kConnectWaitMs);
    // Read before the upgrade starts, so the window and CRC used below are those shown for the
    // loaded file.
    const QString fileLine = dialog.FileLine().text();
    QTest::mouseClick(&dialog.UpgradeButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!run.m_boxes.empty(), kUpgradeWaitMs);
    const CMessageBoxRequest& box = run.m_boxes.front();
    QCOMPARE(box.m_text, std::string("Verification failed!"));
    // "CRC over 0x1D000000-0x1D00007F: the device's 0x1234, the file's 0xABCD": the
    // window and the file's CRC as the file line shows them, and the device's other one.
    const QString figures = QString::fromStdString(box.m_figures);
    // The file line's parts are separated by three spaces. The third is the window; the fourth has
    // four characters before its number, which mid(4) drops, leaving for example "0xABCD". The
    // size check has to come before the two index accesses.
    const QStringList parts = fileLine.split(QStringLiteral("   "));
    QVERIFY(parts.size() >= 4);
    const QString window = parts[2];
    const QString fileCrc = parts[3].mid(4);
    QVERIFY2(figures.contains(QStringLiteral("CRC over %1: the device's 0x").arg(window)),
             qPrintable(figures));
    QVERIFY2(figures.contains(QStringLiteral(", the file's %1").arg(fileCrc)), qPrintable(figures));
    // "the device's " is 13 characters long, so the index lands on the number, and mid(device, 6)
    // takes "0x1234" from the example above. The earlier check has already found that phrase, so
    // indexOf does not return -1 here.
    const qsizetype device = figures.indexOf(QStringLiteral("the device's ")) + 13;
    QVERIFY(figures.mid(device, 6) != fileCrc);
}

// The lines under the result box, for a success and a failed verify, in German and in
// Chinese (which closes its sentences with its own full stop) as in English: the words
// the catalogue's, the figures as every face writes them.
void CDialogFacesTest::TheResultBoxSaysItsLinesInTheReadersLanguage() {
    // Matches a window such as "0x1D000000-0x1D00007F": upper-case digits, eight on each side.
    // Lower-case or shortened addresses would fail.
    const QString range = QStringLiteral("0x[0-9A-F]{8}-0x[0-9A-F]{8}");
    const QString crc = QStringLiteral("0x[0-9A-F]{4}");
    // Each row lists its lines in the order the box shows them: four after a success, three after
    // a failed verify. The texts are regular expressions, so literal brackets and full stops in
    // them are escaped.
    const struct {
        const char* m_language;
        const char* m_device;
        std::vector<QString> m_lines; // patterns, %1 the window and %2 a CRC
    } cases[] = {
        {"de",
         "sim:fast",
         {QStringLiteral("\\d+ Bytes \\(\\d+ Datensätze\\) in \\d+\\.\\d s programmiert, "
                         "\\d+\\.\\d KiB/s"),
          QStringLiteral("CRC %2 über %1 überprüft"),
          QStringLiteral("\\d+ Bytes außerhalb des Programmspeichers \\(Boot, Konfiguration\\) "
                         "sind nicht abgedeckt"),
          QStringLiteral("Unsigniert: Kein vertrauenswürdiger Schlüssel ist eingerichtet")}},
        {"de",
         "sim:fast,flip_bit",
         {QStringLiteral("\\d+ Bytes \\(\\d+ Datensätze\\) in \\d+\\.\\d s programmiert, "
                         "\\d+\\.\\d KiB/s"),
          QStringLiteral("CRC über %1: Gerät %2, Datei %2"),
          QStringLiteral("Das Gerät bleibt in seinem Bootloader: Führen Sie die Aktualisierung "
                         "erneut aus\\.")}},
        {"zh_CN",
         "sim:fast",
         {QStringLiteral("已编程 \\d+ 字节（\\d+ 条记录），用时 \\d+\\.\\d s，\\d+\\.\\d KiB/s"),
          QStringLiteral("已校验 %1 上的 CRC %2"),
          QStringLiteral("程序闪存以外的 \\d+ 字节（引导区、配置区）未被覆盖"),
          QStringLiteral("未签名：未配置受信任的密钥")}},
        {"zh_CN",
         "sim:fast,flip_bit",
         {QStringLiteral("已编程 \\d+ 字节（\\d+ 条记录），用时 \\d+\\.\\d s，\\d+\\.\\d KiB/s"),
          QStringLiteral("%1 上的 CRC：设备的为 %2，文件的为 %2"),
          QStringLiteral("设备停留在 bootloader 中：请再次运行升级。")}},
        // The system's own words, as the command line has them too.
        {"en",
         "sim:fast,flip_bit",
         {QStringLiteral(
              "Programmed \\d+ bytes \\(\\d+ records\\) in \\d+\\.\\d s, \\d+\\.\\d KiB/s"),
          QStringLiteral("CRC over %1: the device's %2, the file's %2"),
          QStringLiteral("The device stays in its bootloader: run the upgrade again\\.")}},
    };
    for (const auto& c : cases) {
        const QString name = QStringLiteral("%1 %2").arg(c.m_language, c.m_device);
        InstallTranslations(*QCoreApplication::instance(), {QString::fromUtf8(c.m_language)});
        CFacesDialog run;
        run.Start(QString::fromUtf8(c.m_device));
        QVERIFY(run.m_dialog);
        CVantrelDlg& dialog = *run.m_dialog;
        QTRY_VERIFY_WITH_TIMEOUT(dialog.LoaderButton().isEnabled(), kConnectWaitMs);
        QTest::mouseClick(&dialog.LoaderButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(dialog.UpgradeButton().isEnabled(), kConnectWaitMs);
        QTest::mouseClick(&dialog.UpgradeButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!run.m_boxes.empty(), kUpgradeWaitMs);
        // Unlike m_text, which holds the English key, m_figures already carries the text in the
        // installed language, so it is matched without Shown().
        const QStringList lines =
            QString::fromStdString(run.m_boxes.front().m_figures).split(QLatin1Char('\n'));
        // The count is compared before the loop, which uses the same index for both lists. More
        // lines than patterns would otherwise read past the end of m_lines. The message shows the
        // lines joined by bars.
        QVERIFY2(lines.size() == qsizetype(c.m_lines.size()),
                 qPrintable(name + QStringLiteral(": ") + lines.join(QLatin1Char('|'))));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // arg() puts the window in for %1 and a CRC for each %2, so a line with two CRCs needs
            // one argument for both. The anchored pattern has to match the whole line, so words
            // added at either end fail too.
            const QRegularExpression pattern(
                QRegularExpression::anchoredPattern(c.m_lines[std::size_t(i)].arg(range, crc)));
            QVERIFY2(pattern.match(lines[i]).hasMatch(),
                     qPrintable(name + QStringLiteral(": ") + lines[i]));
        }
    }
}

// A trusted key in the settings file: an unsigned file, one signed by another key, and
// one changed after signing are refused in the load box with the reason, and Upgrade
// stays off; a signed one is programmed and its signer shown under the result.
void CDialogFacesTest::SignedFirmwareIsCheckedWhereTheFileLoads() {
    InstallTranslations(*QCoreApplication::instance(), {QStringLiteral("en")});
    QTemporaryDir scratch;
    const QString firmware = scratch.filePath(QStringLiteral("fw.hex"));
    // Works on a copy, because the rows below rewrite the firmware file and must leave the example
    // in the source tree as it is.
    QVERIFY(QFile::copy(QStringLiteral(VANTREL_SOURCE_DIR "/examples/rx4-demo.hex"), firmware));
    QFile file(firmware);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray original = file.readAll();
    file.close();
    const auto bytesOf = [](const QByteArray& data) {
        return std::vector<std::uint8_t>(data.begin(), data.end());
    };
    // Just the first key's public half is written to the settings folder. The second signs equally
    // well but is unknown to the dialog.
    CSecretKey trusted;
    CSecretKey other;
    CSignatureError error;
    QVERIFY2(GenerateKey(trusted, error), error.m_message.c_str());
    QVERIFY2(GenerateKey(other, error), error.m_message.c_str());
    // An empty result means that signing failed, but the table reads it as "no signature file".
    // The test still fails then: the load is refused for a reason other than the one the row
    // expects, or Upgrade stays off in the row that should load.
    const auto signatureBy = [&](const CSecretKey& key, const QByteArray& data) {
        CSignature signature;
        CSignatureError signError;
        const std::vector<std::uint8_t> bytes = bytesOf(data);
        if (!SignData(key, bytes, "release 7", "test", ESignatureAlgorithm::Prehashed, signature,
                      signError)) {
            return QByteArray();
        }
        return QByteArray::fromStdString(FormatSignature(signature));
    };
    // True when the file opened and every byte was taken. The file is closed on return, so the
    // content is on disk before a dialog reads it.
    const auto write = [](const QString& path, const QByteArray& data) {
        QFile out(path);
        return out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               out.write(data) == data.size();
    };
    // The signature's name is the whole firmware name plus the suffix, "fw.hex.minisig", in the
    // same folder.
    const QString signature = firmware + QStringLiteral(".minisig");
    QVERIFY(write(scratch.filePath(QStringLiteral("release.pub")),
                  QByteArray::fromStdString(FormatPublicKey(PublicKeyOf(trusted)))));
    const QString config = scratch.filePath(QStringLiteral("vantrel.toml"));
    // The key is given by a bare file name and lies beside the settings file. The test does not
    // change its working directory to that folder, so the name has to be resolved from where the
    // settings file is.
    QVERIFY(write(config, "trusted_keys = [\"release.pub\"]\n"));

    const struct {
        const char* m_name;
        QByteArray m_signature; // empty: no signature file
        QByteArray m_firmware;
        const char* m_reason; // empty: loads, and the result names the signer
    } rows[] = {
        {"unsigned", {}, original, "no signature file next to it"},
        {"another key", signatureBy(other, original), original, "signed by an unknown key"},
        {"changed after signing", signatureBy(trusted, original), original + "\r\n",
         "changed after signing"},
        {"signed", signatureBy(trusted, original), original, ""},
    };
    for (const auto& row : rows) {
        // Clears what the row before left, so that the unsigned case stays unsigned wherever it
        // stands in the table. The result is not checked, because there may be no file to remove.
        QFile::remove(signature);
        if (!row.m_signature.isEmpty()) {
            QVERIFY(write(signature, row.m_signature));
        }
        // Written anew for each row, because the "changed after signing" row leaves two extra
        // bytes that would spoil the signature check of the row after it.
        QVERIFY(write(firmware, row.m_firmware));
        CFacesDialog run;
        run.Start(QStringLiteral("sim:fast"), std::nullopt, config);
        QVERIFY(run.m_dialog);
        // Replaces the firmware that Start prepared. This has to come before the click on Loader,
        // when the chooser hook reads the path.
        run.m_firmware = firmware;
        CVantrelDlg& dialog = *run.m_dialog;
        QTRY_VERIFY_WITH_TIMEOUT(dialog.LoaderButton().isEnabled(), kConnectWaitMs);
        QTest::mouseClick(&dialog.LoaderButton(), Qt::LeftButton);
        if (*row.m_reason != '\0') {
            QTRY_VERIFY_WITH_TIMEOUT(!run.m_boxes.empty(), kConnectWaitMs);
            const CMessageBoxRequest& box = run.m_boxes.front();
            QCOMPARE(box.m_text, std::string("Hex file loading failed!"));
            QVERIFY2(box.m_detail.find(row.m_reason) != std::string::npos,
                     qPrintable(QStringLiteral("%1: %2").arg(
                         QString::fromUtf8(row.m_name), QString::fromStdString(box.m_detail))));
            // The box is already there. The pause gives a load that wrongly went on after the
            // refusal time to turn on Upgrade or show the file line.
            QTest::qWait(100);
            QVERIFY2(!dialog.UpgradeButton().isEnabled(), row.m_name);
            QVERIFY(dialog.FileLine().isHidden());
            continue;
        }
        QTRY_VERIFY_WITH_TIMEOUT(dialog.UpgradeButton().isEnabled(), kConnectWaitMs);
        QVERIFY(run.m_boxes.empty());
        QTest::mouseClick(&dialog.UpgradeButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!run.m_boxes.empty(), kUpgradeWaitMs);
        const CMessageBoxRequest& box = run.m_boxes.front();
        QCOMPARE(box.m_text, std::string("Programming completed!"));
        // "release 7" is the comment given to SignData, so finding it here shows that it travelled
        // through the signature file to the result. The signer is one line among several, hence a
        // search and not a comparison.
        const std::string signer = "Signed by key " + DescribeKeyId(trusted.m_id) + " (release 7)";
        QVERIFY2(box.m_figures.find(signer) != std::string::npos, box.m_figures.c_str());
    }
}

// scripts/dialog-screenshots: the German dialog mid-programming, for the README.
void CDialogFacesTest::SavesAGermanScreenshotWhenAsked() {
    const QString folder = qEnvironmentVariable("VANTREL_SCREENSHOT_DIR");
    // An unset variable and an empty one both read as an empty string, so either one skips the
    // test and an ordinary run writes no picture.
    if (folder.isEmpty()) {
        QSKIP("VANTREL_SCREENSHOT_DIR is not set");
    }
    QCOMPARE(InstallTranslations(*QCoreApplication::instance(), {QStringLiteral("de-DE")}),
             QStringLiteral("de"));
    CFacesDialog run;
    // A slow link, so that programming lasts long enough to be seen with its time left.
    run.Start(QStringLiteral("sim:interval=8"));
    QVERIFY(run.m_dialog);
    CVantrelDlg& dialog = *run.m_dialog;
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.LoaderButton().isEnabled(), kConnectWaitMs);
    dialog.LoaderButton().click();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.UpgradeButton().isEnabled(), kConnectWaitMs);
    dialog.UpgradeButton().click();
    // Waits for the German time-left text and at least 40 percent, worked out in whole numbers:
    // with a maximum of 100, a value of 40 gives 200 >= 200 and passes, while 39 gives 195 and
    // waits on.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.PhaseLine().text().contains(QStringLiteral("noch")) &&
                                 dialog.Progress().value() * 5 >= dialog.Progress().maximum() * 2,
                             kUpgradeWaitMs);
    const QString path = folder + QStringLiteral("/qt-de-programming.png");
    // save() returns false when the folder is missing or cannot be written, and the message then
    // names the path that was tried.
    QVERIFY2(dialog.grab().save(path), qPrintable(path));
    dialog.hide();
}

} // namespace vantrel

// Creates the application object that QCoreApplication::instance() returns in the tests, then runs
// the slots. The class with Q_OBJECT is defined in a .cpp file, so the generated moc file has to
// be included below it.
QTEST_MAIN(vantrel::CDialogFacesTest)
#include "DialogFacesTest.moc"
