// The vantrel binary as a production line's station: simulated boards that leave and
// come back as new units, some with faults; every unit logged once with its outcome,
// and a log that a kill in the middle of an upgrade leaves whole.

#include "station/StationFixture.h"

#include <sqlite3.h>
#include <thread>

namespace vantrel {
namespace {

// Boards come back 400 ms after they left: longer than the station's look for new
// devices, so that it sees each one gone before the next is plugged in.
constexpr const char* kGoodSlots = "sim:count=2,fast,return_after=400,new_board";
constexpr const char* kBadSlot = "sim:fast,return_after=400,new_board,unplug_in=program";

TEST_F(CStationTest, EveryUnitLoggedOnceWithItsOutcomeAndTheTotalsMatch) {
    const CRun station =
        Run({"station", kExample.string(), "--device", kGoodSlots, "--device", kBadSlot, "--units",
             "9", "--log", Path("units.db").string(), "--json"});
    ASSERT_EQ(station.m_exitCode, 0) << station.m_out << station.m_err;
    const std::vector<Json> events = UnitEvents(station.m_out);
    ASSERT_EQ(events.size(), 9u) << station.m_out;
    EXPECT_EQ(events.back()["units"], 9);

    const CRun csv = Report({"--csv"});
    ASSERT_EQ(csv.m_exitCode, 0) << csv.m_err;
    const auto rows = CsvRows(csv.m_out);
    ASSERT_EQ(rows.size(), 9u) << csv.m_out;
    std::map<std::string, int> perSlot;
    int passed = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(csv.m_out);
        ++perSlot[row.at("slot")];
        EXPECT_EQ(row.at("slot"), events[i]["slot"]) << "the log and the events in one order";
        EXPECT_EQ(row.at("firmware"), "rx4-demo.hex");
        EXPECT_FALSE(row.at("host").empty());
        if (row.at("slot") == "sim#3") {
            EXPECT_EQ(row.at("outcome"), "removed");
            EXPECT_EQ(row.at("step"), "program");
            EXPECT_FALSE(row.at("cause").empty());
            EXPECT_EQ(row.at("bootloader"), "0104") << "it answered its query";
        } else {
            ++passed;
            EXPECT_EQ(row.at("outcome"), "completed");
            EXPECT_EQ(row.at("window_start"), "0x9D000000");
            EXPECT_TRUE(row.at("cause").empty());
            EXPECT_EQ(row.at("bytes"), row.at("firmware_bytes"));
            EXPECT_EQ(row.at("bootloader"), "0104");
        }
    }
    EXPECT_EQ(perSlot.size(), 3u) << "every slot took boards";
    for (const auto& [slot, count] : perSlot) {
        EXPECT_GE(count, 2) << slot << ": boards that came back are new units";
    }

    const CRun report = Report();
    ASSERT_EQ(report.m_exitCode, 0) << report.m_err;
    EXPECT_NE(report.m_out.find("Units:      9\n"), std::string::npos) << report.m_out;
    EXPECT_NE(report.m_out.find("Passed:     " + std::to_string(passed) + "\n"), std::string::npos)
        << report.m_out;
    EXPECT_NE(report.m_out.find(std::to_string(9 - passed) +
                                "  the board was unplugged while programming (removed, program)"),
              std::string::npos)
        << report.m_out;
    // The slot whose every board fails is named, the good ones not.
    EXPECT_NE(report.m_out.find("fails often: check its cable and pogo pins"), std::string::npos)
        << report.m_out;
    EXPECT_EQ(report.m_out.find("fails often"), report.m_out.rfind("fails often")) << report.m_out;
    EXPECT_NE(report.m_out.find("only: too short a span"), std::string::npos) << report.m_out;

