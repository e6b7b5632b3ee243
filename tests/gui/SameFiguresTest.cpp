// One upgrade of the Qt dialog against the in-process simulator, and its outcome shown by
// the command line (the bar view and --json) and logged by the station: all of them give
// the same bytes, records, time and rate, in the same unit, and the same sentence.

#include "GuiTestSupport.h"
#include "cli/CliContext.h"
#include "cli/UpgradeViews.h"
#include "session/OutcomeReport.h"
#include "session/ShownUnits.h"
#include "station/StationRun.h"
#include "station/UnitLog.h"

#include <QPushButton>
#include <QTest>
#include <nlohmann/json.hpp>
#include <sstream>

namespace vantrel {
namespace {

constexpr int kConnectWaitMs = 20000;
constexpr int kUpgradeWaitMs = 60000;

// The dialog, keeping each outcome its session hands it.
class CTappedDlg final : public CVantrelDlg {
public:
    using CVantrelDlg::CVantrelDlg;
    std::vector<CSessionOutcome> m_outcomes;

protected:
    void OnOutcome(const CSessionOutcome& outcome) override {
        m_outcomes.push_back(outcome);
        CVantrelDlg::OnOutcome(outcome);
    }
};

std::string Lines(const std::string& text) {
    return "\n" + text + "\n";
}

} // namespace

class CSameFiguresTest : public QObject {
    Q_OBJECT

private slots:
    void EveryFaceShowsTheRunAlike_data();
    void EveryFaceShowsTheRunAlike();
};

void CSameFiguresTest::EveryFaceShowsTheRunAlike_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("completes");
    QTest::newRow("completed") << QStringLiteral("sim:fast") << true;
    QTest::newRow("unplugged while programming")
        << QStringLiteral("sim:fast,unplug_in=program") << false;
}

