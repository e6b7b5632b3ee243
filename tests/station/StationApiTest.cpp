// The dashboard's server in process, as the plant's systems and a crowd of clients meet
// it: /api/units in bounded pages over a log of 200 000 units, and neither slow senders
// nor one computer's many streams keeping others from the status.

#include "serve/StationServer.h"
#include "station/StationBoard.h"
#include "station/UnitLog.h"
#include "support/HttpClient.h"
#include "support/ScratchDirectory.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using test::CHttpAnswer;
using test::CHttpConnection;
using test::HttpGet;

constexpr std::int64_t kLogUnits = 200000;
// The units before this run's: an earlier run of the same log.
constexpr std::int64_t kEarlierUnits = 1000;

class CStationApiTest : public ::testing::Test {
protected:
    void SetUp() override { m_dir = test::MakeScratchDirectory("vantrel-api-", 8); }
    void TearDown() override {
        if (m_server) {
            m_server->Stop();
        }
        fs::remove_all(m_dir);
    }

    // A log of `units` rows, made by SQLite itself in one statement (the station writes
    // one transaction per unit, far too slow for this many).
    void MakeLog(std::int64_t units) {
        std::string error;
        ASSERT_TRUE(CUnitLog::Open(LogPath(), CUnitLog::EAccess::Write, error)) << error;
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(LogPath().c_str(), &db), SQLITE_OK);
        const std::string fill =
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(units) +
            ") INSERT INTO units (time, host, slot, firmware, firmware_bytes, window_start, "
            "window_length, crc, outcome, step, cause, bytes, duration_ms, bootloader, station, "
            "run) "
            "SELECT printf('2026-12-16T08:%02d:%02d.%03dZ', i / 60000 % 60, i / 1000 % 60, i % "
            "1000), "
            "'line3', 'sim#' || (1 + i % 32), 'rx4-demo.hex', 6176, 0, 6144, 26346, "
            "CASE WHEN i % 50 = 0 THEN 'no_reply' ELSE 'completed' END, 'verify', NULL, 6176, "
            "2890, '0104', 'line3', CASE WHEN i <= " +
            std::to_string(kEarlierUnits) + " THEN 1 ELSE 2 END FROM n WHERE " +
            std::to_string(units) + " > 0";
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(db, fill.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
    }

    // The units of the first kEarlierUnits are run 1's, the rest this run's: 2.
    int Serve(std::int64_t run) {
        CStationServerOptions options;
        options.m_logPath = LogPath();
        options.m_station = "line3";
        options.m_host = "line3";
        options.m_firmwareName = "rx4-demo.hex";
        std::string error;
        m_server = CStationServer::Start(options, m_board, error);
        EXPECT_TRUE(m_server) << error;
        if (!m_server) {
            return 0;
        }
        EXPECT_TRUE(m_server->Attach(run, error)) << error;
        const std::string& url = m_server->Url();
        return std::stoi(url.substr(url.rfind(':') + 1));
    }

    std::string LogPath() const { return (m_dir / "units.db").string(); }

    fs::path m_dir;
    CStationBoard m_board;
    std::unique_ptr<CStationServer> m_server;
};

// The ids of a page's units and its "next", read without building the whole document
// (a page of the most units is a few hundred kilobytes, and there are hundreds of them).
struct CPage {
    int m_status = 0;
    std::vector<std::int64_t> m_ids;
    std::string m_next; // empty: the last page
};

CPage FetchPage(int port, const std::string& target) {
    CPage page;
    const CHttpAnswer answer = HttpGet(port, target);
    page.m_status = answer.m_status;
    const std::string& body = answer.m_body;
    const std::string id = "{\"id\":";
    for (std::size_t at = body.find(id); at != std::string::npos; at = body.find(id, at)) {
        at += id.size();
        page.m_ids.push_back(std::stoll(body.substr(at, 20)));
    }
    const std::string next = "],\"next\":";
    const std::size_t at = body.rfind(next);
    if (at == std::string::npos) {
        page.m_status = -1;
    } else if (body.compare(at + next.size(), 4, "null") != 0) {
        page.m_next =
            Json::parse(body.substr(at + next.size(), body.size() - at - next.size() - 1));
    }
    return page;
}

