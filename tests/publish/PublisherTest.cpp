// The station's link to a real broker (Debian's mosquitto on a loopback port): every
// message acknowledged once and received, across a broker restart; the Last Will when the
// publisher dies; refused credentials said without the password. And the address and
// credentials as the options give them.

#include "publish/Publisher.h"

#include "BrokerFixture.h"
#include "support/ChildProcess.h"
#include "support/ScratchDirectory.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

TEST(BrokerUrlTest, AcceptsTheTwoSchemesAndRefusesTheRest) {
    struct CCase {
        const char* m_url;
        bool m_ok;
        bool m_tls;
        const char* m_host;
        std::uint16_t m_port;
    };
    const CCase cases[] = {
        {"mqtt://broker.plant", true, false, "broker.plant", 1883},
        {"mqtts://broker.plant", true, true, "broker.plant", 8883},
        {"mqtt://10.0.0.5:1884", true, false, "10.0.0.5", 1884},
        {"mqtts://[::1]:8884/", true, true, "::1", 8884},
        {"http://broker", false, false, "", 0},
        {"broker:1883", false, false, "", 0},
        {"mqtt://", false, false, "", 0},
        {"mqtt://broker:0", false, false, "", 0},
        {"mqtt://broker:70000", false, false, "", 0},
        {"mqtt://broker:", false, false, "", 0},
        {"mqtt://user:secret@broker", false, false, "", 0},
    };
    for (const CCase& c : cases) {
        CBrokerAddress address;
        std::string error;
        EXPECT_EQ(ParseBrokerUrl(c.m_url, address, error), c.m_ok) << c.m_url;
        if (c.m_ok) {
            EXPECT_EQ(address.m_tls, c.m_tls) << c.m_url;
            EXPECT_EQ(address.m_host, c.m_host) << c.m_url;
            EXPECT_EQ(address.m_port, c.m_port) << c.m_url;
        } else {
            EXPECT_FALSE(error.empty()) << c.m_url;
            EXPECT_EQ(error.find("secret"), std::string::npos) << "the URL's password echoed";
        }
    }
}

TEST(BrokerUrlTest, CredentialsComeFromTheirFileAndAreNeverEchoed) {
    const auto dir = test::MakeScratchDirectory("vantrel-auth-", 8);
    std::ofstream(dir / "auth") << "line7\r\nhunter2\n";
    std::ofstream(dir / "empty") << "";
    CBrokerCredentials credentials;
    std::string error;
    ASSERT_TRUE(ReadBrokerCredentials((dir / "auth").string(), credentials, error)) << error;
    EXPECT_EQ(credentials.m_username, "line7");
    EXPECT_EQ(credentials.m_password, "hunter2");
    EXPECT_FALSE(ReadBrokerCredentials((dir / "empty").string(), credentials, error));
    EXPECT_NE(error.find("no username"), std::string::npos) << error;
    EXPECT_FALSE(ReadBrokerCredentials((dir / "missing").string(), credentials, error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    std::filesystem::remove_all(dir);
}

class PublisherTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::HaveBroker()) {
            GTEST_SKIP() << "mosquitto is not installed";
        }
        m_dir = test::MakeScratchDirectory("vantrel-mqtt-", 8);
        m_broker = std::make_unique<test::CBroker>(m_dir);
    }
    void TearDown() override {
        m_broker.reset();
        if (!m_dir.empty()) {
            std::filesystem::remove_all(m_dir);
        }
    }
    CPublisherSetup Setup() const {
        CPublisherSetup setup;
        setup.m_address.m_host = "127.0.0.1";
        setup.m_address.m_port = m_broker->Port();
        setup.m_clientId = "vantrel-test";
        setup.m_statusTopic = "vantrel/test/status";
        setup.m_keepAliveSeconds = 5;
        return setup;
    }

    std::filesystem::path m_dir;
    std::unique_ptr<test::CBroker> m_broker;
};

