// The dialog's parts on their own: the refused file's description, the progress bar's
// edges and the real file chooser.

#include "GuiTestSupport.h"
#include "dialog/RefusedFile.h"
#include "qt/Translation.h"

#include <QFileDialog>
#include <QProgressBar>
#include <QTest>

namespace vantrel {
namespace {

constexpr int kWaitMs = 20000;

} // namespace

// Qt Test runs the private slots in the order they are declared, so the refused file's test, the
// only one that switches the application's language, comes last. The tests share no members: each
// builds what it needs.
class CDialogPartsTest : public QObject {
    Q_OBJECT

private slots:
    void ProgressBarStaysWithinItsRange();
    void ChooserFiltersHexFilesAndRemembersTheFolder();
    void RefusedFileIsNamedWithReasonAndHint();
};

void CDialogPartsTest::RefusedFileIsNamedWithReasonAndHint() {
    const std::string plain = VANTREL_SOURCE_DIR "/examples/rx4-demo-plain.hex";
    const QString forPlain = QString::fromStdString(
        RefusedText(DescribeRefusedFile(plain, "line 1: line does not start with ':'")));
    QVERIFY2(forPlain.startsWith(QStringLiteral("rx4-demo-plain.hex: ")), qPrintable(forPlain));
    QVERIFY2(forPlain.contains(QStringLiteral("plain Intel HEX text")), qPrintable(forPlain));
    QVERIFY2(forPlain.contains(QStringLiteral("vantrel encrypt")), qPrintable(forPlain));
    // For a plain file the explanation takes the place of the loader's reason, so none of the
    // reason passed in may show up in the text.
    QVERIFY2(!forPlain.contains(QStringLiteral("does not start")), qPrintable(forPlain));

    const std::string enciphered = VANTREL_SOURCE_DIR "/examples/rx4-demo.hex";
    const QString wrongKeys =
        QString::fromStdString(RefusedText(DescribeRefusedFile(enciphered, "line 1: bad record")));
    QVERIFY2(wrongKeys.startsWith(QStringLiteral("rx4-demo.hex: line 1: bad record")),
             qPrintable(wrongKeys));
    QVERIFY2(wrongKeys.contains(QStringLiteral("--seed")), qPrintable(wrongKeys));
    const QString later = QString::fromStdString(
        RefusedText(DescribeRefusedFile(enciphered, "line 7: the checksum is wrong")));
    QCOMPARE(later, QStringLiteral("rx4-demo.hex: line 7: the checksum is wrong"));

    // In the reader's language: the system's words translated, the loader's reason and
    // the command as they are.
    InstallTranslations(*QCoreApplication::instance(), {QStringLiteral("de")});
    // RefusedText passes its own words through this callable; the calls above leave it out and get
    // English.
    const auto german = [](const char* english) { return Shown(english).toStdString(); };
    QCOMPARE(QString::fromStdString(RefusedText(
                 DescribeRefusedFile(plain, "line 1: line does not start with ':'"), german)),
             QStringLiteral("rx4-demo-plain.hex: Die Datei ist ein einfacher Intel-HEX-Text, keine "
                            "verschlüsselte Firmware-Datei.\n\nVerschlüsseln Sie sie zuerst: "
                            "vantrel encrypt rx4-demo-plain.hex -o FIRMWARE.hex"));
    QCOMPARE(QString::fromStdString(RefusedText(
                 DescribeRefusedFile(enciphered, "line 7: the checksum is wrong"), german)),
             later);
    // The translations are installed on the application, which outlives this test, so English is
    // put back.
    InstallTranslations(*QCoreApplication::instance(), {QStringLiteral("en")});
}

void CDialogPartsTest::ProgressBarStaysWithinItsRange() {
    CSteadyClock clock;
    CVantrelDlg dialog(clock, CDialogSetup{});
    ISessionObserver& events = dialog;
    QProgressBar& bar = dialog.Progress();
    // The bar shows counts once programming has begun.
    events.OnPhase(EUpgradePhase::Programming);

    // 0..0 must not turn into Qt's busy indicator.
    events.OnBar(0, 0);
    // QProgressBar turns into a busy indicator when minimum and maximum are both 0, so an empty
    // total still needs a range wider than nothing.
    QVERIFY(bar.maximum() > bar.minimum());
    QCOMPARE(bar.value(), 0);

    // The total comes first, then the position. QProgressBar ignores a value outside its range, so
    // passing on 500 of 389 unclamped would leave the bar at 200.
    events.OnBar(389, 200);
    QCOMPARE(bar.value(), 200);
    events.OnBar(389, 500); // beyond the range: full, not left behind at 200
    QCOMPARE(bar.value(), 389);
    events.OnBar(65535, 65535);
    QCOMPARE(bar.value(), 65535);
}

void CDialogPartsTest::ChooserFiltersHexFilesAndRemembersTheFolder() {
    CSteadyClock clock;
    CVantrelDlg host(clock, CDialogSetup{});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString chosen = folder.filePath(QStringLiteral("rx4.hex"));
    {
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    testing::CModalSweeper sweeper(kWaitMs);

    QStringList filters;
    QString openedIn;
    // Call this before ChooseHexFile, which blocks: the zero timer fires once the chooser's own
    // event loop runs. The name is captured by value because the caller's string may be gone by
    // then. An empty name cancels the chooser.
    auto answer = [&](const QString& file) {
        QTimer::singleShot(0, [&, file] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                return;
            }
            filters = dialog->nameFilters();
            openedIn = dialog->directory().absolutePath();
            if (file.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(file);
            // accept() is protected in QFileDialog but public in QDialog; being virtual, it still
            // runs the file dialog's version.
            static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides it
        });
    };

    answer(chosen);
    const std::optional<std::string> picked = host.ChooseHexFile();
    QVERIFY(picked.has_value());
    QCOMPARE(QFile::decodeName(picked->c_str()), chosen);
    QCOMPARE(filters, QStringList{QStringLiteral("Hex File (*.hex)")});

    answer(QString());
    QVERIFY(!host.ChooseHexFile().has_value());
    // The second run overwrote openedIn, so this is the folder the chooser started in after the
    // first pick, even though this time it was cancelled.
    QCOMPARE(openedIn, QDir(folder.path()).absolutePath());
}

} // namespace vantrel

QTEST_MAIN(vantrel::CDialogPartsTest)
#include "DialogPartsTest.moc"