TEST_F(CStationApiTest, UnitsComeInBoundedPagesThatWalkThisRunsUnits) {
    MakeLog(kLogUnits);
    const int port = Serve(2);
    ASSERT_NE(port, 0);

    // The first page: this run's first units, the page's size, and where the next starts.
    const CHttpAnswer first = HttpGet(port, "/api/units");
    ASSERT_EQ(first.m_status, 200);
    const Json json = Json::parse(first.m_body);
    ASSERT_EQ(json["units"].size(), kUnitsPage);
    EXPECT_EQ(json["units"][0]["id"], kEarlierUnits + 1);
    EXPECT_EQ(json["units"][0]["host"], "line3");
    EXPECT_EQ(json["units"][0]["cause"], nullptr);
    EXPECT_EQ(json["next"], "/api/units?since=" + std::to_string(kEarlierUnits + kUnitsPage) +
                                "&limit=" + std::to_string(kUnitsPage));

    // However many are asked for, never more than the most.
    EXPECT_EQ(FetchPage(port, "/api/units?limit=1000000").m_ids.size(), kMostUnitsPage);
    EXPECT_EQ(FetchPage(port, "/api/units?limit=7").m_ids.size(), 7u);
    for (const char* bad :
         {"/api/units?limit=0", "/api/units?limit=-5", "/api/units?limit=ten",
          "/api/units?since=-1", "/api/units?since=12x", "/api/units?since=2026-12-16&after=x"}) {
        EXPECT_EQ(HttpGet(port, bad).m_status, 400) << bad;
    }

    // Following "next" from a unit's id walks every unit of this run once, in order, and
    // only those: an id of the earlier run starts at this run's first.
    std::int64_t expected = kEarlierUnits + 1;
    std::string target = "/api/units?since=3&limit=" + std::to_string(kMostUnitsPage);
    std::size_t pages = 0;
    while (!target.empty() && pages < 1000) {
        const CPage page = FetchPage(port, target);
        ASSERT_EQ(page.m_status, 200) << target;
        ASSERT_LE(page.m_ids.size(), kMostUnitsPage);
        for (const std::int64_t id : page.m_ids) {
            ASSERT_EQ(id, expected) << target;
            ++expected;
        }
        target = page.m_next;
        ++pages;
    }
    EXPECT_EQ(expected, kLogUnits + 1) << "every unit of the run, each once";
    EXPECT_EQ(pages,
              std::size_t((kLogUnits - kEarlierUnits + kMostUnitsPage - 1) / kMostUnitsPage));
    EXPECT_TRUE(FetchPage(port, "/api/units?since=" + std::to_string(kLogUnits)).m_ids.empty());

    // With a time, the whole log from then on, paged the same way.
    const CPage byTime = FetchPage(port, "/api/units?since=2026-12-16T08:00Z&limit=300");
    ASSERT_EQ(byTime.m_ids.size(), 300u);
    EXPECT_EQ(byTime.m_ids.front(), 1);
    EXPECT_EQ(byTime.m_next, "/api/units?since=2026-12-16T08:00&after=300&limit=300");
    const CPage second = FetchPage(port, byTime.m_next);
    ASSERT_EQ(second.m_ids.size(), 300u);
    EXPECT_EQ(second.m_ids.front(), 301);
    EXPECT_TRUE(FetchPage(port, "/api/units?since=2027-01-01").m_ids.empty());
}

// Twenty clients that send their request a byte a second hold a connection each; the
// status still answers at once to everyone else.
TEST_F(CStationApiTest, SlowSendersDoNotDelayTheStatus) {
    MakeLog(0);
    const int port = Serve(0);
    ASSERT_NE(port, 0);
    const std::string request = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<std::unique_ptr<CHttpConnection>> slow;
    for (int i = 0; i < 20; ++i) {
        slow.push_back(std::make_unique<CHttpConnection>(port));
        ASSERT_TRUE(slow.back()->IsOpen());
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        for (std::size_t sent = 0; sent < request.size() && !done; ++sent) {
            for (const auto& connection : slow) {
                connection->Send(request.substr(sent, 1));
            }
            for (int i = 0; i < 10 && !done; ++i) {
                std::this_thread::sleep_for(100ms);
            }
        }
    });
    for (int i = 0; i < 8; ++i) {
        const auto asked = std::chrono::steady_clock::now();
        const CHttpAnswer status = test::HttpFetch(port, "GET", "/api/status", {}, 2s);
        EXPECT_EQ(status.m_status, 200) << "answered within 2 s, or not at all";
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
        EXPECT_EQ(Json::parse(status.m_body, nullptr, false)["running"], true);
        std::this_thread::sleep_for(400ms);
    }
    done = true;
    trickle.join();
    for (const auto& connection : slow) {
        EXPECT_TRUE(connection->Received().empty()) << "a request still unfinished got an answer";
    }
}

// One computer may hold a dozen dashboards open; its next is refused, and another computer
// still gets its stream and the status.
TEST_F(CStationApiTest, OneComputersStreamsDoNotLockOutAnother) {
    MakeLog(0);
    const int port = Serve(0);
    ASSERT_NE(port, 0);
    const std::string events = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const auto greeted = [](const std::string& received) {
        return received.find("\r\n\r\n") != std::string::npos &&
               (received.find("\n\n", received.find("\r\n\r\n") + 4) != std::string::npos ||
                received.rfind("HTTP/1.1 200", 0) != 0);
    };
    std::vector<std::unique_ptr<CHttpConnection>> streams;
    for (std::size_t i = 0; i < kMaxStreamsPerComputer; ++i) {
        streams.push_back(std::make_unique<CHttpConnection>(port));
        ASSERT_TRUE(streams.back()->Send(events));
        streams.back()->ReadUntil(5s, greeted);
        const CHttpAnswer answer = test::ParseHttpAnswer(streams.back()->Received());
        ASSERT_EQ(answer.m_status, 200) << i;
        EXPECT_EQ(answer.m_body.rfind("event: status\ndata: {", 0), 0u) << answer.m_body;
    }
    CHttpConnection extra(port);
    extra.Send(events);
    extra.ReadUntil(5s);
    EXPECT_EQ(test::ParseHttpAnswer(extra.Received()).m_status, 503);
    EXPECT_TRUE(extra.Closed());

    const char* other = "127.0.0.2";
    CHttpConnection theirs(port, other);
    ASSERT_TRUE(theirs.IsOpen()) << "no second loopback address to test from";
    theirs.Send(events);
    theirs.ReadUntil(5s, greeted);
    EXPECT_EQ(test::ParseHttpAnswer(theirs.Received()).m_status, 200);
    EXPECT_EQ(test::HttpFetch(port, "GET", "/api/status", {}, 2s, other).m_status, 200);

    // A change reaches every open page.
    m_board.Started("sim#1");
    for (const auto& stream : streams) {
        stream->ReadUntil(5s, [](const std::string& received) {
            return received.find("\"sim#1\"") != std::string::npos;
        });
        EXPECT_NE(stream->Received().find("\"sim#1\""), std::string::npos);
    }
}

} // namespace
} // namespace vantrel