// 40 messages, the broker stopped after the 20th and started again a few seconds later:
// every one is acknowledged exactly once, and the subscriber has them all.
TEST_F(PublisherTest, EveryMessageIsAcknowledgedAndReceivedAcrossABrokerRestart) {
    std::string error;
    ASSERT_TRUE(m_broker->Start(error)) << error;
    test::CSubscriber subscriber(m_broker->Port(), "vantrel/test/units", "subscriber");
    std::mutex mutex;
    std::multiset<std::uint64_t> acked;
    CPublisherEvents events;
    events.m_acknowledged = [&](std::uint64_t tag) {
        std::lock_guard lock(mutex);
        acked.insert(tag);
    };
    std::unique_ptr<CPublisher> publisher = CPublisher::Start(Setup(), events, error);
    ASSERT_TRUE(publisher) << error;
    ASSERT_TRUE(publisher->Drain(10000));
    for (std::uint64_t tag = 1; tag <= 20; ++tag) {
        publisher->Publish("vantrel/test/units", "unit " + std::to_string(tag), tag);
    }
    ASSERT_TRUE(publisher->Drain(10000)) << publisher->Waiting() << " waiting";
    // The subscriber has had them before the broker saves and stops.
    ASSERT_TRUE(subscriber.WaitFor([](const auto& got) { return got.size() >= 20; }, 10s));

    m_broker->Stop();
    for (std::uint64_t tag = 21; tag <= 40; ++tag) {
        publisher->Publish("vantrel/test/units", "unit " + std::to_string(tag), tag);
    }
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(publisher->Waiting(), 20u) << "acknowledged with no broker";
    EXPECT_NE(publisher->State(), EBrokerState::Connected);
    ASSERT_TRUE(m_broker->Start(error)) << error;
    ASSERT_TRUE(publisher->Drain(30000)) << publisher->Waiting() << " still waiting";

    std::multiset<std::uint64_t> expected;
    std::set<std::string> sent;
    for (std::uint64_t tag = 1; tag <= 40; ++tag) {
        expected.insert(tag);
        sent.insert("unit " + std::to_string(tag));
    }
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(acked, expected);
    }
    ASSERT_TRUE(subscriber.WaitFor(
        [&](const auto& got) { return std::set<std::string>(got.begin(), got.end()) == sent; },
        20s));
    publisher->Stop(R"({"state":"stopped"})", 5000);
}

// The publisher's process killed: the broker says "offline" for it on the status topic.
TEST_F(PublisherTest, TheLastWillSaysOfflineWhenThePublisherDies) {
    std::string error;
    ASSERT_TRUE(m_broker->Start(error)) << error;
    test::CSubscriber subscriber(m_broker->Port(), "vantrel/probe/status", "watcher");
    CChildProcess probe;
    ASSERT_TRUE(probe.Start(PUBLISH_PROBE,
                            {std::to_string(m_broker->Port()), "vantrel/probe/status"}, {},
                            m_dir / "probe.out", m_dir / "probe.err", error))
        << error;
    ASSERT_TRUE(subscriber.WaitFor(
        [](const auto& got) { return !got.empty() && got.back() == R"({"state":"online"})"; },
        10s));
    probe.Kill();
    EXPECT_TRUE(subscriber.WaitFor(
        [](const auto& got) { return got.back() == R"({"state":"offline"})"; }, 20s))
        << subscriber.Received().back();
}

