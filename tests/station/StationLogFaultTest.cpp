// A unit counts once its row is written: a log that fills up or that another program
// locks stops the station, and what it reported is exactly what the log holds.

#include "station/StationFixture.h"

#include <sqlite3.h>
#include <thread>

namespace vantrel {
namespace {

// Boards that come back at once as new units, so that the station writes its log until
// the log fails.
constexpr const char* kBusySlots = "sim:count=4,fast,return_after=50,new_board";

class CStationLogFaultTest : public CStationTest {
protected:
    std::int64_t LoggedRows() {
        sqlite3* db = nullptr;
        std::int64_t rows = -1;
        if (sqlite3_open_v2(Path("units.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_stmt* count = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT count(*) FROM units", -1, &count, nullptr) ==
                    SQLITE_OK &&
                sqlite3_step(count) == SQLITE_ROW) {
                rows = sqlite3_column_int64(count, 0);
            }
            sqlite3_finalize(count);
        }
        sqlite3_close(db);
        return rows;
    }

    // What a station that lost its log must have said, and the log must hold.
    void ExpectStoppedWithEveryReportedUnitLogged(const CRun& station) {
        SCOPED_TRACE(station.m_out + station.m_err);
        EXPECT_EQ(station.m_exitCode, 1) << "a log that failed is the station's failure";
        EXPECT_NE(station.m_err.find("stopped taking boards: a unit could not be logged"),
                  std::string::npos);
        EXPECT_FALSE(Events(station.m_out, "unit_not_logged").empty());
        const std::vector<Json> halted = Events(station.m_out, "halted");
        ASSERT_EQ(halted.size(), 1u);
        EXPECT_NE(halted[0].value("reason", "").find("the unit log: "), std::string::npos);

        const std::vector<Json> units = UnitEvents(station.m_out);
        EXPECT_EQ(std::int64_t(units.size()), LoggedRows()) << "each unit shown is one row";
        const std::vector<Json> summary = Events(station.m_out, "summary");
        ASSERT_EQ(summary.size(), 1u);
        EXPECT_EQ(summary[0]["units"], units.size()) << "the totals count logged units only";
        if (!units.empty()) {
            EXPECT_EQ(units.back()["units"], units.size());
        }
    }
};

TEST_F(CStationLogFaultTest, AFullDiskStopsTheStationAndEveryUnitItCountedIsLogged) {
    // A file size limit makes every write past it fail as on a full disk, with no root:
    // the log, its WAL and its index stop growing after a few dozen units.
    ASSERT_EQ(std::system("command -v prlimit >/dev/null"), 0) << "prlimit (util-linux)";
    const CRun station = Run({"-c", "trap '' XFSZ; exec prlimit --fsize=98304 \"$@\"", "sh",
                              VANTREL_EXE, "station", kExample.string(), "--device", kBusySlots,
                              "--units", "5000", "--log", Path("units.db").string(), "--json"},
                             "/bin/sh");
    ExpectStoppedWithEveryReportedUnitLogged(station);
    EXPECT_GT(LoggedRows(), 0) << "units logged before the disk filled stay";
}

TEST_F(CStationLogFaultTest, ALogLockedByAnotherProgramStopsTheStation) {
    CChildProcess child;
    ASSERT_TRUE(Start(child, {"station", kExample.string(), "--device", kBusySlots, "--log",
                              Path("units.db").string(), "--json"}));
    const auto deadline = Clock::now() + kRunLimit;
    while (Clock::now() < deadline && UnitEvents(test::ReadText(Path("run.stdout"))).size() < 2) {
        std::this_thread::sleep_for(20ms);
    }
    // Another program takes the write lock and keeps it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(Path("units.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    // The station may be writing a unit at this very moment: wait for it, then keep the lock.
    sqlite3_busy_timeout(db, 10000);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    const bool ended = child.WaitUntil(Clock::now() + kRunLimit);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_TRUE(ended) << "a station whose log stays locked stops";
    CRun station;
    station.m_exitCode = child.ExitCode();
    station.m_out = test::ReadText(Path("run.stdout"));
    station.m_err = test::ReadText(Path("run.stderr"));
    EXPECT_NE(station.m_err.find("locked"), std::string::npos) << station.m_err;
    ExpectStoppedWithEveryReportedUnitLogged(station);
}

} // namespace
} // namespace vantrel
