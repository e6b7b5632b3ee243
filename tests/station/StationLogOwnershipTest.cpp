// The log is the station's own or it is refused before a board is touched; an older log
// of ours is brought up to date; a report never writes; and two stations that share one
// log each see their own units.

#include "station/StationFixture.h"
#include "support/HttpClient.h"

#include <algorithm>
#include <fstream>
#include <sqlite3.h>
#include <thread>

namespace vantrel {
namespace {

// The layout the station wrote before logs were marked with a version.
constexpr const char* kVersion1Log = R"(
CREATE TABLE units (id INTEGER PRIMARY KEY, time TEXT NOT NULL, host TEXT NOT NULL,
    slot TEXT NOT NULL, firmware TEXT NOT NULL, firmware_bytes INTEGER NOT NULL,
    window_start INTEGER NOT NULL, window_length INTEGER NOT NULL, crc INTEGER NOT NULL,
    outcome TEXT NOT NULL, step TEXT NOT NULL, cause TEXT, bytes INTEGER NOT NULL,
    duration_ms INTEGER NOT NULL, bootloader TEXT);
CREATE INDEX units_time ON units(time);
INSERT INTO units VALUES (NULL, '2026-12-15T10:00:00.000Z', 'bench4', 'sim#1', 'old.hex', 6176,
    0, 6144, 1, 'completed', 'verify', NULL, 6176, 2000, '0104');
INSERT INTO units VALUES (NULL, '2026-12-15T10:01:00.000Z', 'bench4', 'sim#1', 'old.hex', 6176,
    0, 6144, 1, 'no_reply', 'program', 'No reply', 100, 4000, '0104');
)";

void MakeDatabase(const fs::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

// Every row of `sql`, its fields joined with '|', a line each.
std::string Query(const fs::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr);
        while (select && sqlite3_step(select) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(select); ++i) {
                const unsigned char* text = sqlite3_column_text(select, i);
                result += (i ? "|" : "") +
                          std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
            }
            result += "\n";
        }
        sqlite3_finalize(select);
    }
    sqlite3_close(db);
    return result;
}

using CStationLogTest = CStationTest;

TEST_F(CStationLogTest, ALogThatIsNotOursIsRefusedBeforeAnyBoardIsTouched) {
    struct CCase {
        const char* m_name;
        std::function<void(const fs::path&)> m_make;
        const char* m_reason;
    };
    const std::vector<CCase> cases{
        {"another layout of units",
         [](const fs::path& path) {
             MakeDatabase(path, "CREATE TABLE units (id INTEGER, name TEXT);");
         },
         "its units table has other columns"},
        {"no units table",
         [](const fs::path& path) { MakeDatabase(path, "CREATE TABLE orders (id INTEGER);"); },
         "it has no units table"},
        {"another program's mark",
         [](const fs::path& path) {
             MakeDatabase(path, std::string(kVersion1Log) + "PRAGMA application_id = 1234;");
         },
         "another program's database"},
        {"a newer station's log",
         [](const fs::path& path) {
             MakeDatabase(path, "PRAGMA application_id = 1447973964;"
                                "PRAGMA user_version = 9; CREATE TABLE units (x);");
         },
         "of a newer vantrel"},
        {"not SQLite",
         [](const fs::path& path) {
             std::ofstream(path) << "slot,outcome\nsim#1,completed\n"
                                 << std::string(600, 'x') << "\n";
         },
         "is not an SQLite database"},
        {"read-only",
         [](const fs::path& path) {
             MakeDatabase(path, kVersion1Log);
             fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
         },
         "is read-only"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.m_name);
        const fs::path log = Path(std::string("log-") + std::to_string(&c - cases.data()) + ".db");
        c.m_make(log);
        const std::vector<std::uint8_t> before = test::ReadBytes(log);
        const CRun station = Run({"station", kExample.string(), "--device", "sim:count=2,fast",
                                  "--units", "2", "--log", log.string(), "--json"});
        EXPECT_EQ(station.m_exitCode, 1) << station.m_err;
        EXPECT_NE(station.m_err.find(c.m_reason), std::string::npos) << station.m_err;
        EXPECT_NE(station.m_err.find(log.filename().string()), std::string::npos);
        EXPECT_TRUE(Events(station.m_out, "unit_started").empty()) << station.m_out;
        EXPECT_TRUE(Events(station.m_out, "phase").empty()) << "no board was asked anything";
        EXPECT_EQ(test::ReadBytes(log), before) << "the refused file is as it was";
        EXPECT_FALSE(fs::exists(log.string() + "-wal"));

        // A report only reads: a read-only log of ours is one it can give.
        const CRun report = Run({"station", "report", log.string()});
        if (std::string(c.m_name) == "read-only") {
            EXPECT_EQ(report.m_exitCode, 0) << report.m_err;
        } else {
            EXPECT_NE(report.m_exitCode, 0);
            EXPECT_NE(report.m_err.find(c.m_reason), std::string::npos) << report.m_err;
        }
        EXPECT_EQ(test::ReadBytes(log), before) << "a report writes nothing";
    }
}

