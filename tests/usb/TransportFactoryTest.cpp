#include "usb/TransportFactory.h"

#include "engine/LoaderSink.h"
#include "sim/SimHost.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(simFactory, SimSpecCarriesOptionsAndTheToolsStartWord) {
    CManualClock clock;
    std::string error;
    constexpr std::uint32_t kStartWord = 0x01234567;
    std::unique_ptr<IReportTransport> transport =
        CreateTransport("sim:fast,split=3", clock, error, kStartWord);
    ASSERT_NE(transport, nullptr) << error;
    ASSERT_EQ(transport->Enumerate().size(), 1u);
    ASSERT_TRUE(transport->Open("sim"));

    CRoundKeys link{};
    CipherSetupLinkKey(link, kStartWord);
    for (const CSimReport& report : test::ToReports(test::Body(CMD_QUERY), link)) {
        ASSERT_TRUE(transport->WriteReport(report.data(), report.size(), 100));
    }
    test::CReplyDecoder decoder(link);
    std::optional<test::Bytes> reply;
    for (int reads = 0; reads < 5 && !reply; ++reads) {
        CSimReport report{};
        if (transport->ReadReport(report.data(), report.size(), 100, {}) == int(kReportSize) &&
            decoder.Feed(report.data())) {
            reply = decoder.Take();
        }
    }
    EXPECT_EQ(reply, (test::Bytes{CMD_QUERY, kSimVersionMajor, kSimVersionMinor}));
}

TEST(simFactory, BadSpecsAndBadOptionsAreNamed) {
    CManualClock clock;
    std::string error;
    EXPECT_EQ(CreateTransport("sim:drop_in=2", clock, error), nullptr);
    EXPECT_NE(error.find("'sim:drop_in=2'"), std::string::npos) << error;
    EXPECT_NE(error.find("share"), std::string::npos) << error;

    error.clear();
    EXPECT_EQ(CreateTransport("usb:whatever", clock, error), nullptr);
    EXPECT_NE(error.find("usb:whatever"), std::string::npos) << error;
}

TEST(simFactory, HidPathListsOnlyThatInterface) {
    CManualClock clock;
    std::string error;
    // A missing device node is no creation error; it shows only in Enumerate and Open.
    auto transport = CreateTransport("hid:/nonexistent/hidraw99", clock, error);
    ASSERT_NE(transport, nullptr) << error;
    EXPECT_TRUE(transport->Enumerate().empty());
    // Another path is refused, and the problem text names the path from the spec.
    EXPECT_FALSE(transport->Open("/dev/hidraw0"));
    EXPECT_NE(transport->LastProblem().find("/nonexistent/hidraw99"), std::string::npos);
}

} // namespace
} // namespace vantrel