    const CRun json = Report({"--json"});
    ASSERT_EQ(json.m_exitCode, 0) << json.m_err;
    const Json totals = Json::parse(json.m_out, nullptr, false);
    ASSERT_TRUE(totals.is_object()) << json.m_out;
    EXPECT_EQ(totals["units"], 9);
    EXPECT_EQ(totals["passed"], passed);
    EXPECT_TRUE(totals["short_span"]);
    ASSERT_EQ(totals["failures"].size(), 1u) << json.m_out;
    EXPECT_EQ(totals["failures"][0]["cause"], "the board was unplugged while programming");
    ASSERT_EQ(totals["slots"].size(), 3u) << json.m_out;
    for (const Json& slot : totals["slots"]) {
        EXPECT_EQ(slot["fails_often"], slot["slot"] == "sim#3") << slot;
    }

    // The station's last word is the shift's summary, from the log: the same figures.
    const std::vector<Json> summary = Events(station.m_out, "summary");
    ASSERT_EQ(summary.size(), 1u) << station.m_out;
    EXPECT_EQ(summary[0]["units"], 9);
    EXPECT_EQ(summary[0]["passed"], passed);
    EXPECT_EQ(summary[0]["slots"], totals["slots"]);
    EXPECT_EQ(summary[0]["failures"], totals["failures"]);
    EXPECT_LE(summary[0]["start"].get<std::string>(), totals["first"].get<std::string>());
    EXPECT_GE(summary[0]["end"].get<std::string>(), totals["last"].get<std::string>());