TEST_F(CStationLogTest, AnOlderLogOfOursIsBroughtUpToDateAndKeepsItsUnits) {
    MakeDatabase(Path("units.db"), kVersion1Log);
    const CRun report = Report();
    EXPECT_EQ(report.m_exitCode, 0) << report.m_err;
    EXPECT_NE(report.m_out.find("Units:      2\n"), std::string::npos) << report.m_out;

    const CRun station = Run({"station", kExample.string(), "--device", "sim:fast", "--units", "1",
                              "--log", Path("units.db").string(), "--name", "line 3"});
    ASSERT_EQ(station.m_exitCode, 0) << station.m_err;
    EXPECT_EQ(Query(Path("units.db"), "PRAGMA user_version"), "3\n");
    EXPECT_EQ(Query(Path("units.db"), "SELECT station, run, outcome FROM units ORDER BY id"),
              "bench4|0|completed\nbench4|0|no_reply\nline 3|1|completed\n");
    // Units of before were never asked for by a broker; the new one has its id.
    EXPECT_EQ(Query(Path("units.db"), "SELECT uuid IS NULL, length(uuid) FROM units ORDER BY id"),
              "1|NULL\n1|NULL\n0|36\n");
    EXPECT_EQ(Query(Path("units.db"), "SELECT id, station FROM runs"), "1|line 3\n");
}

// A signed release on a line: each unit's row names the key that signed the file and the
// file's SHA-256, and the report groups the units by them.
TEST_F(CStationLogTest, EachUnitNamesTheSignerAndTheFilesSha256) {
    const CRun keygen = Run({"keygen", "--secret-key", Path("release.key").string(), "--public-key",
                             Path("release.pub").string(), "--no-password"});
    ASSERT_EQ(keygen.m_exitCode, 0) << keygen.m_err;
    fs::copy_file(kExample, Path("rx4.hex"));
    const CRun sign =
        Run({"sign", Path("rx4.hex").string(), "--key", Path("release.key").string()});
    ASSERT_EQ(sign.m_exitCode, 0) << sign.m_err;
    const CRun station =
        Run({"station", Path("rx4.hex").string(), "--device", "sim:fast", "--units", "1", "--log",
             Path("units.db").string(), "--trusted-key", Path("release.pub").string()});
    ASSERT_EQ(station.m_exitCode, 0) << station.m_err;

    const std::string row = Query(Path("units.db"), "SELECT signer, firmware_sha256 FROM units");
    const std::string key = row.substr(0, row.find('|'));
    EXPECT_EQ(key.rfind("0x", 0), 0u) << row;
    EXPECT_EQ(key.size(), 18u) << row;
    const CRun sha = Run({"-c", "sha256sum " + Path("rx4.hex").string()}, "/bin/sh");
    ASSERT_EQ(sha.m_exitCode, 0) << sha.m_err;
    EXPECT_EQ(row.substr(row.find('|') + 1), sha.m_out.substr(0, 64) + "\n");
    const CRun report = Report();
    EXPECT_NE(report.m_out.find("By firmware:\n       1  rx4.hex  sha256 " +
                                sha.m_out.substr(0, 64) + "  signed by key " + key),
              std::string::npos)
        << report.m_out;
}

TEST_F(CStationLogTest, AReportLeavesEveryByteOfTheFileAsItWas) {
    const CRun station = Run({"station", kExample.string(), "--device", "sim:count=2,fast",
                              "--units", "2", "--log", Path("units.db").string()});
    ASSERT_EQ(station.m_exitCode, 0) << station.m_err;
    MakeDatabase(Path("theirs.db"), std::string(kVersion1Log) + "PRAGMA application_id = 77;");
    for (const char* name : {"units.db", "theirs.db"}) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> before = test::ReadBytes(Path(name));
        ASSERT_FALSE(before.empty());
        for (const std::vector<std::string>& extra :
             std::vector<std::vector<std::string>>{{}, {"--csv"}, {"--station", "x"}}) {
            std::vector<std::string> args{"station", "report", Path(name).string()};
            args.insert(args.end(), extra.begin(), extra.end());
            Run(args);
            EXPECT_EQ(test::ReadBytes(Path(name)), before);
        }
    }
}