void CSameFiguresTest::EveryFaceShowsTheRunAlike() {
    QFETCH(QString, device);
    QFETCH(bool, completes);
    CSteadyClock clock;
    QTemporaryDir scratch;
    CDialogSetup setup;
    std::string error;
    QVERIFY2(testing::MakeDialogSetup({"--device", device}, clock, setup, error), error.c_str());
    const QString firmwarePath = testing::FirmwareForDefaultSettings(scratch);
    QVERIFY(!firmwarePath.isEmpty());
    const std::string path = QFile::encodeName(firmwarePath).toStdString();

    CTappedDlg dialog(clock, std::move(setup));
    std::vector<CMessageBoxRequest> boxes;
    dialog.SetMessageBoxHook([&](const CMessageBoxRequest& box) { boxes.push_back(box); });
    dialog.SetFileChooserHook([&]() -> std::optional<std::string> { return path; });
    dialog.show();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.LoaderButton().isEnabled(), kConnectWaitMs);
    dialog.LoaderButton().click();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.UpgradeButton().isEnabled(), kConnectWaitMs);
    dialog.UpgradeButton().click();
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.empty(), kUpgradeWaitMs);
    QCOMPARE(dialog.m_outcomes.size(), std::size_t(1));
    const CSessionOutcome outcome = dialog.m_outcomes.front();
    QCOMPARE(outcome.Succeeded(), completes);
    // Pulled at its first batch, a board may have taken no byte before the first count.
    QVERIFY(outcome.m_elapsedMs > 0 && (outcome.m_bytes > 0 || !completes));

    // The command line, as `vantrel upgrade` shows this outcome.
    const COutcomeReport report = ReportOutcome(outcome, {"sim", path, true, {}});
    std::ostringstream out;
    std::ostringstream err;
    CCliContext cli(out, err, testing::NoEnvironment);
    {
        const std::unique_ptr<IUpgradeView> view = MakeUpgradeView(cli, CViewOptions{});
        view->Added(0, "sim");
        view->Finished(0, report);
    }
    std::ostringstream jsonOut;
    CCliContext jsonCli(jsonOut, err, testing::NoEnvironment);
    {
        CViewOptions options;
        options.m_json = true;
        const std::unique_ptr<IUpgradeView> view = MakeUpgradeView(jsonCli, options);
        view->Added(0, "sim");
        view->Finished(0, report);
    }

    // The station's log of the same unit.
    std::unique_ptr<CUnitLog> log =
        CUnitLog::Open(scratch.filePath(QStringLiteral("units.db")).toStdString(),
                       CUnitLog::EAccess::Write, error);
    QVERIFY2(log, error.c_str());
    auto file = std::make_unique<CFirmwareFile>();
    CCipherKeys keys;
    keys.Setup(CCipherSettings{});
    file->SetFileKeys(keys.m_fileTable);
    QVERIFY(file->LoadHexFile(path));
    CStationSetup station;
    station.m_host = "bench";
    station.m_firmwareName = "rx4-demo.hex";
    QVERIFY2(
        log->Append(UnitRecordOf(station, *DescribeFirmware(std::move(file)), "sim", {}, report),
                    error),
        error.c_str());
    std::vector<CUnitRecord> units;
    QVERIFY2(log->Read({}, units, error), error.c_str());
    QCOMPARE(units.size(), std::size_t(1));
    const CUnitRecord& unit = units.front();

    // One set of figures: the log's bytes and time give the very line the others show.
    QCOMPARE(unit.m_bytes, outcome.m_bytes);
    QCOMPARE(unit.m_durationMs, outcome.m_elapsedMs);
    const std::string time = FormatTenths(unit.m_durationMs);
    const std::string rate = FormatKibPerSecond(BytesPerSecond(unit.m_bytes, unit.m_durationMs));
    const std::string work =
        completes ? "Programmed " + std::to_string(unit.m_bytes) + " bytes (" +
                        std::to_string(outcome.m_records) + " records) in " + time + ", " + rate
                  : "Programmed " + std::to_string(unit.m_bytes) + " of " +
                        std::to_string(outcome.m_bytesTotal) + " bytes (" +
                        std::to_string(outcome.m_records) + " of " +
                        std::to_string(outcome.m_recordsTotal) + " records) in " + time;
    const std::string box = boxes.front().m_figures;
    const std::string shown = out.str();
    QVERIFY2(Lines(box).find(Lines(work)) != std::string::npos, box.c_str());
    QVERIFY2(Lines(shown).find(Lines(work)) != std::string::npos, shown.c_str());
    for (const std::string& line : report.m_figureLines) {
        QVERIFY2(Lines(box).find(Lines(line)) != std::string::npos, line.c_str());
        QVERIFY2(Lines(shown).find(Lines(line)) != std::string::npos, line.c_str());
    }
    const nlohmann::json result = nlohmann::json::parse(jsonOut.str());
    QCOMPARE(result.value("bytes", 0u), unit.m_bytes);
    QCOMPARE(result.value("records", 0u), outcome.m_records);
    QCOMPARE(std::uint32_t(result.value("seconds", 0.0) * 1000.0 + 0.5), unit.m_durationMs);

    // One sentence: the box's own text first, the cause after it, in the log as shown.
    QCOMPARE(boxes.front().m_text, outcome.m_dialogText);
    QVERIFY(report.m_sentence.starts_with(outcome.m_dialogText));
    QCOMPARE(result.value("message", ""), report.m_sentence);
    if (completes) {
        QCOMPARE(boxes.front().m_text, std::string("Programming completed!"));
        QVERIFY(shown.starts_with(report.m_sentence + "\n"));
        QVERIFY(unit.m_cause.empty());
    } else {
        QCOMPARE(boxes.front().m_text, std::string("Programming failed!"));
        QVERIFY2(err.str().find("vantrel: " + report.m_sentence + "\n") != std::string::npos,
                 err.str().c_str());
        QCOMPARE(unit.m_cause, report.m_sentence);
        QVERIFY2(box.starts_with("The device was disconnected while programming."), box.c_str());
    }
}

} // namespace vantrel

QTEST_MAIN(vantrel::CSameFiguresTest)
#include "SameFiguresTest.moc"
