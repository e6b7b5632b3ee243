// `vantrel station --serve`: the dashboard's server, as a browser or a plant's system
// meets it. Loopback unless asked, read-only whatever the method, the API the log's own
// units, and a stop that no open page holds up.

#include "station/StationFixture.h"
#include "support/HttpClient.h"

#include <sqlite3.h>
#include <thread>

namespace vantrel {
namespace {

using test::CHttpAnswer;
using test::HttpFetch;
using test::HttpGet;

// Boards that are flashed once and stay (no return_after), so that the station ends up
// quiet, with a log that no longer changes while the test reads it.
constexpr const char* kOnce = "sim:count=2,fast";
constexpr const char* kOnceBad = "sim:fast,unplug_in=program";

class CStationServeTest : public CStationTest {
protected:
    // Waits for the station's "serving" event and then for `units` units; the port.
    int WaitServing(std::size_t units) {
        const auto deadline = Clock::now() + kRunLimit;
        int port = 0;
        while (Clock::now() < deadline) {
            const std::string out = test::ReadText(Path("run.stdout"));
            std::istringstream in(out);
            std::string line;
            while (port == 0 && std::getline(in, line)) {
                const Json event = Json::parse(line, nullptr, false);
                if (event.is_object() && event.value("event", "") == "serving") {
                    const std::string url = event["url"];
                    port = std::stoi(url.substr(url.rfind(':') + 1));
                }
            }
            if (port != 0 && UnitEvents(out).size() >= units) {
                return port;
            }
            std::this_thread::sleep_for(20ms);
        }
        ADD_FAILURE() << "no server or too few units: " << test::ReadText(Path("run.stdout"))
                      << test::ReadText(Path("run.stderr"));
        return 0;
    }

    // The log's rows as the station wrote them, straight from SQLite.
    std::vector<std::map<std::string, std::string>> LogRows() {
        std::vector<std::map<std::string, std::string>> rows;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(Path("units.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_stmt* select = nullptr;
            sqlite3_prepare_v2(db, "SELECT id, slot, outcome, step, cause, bytes FROM units", -1,
                               &select, nullptr);
            while (select && sqlite3_step(select) == SQLITE_ROW) {
                std::map<std::string, std::string> row;
                for (int i = 0; i < sqlite3_column_count(select); ++i) {
                    const unsigned char* text = sqlite3_column_text(select, i);
                    row[sqlite3_column_name(select, i)] =
                        text ? reinterpret_cast<const char*>(text) : "";
                }
                rows.push_back(std::move(row));
            }
            sqlite3_finalize(select);
        }
        sqlite3_close(db);
        return rows;
    }
};

std::string Text(const Json& value) {
    return value.is_null()     ? std::string()
           : value.is_string() ? value.get<std::string>()
                               : value.dump();
}

TEST_F(CStationServeTest, RefusesAnotherAddressThanLoopbackUnlessAsked) {
    struct CCase {
        std::vector<std::string> m_args;
        std::string m_says;
    };
    const std::vector<CCase> refused = {
        {{"--serve", "0.0.0.0:0"}, "would show the dashboard to other computers"},
        {{"--serve", "192.0.2.7:8080"}, "--serve-remote"},
        {{"--serve", "[::]:8080"}, "no login"},
        {{"--serve", "8080x"}, "is not [ADDRESS:]PORT"},
        {{"--serve", "127.0.0.1:70000"}, "is not a port"},
        {{"--serve", "host.example:8080"}, "is not [ADDRESS:]PORT"},
        {{"--serve-remote"}, "--serve"},
    };
    for (const CCase& c : refused) {
        std::vector<std::string> args{"station",  kExample.string(), "--device",
                                      "sim:fast", "--log",           Path("units.db").string()};
        args.insert(args.end(), c.m_args.begin(), c.m_args.end());
        const CRun run = Run(args);
        SCOPED_TRACE(c.m_args.front() + " " + c.m_args.back());
        EXPECT_EQ(run.m_exitCode, 2) << run.m_out << run.m_err;
        EXPECT_NE(run.m_err.find(c.m_says), std::string::npos) << run.m_err;
        EXPECT_FALSE(fs::exists(Path("units.db"))) << "nothing created for a refused run";
    }

    // Asked for, another address is served (the test reaches it through loopback).
    CChildProcess station;
    ASSERT_TRUE(Start(station, {"station", kExample.string(), "--device", "sim:fast", "--log",
                                Path("units.db").string(), "--json", "--serve", "0.0.0.0:0",
                                "--serve-remote"}));
    const int port = WaitServing(1);
    ASSERT_NE(port, 0);
    const CHttpAnswer page = HttpFetch(port, "GET", "/", {{"Host", "station.plant.example"}});
    EXPECT_EQ(page.m_status, 200) << "any name, once other computers are let in";
    station.Stop(5000ms);
    EXPECT_EQ(station.ExitCode(), 0) << "a stop is a station's usual end";
}

TEST_F(CStationServeTest, ReadOnlyApiMatchesTheLogAndAStopEndsOpenStreams) {
    // An earlier run in the same log: its unit is the log's, not this run's.
    const CRun earlier = Run({"station", kExample.string(), "--device", "sim:fast", "--units", "1",
                              "--log", Path("units.db").string(), "--json"});
    ASSERT_EQ(earlier.m_exitCode, 0) << earlier.m_err;

    CChildProcess station;
    ASSERT_TRUE(
        Start(station, {"station", kExample.string(), "--device", kOnce, "--device", kOnceBad,
                        "--log", Path("units.db").string(), "--json", "--serve", "0"}));
    const int port = WaitServing(3);
    ASSERT_NE(port, 0);

    // Every method but GET and HEAD, on every path, is refused before anything happens.
    for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
        for (const char* path : {"/", "/api/units", "/api/status", "/events", "/nothing"}) {
            const CHttpAnswer result = HttpFetch(port, method, path);
            EXPECT_EQ(result.m_status, 405) << method << ' ' << path;
            EXPECT_EQ(result.Header("allow"), "GET, HEAD");
        }
    }