    const CRun none = Report({"--since", "2999-01-01"});
    EXPECT_NE(none.m_out.find("Units:      0\n"), std::string::npos) << none.m_out;
}

TEST_F(CStationTest, KilledMidUpgradeLeavesEveryFinishedUnitAndAWholeDatabase) {
    CChildProcess station;
    // An erase of 150 ms keeps a board in the middle of its upgrade most of the time.
    ASSERT_TRUE(Start(station, {"station", kExample.string(), "--device",
                                "sim:count=3,fast,erase=150,return_after=300,new_board", "--log",
                                Path("units.db").string(), "--json"}));
    const auto deadline = Clock::now() + kRunLimit;
    std::size_t logged = 0;
    while (Clock::now() < deadline) {
        logged = UnitEvents(test::ReadText(Path("run.stdout"))).size();
        if (logged >= 4) {
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_GE(logged, 4u) << test::ReadText(Path("run.stderr"));
    std::this_thread::sleep_for(70ms);
    station.Kill();
    // Every unit the station reported was committed before it was reported.
    const std::size_t reported = UnitEvents(test::ReadText(Path("run.stdout"))).size();

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(Path("units.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);

    const CRun csv = Report({"--csv"});
    ASSERT_EQ(csv.m_exitCode, 0) << csv.m_err;
    const auto rows = CsvRows(csv.m_out);
    EXPECT_GE(rows.size(), reported);
    EXPECT_LE(rows.size(), reported + 3) << "at most the units ending as it was killed";
    for (const auto& row : rows) {
        EXPECT_EQ(row.at("outcome"), "completed") << csv.m_out;
    }
}

TEST_F(CStationTest, ATerminateEndsTheShiftWithExitZeroAndTheUnitsInFlightLoggedAsStopped) {
    CChildProcess station;
    ASSERT_TRUE(Start(station, {"station", kExample.string(), "--device",
                                "sim:count=3,fast,erase=300,return_after=300,new_board", "--log",
                                Path("units.db").string(), "--json"}));
    const auto deadline = Clock::now() + kRunLimit;
    while (Clock::now() < deadline && UnitEvents(test::ReadText(Path("run.stdout"))).size() < 3) {
        std::this_thread::sleep_for(20ms);
    }
    // In the middle of the next boards' erase (each takes 300 ms): once one has begun.
    const auto erasing = [&] {
        const std::string out = test::ReadText(Path("run.stdout"));
        std::size_t count = 0;
        for (std::size_t at = out.find(R"("phase":"erasing")"); at != std::string::npos;
             at = out.find(R"("phase":"erasing")", at + 1)) {
            ++count;
        }
        return count;
    };
    while (Clock::now() < deadline && erasing() < 4) {
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(50ms);
    station.Stop(10000ms); // SIGTERM, as a service manager ends it
    EXPECT_EQ(station.ExitCode(), 0) << test::ReadText(Path("run.stderr"));

    const std::string out = test::ReadText(Path("run.stdout"));
    const std::vector<Json> units = UnitEvents(out);
    const CRun csv = Report({"--csv"});
    const auto rows = CsvRows(csv.m_out);
    ASSERT_EQ(rows.size(), units.size()) << "every unit shown is logged, and no other";
    int stopped = 0;
    for (const auto& row : rows) {
        stopped += row.at("outcome") == "interrupted" ? 1 : 0;
    }
    EXPECT_GE(stopped, 1) << csv.m_out;
    const std::vector<Json> summary = Events(out, "summary");
    ASSERT_EQ(summary.size(), 1u) << out;
    EXPECT_EQ(summary[0]["units"], rows.size());
    EXPECT_TRUE(summary[0]["ok"]);
}

TEST_F(CStationTest, RefusesWhatItCannotUse) {
    const CRun socket = Run({"station", kExample.string(), "--device", "socket:/nowhere.sock",
                             "--log", Path("units.db").string()});
    EXPECT_EQ(socket.m_exitCode, 2) << socket.m_err;
    EXPECT_NE(socket.m_err.find("hid, hid:PATH or sim"), std::string::npos) << socket.m_err;

    const CRun missing = Run({"station", "report", Path("nothing.db").string()});
    EXPECT_NE(missing.m_exitCode, 0);
    EXPECT_NE(missing.m_err.find("nothing.db"), std::string::npos) << missing.m_err;
    EXPECT_FALSE(fs::exists(Path("nothing.db"))) << "a report never creates a log";

    const CRun since = Run({"station", "report", Path("units.db").string(), "--since", "soon"});
    EXPECT_EQ(since.m_exitCode, 2);
    EXPECT_NE(since.m_err.find("'soon' is not a time"), std::string::npos) << since.m_err;
}

TEST_F(CStationTest, BadInputIsRefusedBeforeAnythingStartsAndWithJsonAsAnEventToo) {
    struct CCase {
        std::vector<std::string> m_args;
        int m_exitCode;
        std::string m_says;
    };
    const std::vector<CCase> cases = {
        {{"--units", "-1"}, 2, "--units: -1 is not a number of units"},
        // Allowed, but not an address of this computer (TEST-NET-1): it cannot be bound.
        {{"--serve", "192.0.2.7:0", "--serve-remote"}, 2, "--serve: cannot listen on 192.0.2.7"},
        {{"--device", "socket:/nowhere.sock"}, 2, "the station takes boards from USB"},
        {{"--serials", Path("no-serials.txt").string()}, 2, "--serials"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.m_args.front() + " " + c.m_args[1]);
        std::vector<std::string> args{"station",  kExample.string(), "--device",
                                      "sim:fast", "--log",           Path("units.db").string()};
        args.insert(args.end(), c.m_args.begin(), c.m_args.end());
        const CRun plain = Run(args);
        EXPECT_EQ(plain.m_exitCode, c.m_exitCode) << plain.m_out << plain.m_err;
        EXPECT_NE(plain.m_err.find(c.m_says), std::string::npos) << plain.m_err;
        EXPECT_FALSE(fs::exists(Path("units.db"))) << "refused before the log is created";

        args.emplace_back("--json");
        const CRun json = Run(args);
        EXPECT_EQ(json.m_exitCode, c.m_exitCode);
        const std::vector<Json> errors = Events(json.m_out, "error");
        ASSERT_EQ(errors.size(), 1u) << json.m_out;
        EXPECT_NE(errors[0]["message"].get<std::string>().find(c.m_says), std::string::npos)
            << errors[0];
        EXPECT_EQ(errors[0]["exit_code"], c.m_exitCode);
        EXPECT_EQ(json.m_out.find("\"unit"), std::string::npos) << "no unit started";
        EXPECT_FALSE(fs::exists(Path("units.db")));
    }
}

} // namespace
} // namespace vantrel