// Wrong credentials: the state says the broker refused, without the password; the
// message waits rather than being lost.
TEST_F(PublisherTest, RefusedCredentialsAreSaidAndTheMessageWaits) {
    std::string error;
    ASSERT_TRUE(m_broker->Start(error, "station", "right-one")) << error;
    CPublisherSetup setup = Setup();
    setup.m_credentials = CBrokerCredentials{"station", "wrong-one"};
    std::mutex mutex;
    std::vector<std::string> details;
    CPublisherEvents events;
    events.m_state = [&](EBrokerState state, const std::string& detail) {
        std::lock_guard lock(mutex);
        if (state == EBrokerState::Refused) {
            details.push_back(detail);
        }
    };
    std::unique_ptr<CPublisher> publisher = CPublisher::Start(setup, events, error);
    ASSERT_TRUE(publisher) << error;
    publisher->Publish("vantrel/test/units", "unit 1", 1);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (publisher->State() != EBrokerState::Refused &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(publisher->State(), EBrokerState::Refused);
    EXPECT_EQ(publisher->Waiting(), 1u);
    std::lock_guard lock(mutex);
    ASSERT_FALSE(details.empty());
    EXPECT_EQ(details.front().find("wrong-one"), std::string::npos) << details.front();
    EXPECT_NE(details.front().find("refused"), std::string::npos) << details.front();
}

// mqtts:// against a broker whose certificates a throwaway authority signed: the link comes
// up only when the certificate is both signed by the authority given and for the host
// dialled; otherwise the state says which check failed, once, and the message waits.
TEST_F(PublisherTest, TlsLinkChecksTheAuthorityAndTheHostName) {
    if (!test::HaveOpenssl()) {
        GTEST_SKIP() << "openssl is not installed";
    }
    std::string error;
    test::CTlsFiles files;
    ASSERT_TRUE(test::MakeTlsFiles(m_dir / "tls", files, error)) << error;
    m_broker->UseTls(files);
    ASSERT_TRUE(m_broker->Start(error)) << error;
    struct CCase {
        const char* m_name;
        const char* m_host;
        std::uint16_t m_port;
        std::filesystem::path m_ca;
        EBrokerState m_state;
        const char* m_detail;
    };
    const CCase cases[] = {
        {"the right authority", "127.0.0.1", m_broker->TlsPort(), files.m_ca,
         EBrokerState::Connected, ""},
        {"the host by name", "localhost", m_broker->TlsPort(), files.m_ca, EBrokerState::Connected,
         ""},
        {"another authority", "127.0.0.1", m_broker->TlsPort(), files.m_otherCa,
         EBrokerState::Untrusted, "certificate is not trusted"},
        {"a certificate for another host", "127.0.0.1", m_broker->OtherHostPort(), files.m_ca,
         EBrokerState::Untrusted, "certificate is not for 127.0.0.1"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.m_name);
        CPublisherSetup setup = Setup();
        setup.m_address = CBrokerAddress{true, c.m_host, c.m_port};
        setup.m_caFile = c.m_ca.string();
        setup.m_clientId = std::string("vantrel-tls-") + std::to_string(&c - cases);
        std::mutex mutex;
        std::vector<std::string> untrusted;
        CPublisherEvents events;
        events.m_state = [&](EBrokerState state, const std::string& detail) {
            std::lock_guard lock(mutex);
            if (state == EBrokerState::Untrusted) {
                untrusted.push_back(detail);
            }
        };
        std::unique_ptr<CPublisher> publisher = CPublisher::Start(setup, events, error);
        ASSERT_TRUE(publisher) << error;
        publisher->Publish("vantrel/test/units", "unit 1", 1);
        const bool drained = publisher->Drain(c.m_state == EBrokerState::Connected ? 10000 : 3000);
        if (c.m_state == EBrokerState::Connected) {
            EXPECT_TRUE(drained) << BrokerStateName(publisher->State());
            EXPECT_EQ(publisher->State(), EBrokerState::Connected);
            continue;
        }
        // Past a few reconnect pauses: a check that failed is said once, not at each try.
        EXPECT_FALSE(drained);
        EXPECT_EQ(publisher->State(), EBrokerState::Untrusted);
        EXPECT_EQ(publisher->Waiting(), 1u);
        std::lock_guard lock(mutex);
        ASSERT_EQ(untrusted.size(), 1u);
        EXPECT_NE(untrusted.front().find(c.m_detail), std::string::npos) << untrusted.front();
    }
}

// The library's loop ends at a failed handshake: the link starts it again after the pause,
// so a broker whose certificate is mended is published to without a restart, and the
// failure was said once however often it was tried.
TEST_F(PublisherTest, AnUntrustedBrokerIsTriedAgainUntilItsCertificateIsMended) {
    if (!test::HaveOpenssl()) {
        GTEST_SKIP() << "openssl is not installed";
    }
    std::string error;
    test::CTlsFiles files;
    ASSERT_TRUE(test::MakeTlsFiles(m_dir / "tls", files, error)) << error;
    test::CTlsFiles wrong = files;
    wrong.m_cert = files.m_otherCert;
    wrong.m_key = files.m_otherKey;
    m_broker->UseTls(wrong);
    ASSERT_TRUE(m_broker->Start(error)) << error;
    CPublisherSetup setup = Setup();
    setup.m_address = CBrokerAddress{true, "127.0.0.1", m_broker->TlsPort()};
    setup.m_caFile = files.m_ca.string();
    setup.m_reconnectMostMs = 1000;
    std::mutex mutex;
    std::vector<EBrokerState> states;
    CPublisherEvents events;
    events.m_state = [&](EBrokerState state, const std::string& /*detail*/) {
        std::lock_guard lock(mutex);
        states.push_back(state);
    };
    std::unique_ptr<CPublisher> publisher = CPublisher::Start(setup, events, error);
    ASSERT_TRUE(publisher) << error;
    publisher->Publish("vantrel/test/units", "unit 1", 1);
    EXPECT_FALSE(publisher->Drain(3500)) << "a certificate for another host was taken";
    EXPECT_EQ(publisher->State(), EBrokerState::Untrusted);

    m_broker->Stop();
    m_broker->UseTls(files);
    ASSERT_TRUE(m_broker->Start(error)) << error;
    EXPECT_TRUE(publisher->Drain(15000)) << BrokerStateName(publisher->State());
    publisher->Stop(R"({"state":"stopped"})", 2000);
    std::lock_guard lock(mutex);
    EXPECT_EQ(std::count(states.begin(), states.end(), EBrokerState::Untrusted), 1);
    EXPECT_EQ(states.back(), EBrokerState::Connected);
}

} // namespace
} // namespace vantrel