TEST_F(CStationLogTest, TwoStationsOnOneLogEachShowTheirOwnUnits) {
    struct CStation {
        std::string m_name;
        CChildProcess m_child;
        int m_port = 0;
    };
    CStation stations[2];
    stations[0].m_name = "line-a";
    stations[1].m_name = "line-b";
    for (CStation& station : stations) {
        std::string error;
        ASSERT_TRUE(station.m_child.Start(
            VANTREL_EXE,
            {"station", kExample.string(), "--device", "sim:count=2,fast", "--log",
             Path("units.db").string(), "--name", station.m_name, "--serve", "0", "--json"},
            m_env, Path(station.m_name + ".out"), Path(station.m_name + ".err"), error))
            << error;
    }
    const auto deadline = Clock::now() + kRunLimit;
    for (CStation& station : stations) {
        while (Clock::now() < deadline) {
            const std::string out = test::ReadText(Path(station.m_name + ".out"));
            const std::vector<Json> serving = Events(out, "serving");
            if (!serving.empty() && UnitEvents(out).size() >= 2) {
                const std::string url = serving[0]["url"];
                station.m_port = std::stoi(url.substr(url.rfind(':') + 1));
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_NE(station.m_port, 0) << test::ReadText(Path(station.m_name + ".err"));
    }
    for (CStation& station : stations) {
        SCOPED_TRACE(station.m_name);
        for (const char* target : {"/api/units", "/api/units?since=2000-01-01"}) {
            const test::CHttpAnswer answer = test::HttpGet(station.m_port, target);
            ASSERT_EQ(answer.m_status, 200);
            const Json units = Json::parse(answer.m_body)["units"];
            ASSERT_EQ(units.size(), 2u) << target << answer.m_body;
            for (const Json& unit : units) {
                EXPECT_EQ(unit["station"], station.m_name);
            }
        }
        const CRun report = Report({"--station", station.m_name, "--csv"});
        const auto rows = CsvRows(report.m_out);
        ASSERT_EQ(rows.size(), 2u) << report.m_out;
        EXPECT_EQ(rows[0].at("station"), station.m_name);
        EXPECT_EQ(rows[0].at("run"), rows[1].at("run"));
    }
    EXPECT_EQ(CsvRows(Report({"--csv"}).m_out).size(), 4u);
    for (CStation& station : stations) {
        station.m_child.Stop(std::chrono::seconds(20));
    }
}

} // namespace
} // namespace vantrel

namespace vantrel {
namespace {

TEST_F(CStationTest, SerialsFromAFileGoOneToEachNewUnitAndNoneMeansNotFlashedWhenRequired) {
    std::ofstream(Path("serials.txt")) << "SN-0001\n\n  SN-0002 \r\nSN-0003\n";
    // Without --require-serial, the unit after the last serial has none.
    const CRun loose = Run({"station", kExample.string(), "--device", "sim:count=4,fast", "--units",
                            "4", "--serials", Path("serials.txt").string(), "--log",
                            Path("units.db").string(), "--json"});
    ASSERT_EQ(loose.m_exitCode, 0) << loose.m_err;
    std::vector<std::string> serials;
    for (const auto& row : CsvRows(Report({"--csv"}).m_out)) {
        serials.push_back(row.at("serial"));
    }
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(serials, (std::vector<std::string>{"", "SN-0001", "SN-0002", "SN-0003"}));

    // With it, the fourth board waits unflashed, and the view says why.
    CChildProcess station;
    ASSERT_TRUE(Start(station, {"station", kExample.string(), "--device", "sim:count=4,fast",
                                "--serials", Path("serials.txt").string(), "--require-serial",
                                "--log", Path("strict.db").string(), "--json"}));
    const auto deadline = Clock::now() + kRunLimit;
    std::string out;
    while (Clock::now() < deadline) {
        out = test::ReadText(Path("run.stdout"));
        if (UnitEvents(out).size() >= 3 && !Events(out, "unit_waiting").empty()) {
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    station.Stop(std::chrono::seconds(20));
    out = test::ReadText(Path("run.stdout"));
    ASSERT_EQ(UnitEvents(out).size(), 3u) << out;
    const std::vector<Json> waiting = Events(out, "unit_waiting");
    ASSERT_FALSE(waiting.empty()) << out;
    EXPECT_NE(waiting[0].value("reason", "").find("no serial number"), std::string::npos);
    const std::vector<Json> started = Events(out, "unit_started");
    ASSERT_EQ(started.size(), 3u) << "the board without a serial was never flashed";
    for (const Json& event : started) {
        EXPECT_TRUE(event.contains("serial")) << event.dump();
    }
    const CRun strict = Run({"station", "report", Path("strict.db").string(), "--csv"});
    for (const auto& row : CsvRows(strict.m_out)) {
        EXPECT_FALSE(row.at("serial").empty()) << strict.m_out;
    }
}

TEST_F(CStationTest, ASerialsFileThatCannotBeReadIsRefusedBeforeAnythingStarts) {
    const CRun station = Run({"station", kExample.string(), "--device", "sim:fast", "--serials",
                              Path("missing.txt").string(), "--log", Path("units.db").string()});
    EXPECT_EQ(station.m_exitCode, 2) << station.m_err;
    EXPECT_NE(station.m_err.find("--serials: "), std::string::npos) << station.m_err;
    EXPECT_FALSE(fs::exists(Path("units.db"))) << "no log was created";
}

} // namespace
} // namespace vantrel