    const CHttpAnswer page = HttpGet(port, "/");
    EXPECT_EQ(page.m_status, 200);
    EXPECT_NE(page.Header("content-type").find("text/html"), std::string::npos);
    EXPECT_NE(page.Header("content-security-policy").find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(page.Header("content-security-policy").find("unsafe"), std::string::npos);
    EXPECT_EQ(page.Header("x-content-type-options"), "nosniff");
    const CHttpAnswer head = HttpFetch(port, "HEAD", "/station.js");
    EXPECT_EQ(head.m_status, 200);
    EXPECT_TRUE(head.m_body.empty());
    EXPECT_NE(head.Header("content-length"), "0");
    EXPECT_EQ(HttpGet(port, "/../units.db").m_status, 404);
    EXPECT_EQ(HttpGet(port, "/units.db").m_status, 404);
    // A site whose name was pointed at 127.0.0.1 gets nothing from a browser here.
    EXPECT_EQ(HttpFetch(port, "GET", "/api/units", {{"Host", "rebound.example:80"}}).m_status, 403);
    EXPECT_EQ(HttpGet(port, "/api/units?since=soon").m_status, 400);

    // This run's units: the log's rows after the earlier run's, field by field.
    const std::vector<std::map<std::string, std::string>> rows = LogRows();
    ASSERT_EQ(rows.size(), 4u);
    const CHttpAnswer units = HttpGet(port, "/api/units");
    ASSERT_EQ(units.m_status, 200);
    EXPECT_EQ(units.Header("content-type"), "application/json");
    const Json run = Json::parse(units.m_body)["units"];
    ASSERT_EQ(run.size(), 3u) << units.m_body;
    int passed = 0;
    for (std::size_t i = 0; i < run.size(); ++i) {
        const std::map<std::string, std::string>& row = rows[i + 1];
        for (const char* field : {"id", "slot", "outcome", "step", "cause", "bytes"}) {
            EXPECT_EQ(Text(run[i][field]), row.at(field)) << field << " of " << run[i].dump();
        }
        EXPECT_EQ(run[i]["firmware"], "rx4-demo.hex");
        passed += run[i]["outcome"] == "completed" ? 1 : 0;
    }
    EXPECT_EQ(passed, 2);
    const Json all = Json::parse(HttpGet(port, "/api/units?since=2000-01-01").m_body)["units"];
    EXPECT_EQ(all.size(), 4u) << "with since, the whole log from then on";
    EXPECT_EQ(Json::parse(HttpGet(port, "/api/units?since=2999-01-01").m_body)["units"].size(), 0u);

    const Json status = Json::parse(HttpGet(port, "/api/status").m_body);
    EXPECT_EQ(status["totals"]["units"], 3);
    EXPECT_EQ(status["totals"]["passed"], 2);
    EXPECT_EQ(status["totals"]["failed"], 1);
    ASSERT_EQ(status["slots"].size(), 3u);
    EXPECT_EQ(status["slots"][2]["slot"], "sim#3");
    EXPECT_EQ(status["slots"][2]["state"], "failed");
    EXPECT_FALSE(status["slots"][2]["cause"].get<std::string>().empty());
    // Nobody at the station has acknowledged it: the page shows it waiting.
    EXPECT_EQ(status["failures_waiting"], 1);
    EXPECT_EQ(status["slots"][2]["failure_waiting"]["cause"], status["slots"][2]["cause"]);
    EXPECT_TRUE(status["slots"][0]["failure_waiting"].is_null());

    // A page left open on the event stream: the stop tells it, and nothing waits for it.
    std::string stream;
    std::thread reader([&] {
        test::CHttpConnection listener(port);
        listener.Send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        listener.ReadUntil(30s);
        const CHttpAnswer answer = test::ParseHttpAnswer(listener.Received());
        EXPECT_EQ(answer.Header("content-type"), "text/event-stream");
        stream = answer.m_body;
    });
    std::this_thread::sleep_for(300ms);
    const auto stopAsked = Clock::now();
    station.Stop(10000ms);
    const auto stopTook = Clock::now() - stopAsked;
    reader.join();
    EXPECT_EQ(station.ExitCode(), 0) << "SIGTERM ends the station itself, not SIGKILL";
    EXPECT_LT(stopTook, 3s);
    EXPECT_EQ(stream.find("event: status\ndata: "), 0u) << stream;
    EXPECT_NE(stream.find("\"units\":3"), std::string::npos) << stream;
    EXPECT_NE(stream.find("event: stopped"), std::string::npos) << stream;
}

} // namespace
} // namespace vantrel
