// `vantrel station --publish` against a real broker (Debian's mosquitto on a loopback
// port, persistence on): every unit logged is received once by a subscriber with a
// persistent session, across a broker restart and a station killed mid-run; refused
// credentials are said without the password, and the station goes on flashing. Over
// mqtts:// too, to a broker with certificates made as the test runs, the broker named by
// the config file or the options.

#include "BrokerFixture.h"
#include "support/ChildProcess.h"
#include "support/ScratchDirectory.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sqlite3.h>
#include <sstream>
#include <thread>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kExample = fs::path(VANTREL_SOURCE_DIR) / "examples" / "rx4-demo.hex";

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The log's column for every unit, in the order of the rows.
std::vector<std::string> Column(const fs::path& log, const char* sql) {
    std::vector<std::string> values;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(log.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        while (statement && sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            values.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return values;
}

std::set<std::string> Uuids(const std::vector<std::string>& payloads) {
    std::set<std::string> uuids;
    for (const std::string& payload : payloads) {
        const nlohmann::json unit = nlohmann::json::parse(payload, nullptr, false);
        if (unit.is_object() && unit.contains("uuid")) {
            uuids.insert(unit["uuid"].get<std::string>());
        }
    }
    return uuids;
}

std::size_t UnitEvents(const std::string& out) {
    std::size_t units = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        units += line.find(R"("event":"unit")") != std::string::npos ? 1 : 0;
    }
    return units;
}

class StationPublishTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::HaveBroker()) {
            GTEST_SKIP() << "mosquitto is not installed";
        }
        m_dir = test::MakeScratchDirectory("vantrel-pub-", 8);
        m_broker = std::make_unique<test::CBroker>(m_dir / "broker");
        fs::create_directories(m_dir / "broker");
    }
    void TearDown() override {
        m_broker.reset();
        if (!m_dir.empty()) {
            fs::remove_all(m_dir);
        }
    }
    // `more` names the broker when it starts with --publish or --config; else the station
    // publishes to the broker's plain port.
    bool StartStation(CChildProcess& station, const std::vector<std::string>& more,
                      const std::string& name) {
        std::vector<std::string> args = {"station",  kExample.string(),
                                         "--device", "sim:count=4,fast,return_after=100",
                                         "--log",    (m_dir / "units.db").string(),
                                         "--name",   "line-3",
                                         "--json"};
        if (more.empty() || (more.front() != "--publish" && more.front() != "--config")) {
            args.insert(args.end(),
                        {"--publish", "mqtt://127.0.0.1:" + std::to_string(m_broker->Port())});
        }
        args.insert(args.end(), more.begin(), more.end());
        std::string error;
        const bool started =
            station.Start(VANTREL_EXE, args, IsolatedEnvironment(m_dir / ("home-" + name)),
                          m_dir / (name + ".out"), m_dir / (name + ".err"), error);
        EXPECT_TRUE(started) << error;
        return started;
    }
    bool WaitForUnits(const std::string& name, std::size_t units) {
        const auto deadline = Clock::now() + 60s;
        while (UnitEvents(ReadText(m_dir / (name + ".out"))) < units) {
            if (Clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    fs::path m_dir;
    std::unique_ptr<test::CBroker> m_broker;
};

// 40 units on 4 slots; the broker stopped after the first ten and started again a few
// seconds later: the subscriber has every unit of the log, each row has its UUID and is
// marked published, and the station ends with exit 0.
TEST_F(StationPublishTest, EveryLoggedUnitReachesTheSubscriberAcrossABrokerRestart) {
    std::string error;
    ASSERT_TRUE(m_broker->Start(error)) << error;
    test::CSubscriber subscriber(m_broker->Port(), "vantrel/line-3/units", "mes");
    CChildProcess station;
    ASSERT_TRUE(StartStation(station, {"--units", "40"}, "run"));
    ASSERT_TRUE(WaitForUnits("run", 10));
    m_broker->Stop();
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(m_broker->Start(error)) << error;
    ASSERT_TRUE(station.WaitUntil(Clock::now() + 120s)) << "the station did not end";
    EXPECT_EQ(station.ExitCode(), 0) << ReadText(m_dir / "run.err");

    const std::vector<std::string> uuids =
        Column(m_dir / "units.db", "SELECT coalesce(uuid, 'NULL') FROM units");
    ASSERT_EQ(uuids.size(), 40u);
    const std::set<std::string> logged(uuids.begin(), uuids.end());
    EXPECT_EQ(logged.size(), 40u) << "every row has a UUID of its own";
    EXPECT_TRUE(
        Column(m_dir / "units.db", "SELECT id FROM units WHERE published_at IS NULL").empty())
        << "units the broker took are marked";
    EXPECT_TRUE(subscriber.WaitFor([&](const auto& got) { return Uuids(got) == logged; }, 30s))
        << Uuids(subscriber.Received()).size() << " of 40 received";
}

// The station killed mid-run while the broker is away: what waited is published by the
// next run, and a subscriber gets every unit of both.
TEST_F(StationPublishTest, UnitsOfAKilledRunArePublishedByTheNext) {
    std::string error;
    ASSERT_TRUE(m_broker->Start(error)) << error; // for its port, which stays its own
    m_broker->Stop();
    CChildProcess first;
    ASSERT_TRUE(StartStation(first, {}, "first")); // the broker is away
    ASSERT_TRUE(WaitForUnits("first", 6));
    first.Kill();
    const std::size_t waited =
        Column(m_dir / "units.db", "SELECT id FROM units WHERE published_at IS NULL").size();
    ASSERT_GE(waited, 6u);

    ASSERT_TRUE(m_broker->Start(error)) << error;
    test::CSubscriber subscriber(m_broker->Port(), "vantrel/line-3/units", "mes");
    CChildProcess second;
    ASSERT_TRUE(StartStation(second, {"--units", "4"}, "second"));
    ASSERT_TRUE(second.WaitUntil(Clock::now() + 120s));
    EXPECT_EQ(second.ExitCode(), 0) << ReadText(m_dir / "second.err");
    const std::vector<std::string> uuids = Column(m_dir / "units.db", "SELECT uuid FROM units");
    const std::set<std::string> logged(uuids.begin(), uuids.end());
    EXPECT_TRUE(subscriber.WaitFor([&](const auto& got) { return Uuids(got) == logged; }, 30s))
        << Uuids(subscriber.Received()).size() << " of " << logged.size() << " received";
}

// A broker that refuses the credentials: the station says so, never with the password, and
// goes on flashing and logging; what it could not publish waits in the log.
TEST_F(StationPublishTest, RefusedCredentialsAreSaidAndTheUnitsWaitInTheLog) {
    std::string error;
    ASSERT_TRUE(m_broker->Start(error, "station", "right-one")) << error;
    std::ofstream(m_dir / "auth") << "station\nwrong-one\n";
    CChildProcess station;
    ASSERT_TRUE(StartStation(
        station,
        {"--units", "4", "--publish-auth", (m_dir / "auth").string(), "--publish-drain", "1"},
        "run"));
    ASSERT_TRUE(station.WaitUntil(Clock::now() + 120s));
    EXPECT_EQ(station.ExitCode(), 0) << ReadText(m_dir / "run.err");
    const std::string out = ReadText(m_dir / "run.out") + ReadText(m_dir / "run.err");
    EXPECT_NE(out.find("refused"), std::string::npos) << out;
    EXPECT_EQ(out.find("wrong-one"), std::string::npos) << "the password was shown";
    EXPECT_EQ(UnitEvents(ReadText(m_dir / "run.out")), 4u);
    EXPECT_EQ(Column(m_dir / "units.db", "SELECT id FROM units WHERE published_at IS NULL").size(),
              4u);
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// mqtts:// to a broker whose certificate a throwaway authority signed (openssl, as the test
// runs; nothing of it is kept).
class StationTlsTest : public StationPublishTest {
protected:
    void SetUp() override {
        StationPublishTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (!test::HaveOpenssl()) {
            GTEST_SKIP() << "openssl is not installed";
        }
        std::string error;
        ASSERT_TRUE(test::MakeTlsFiles(m_dir / "tls", m_tls, error)) << error;
        m_broker->UseTls(m_tls);
        ASSERT_TRUE(m_broker->Start(error)) << error;
    }
    std::string TlsUrl() const {
        return "mqtts://127.0.0.1:" + std::to_string(m_broker->TlsPort());
    }

    test::CTlsFiles m_tls;
};

// The broker named by the config file's [publish] section, its authority relative to the
// file, an option over one of its keys: every unit arrives on the section's topic.
TEST_F(StationTlsTest, UnitsArriveOverTlsWithTheConfigFilesSection) {
    std::ofstream(m_dir / "vantrel.toml") << "[publish]\n"
                                          << "url = \"" << TlsUrl() << "\"\n"
                                          << "ca_file = \"tls/ca.pem\"\n"
                                          << "topic_prefix = \"plant\"\n"
                                          << "client_id = \"from-the-file\"\n";
    test::CSubscriber subscriber(m_broker->Port(), "plant/line-3/units", "mes");
    CChildProcess station;
    ASSERT_TRUE(StartStation(station,
                             {"--config", (m_dir / "vantrel.toml").string(), "--units", "8",
                              "--publish-client-id", "from-the-option"},
                             "run"));
    ASSERT_TRUE(station.WaitUntil(Clock::now() + 120s)) << "the station did not end";
    EXPECT_EQ(station.ExitCode(), 0) << ReadText(m_dir / "run.err");
    const std::vector<std::string> uuids = Column(m_dir / "units.db", "SELECT uuid FROM units");
    ASSERT_EQ(uuids.size(), 8u);
    const std::set<std::string> logged(uuids.begin(), uuids.end());
    EXPECT_TRUE(subscriber.WaitFor([&](const auto& got) { return Uuids(got) == logged; }, 30s))
        << Uuids(subscriber.Received()).size() << " of 8 received";
    EXPECT_TRUE(
        Column(m_dir / "units.db", "SELECT id FROM units WHERE published_at IS NULL").empty());
    const std::string brokerLog =
        ReadText(m_dir / "broker" / "broker.err") + ReadText(m_dir / "broker" / "broker.out");
    EXPECT_NE(brokerLog.find("as from-the-option"), std::string::npos) << brokerLog;
    EXPECT_EQ(brokerLog.find("from-the-file"), std::string::npos) << "the option did not win";
}

// A certificate the authority given did not sign: the station says so once, goes on
// flashing and logging, never shows the password, and the units wait in the log.
TEST_F(StationTlsTest, AnUntrustedBrokerIsSaidOnceAndTheUnitsWaitInTheLog) {
    std::ofstream(m_dir / "auth") << "station\nhunter2-secret\n";
    CChildProcess station;
    ASSERT_TRUE(StartStation(station,
                             {"--publish", TlsUrl(), "--publish-ca", m_tls.m_otherCa.string(),
                              "--publish-auth", (m_dir / "auth").string(), "--units", "6",
                              "--publish-drain", "1"},
                             "run"));
    ASSERT_TRUE(station.WaitUntil(Clock::now() + 120s));
    EXPECT_EQ(station.ExitCode(), 0) << ReadText(m_dir / "run.err");
    const std::string out = ReadText(m_dir / "run.out") + ReadText(m_dir / "run.err");
    EXPECT_EQ(Count(out, "certificate is not trusted"), 1u) << out;
    EXPECT_EQ(out.find("hunter2"), std::string::npos) << "the password was shown";
    EXPECT_EQ(UnitEvents(ReadText(m_dir / "run.out")), 6u);
    EXPECT_EQ(Column(m_dir / "units.db", "SELECT id FROM units WHERE published_at IS NULL").size(),
              6u);
}

// Publishing that cannot work is refused before the log is made or a board is touched,
// naming where the value came from: the option, or the config file's line and key.
TEST_F(StationTlsTest, WhatCannotPublishIsRefusedBeforeAnyBoard) {
    fs::create_directories(m_dir / "a-folder");
    struct CCase {
        const char* m_name;
        std::string m_config; // the [publish] section's keys; empty: no config file
        std::vector<std::string> m_args;
        std::string m_said;
    };
    const std::string missing = (m_dir / "missing.pem").string();
    const CCase cases[] = {
        {"a CA file that is not there",
         "",
         {"--publish", TlsUrl(), "--publish-ca", missing},
         "--publish-ca: " + missing},
        {"a folder as the CA file",
         "",
         {"--publish", TlsUrl(), "--publish-ca", (m_dir / "a-folder").string()},
         "--publish-ca: "},
        {"the section's CA file",
         "url = \"" + TlsUrl() + "\"\nca_file = \"missing.pem\"\n",
         {},
         "vantrel.toml: line 3: publish.ca_file: " + missing},
        {"the section's auth file",
         "url = \"" + TlsUrl() + "\"\nauth_file = \"a-folder\"\n",
         {},
         "vantrel.toml: line 3: publish.auth_file: "},
        {"the section's scheme",
         "url = \"https://127.0.0.1\"\n",
         {},
         "vantrel.toml: line 2: publish.url: the scheme 'https'"},
        {"a password in the section",
         "url = \"" + TlsUrl() + "\"\npassword = \"hunter2\"\n",
         {},
         "vantrel.toml: line 3: publish.password: the config file is not a place for credentials"},
        {"the section's drain",
         "url = \"" + TlsUrl() + "\"\ndrain_seconds = -1\n",
         {},
         "vantrel.toml: line 3: publish.drain_seconds must be"},
        {"an option left without a broker",
         "topic_prefix = \"plant\"\n",
         {},
         "publish.topic_prefix goes with a broker"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.m_name);
        std::vector<std::string> args = c.m_args;
        if (!c.m_config.empty()) {
            std::ofstream(m_dir / "vantrel.toml") << "[publish]\n" << c.m_config;
            args.insert(args.begin(), {"--config", (m_dir / "vantrel.toml").string()});
        }
        CChildProcess station;
        ASSERT_TRUE(StartStation(station, args, "refused"));
        ASSERT_TRUE(station.WaitUntil(Clock::now() + 30s));
        EXPECT_EQ(station.ExitCode(), 2);
        const std::string err = ReadText(m_dir / "refused.err");
        EXPECT_NE(err.find(c.m_said), std::string::npos) << err;
        EXPECT_EQ(err.find("hunter2"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(m_dir / "units.db")) << "the log was made";
    }
}

} // namespace
} // namespace vantrel
