// The hidraw reader on a named pipe, which hands over what is written to it as a node
// hands over reports: a report comes at once, none within the time-out gives 0, and the
// engine's wake-up ends the wait early.

#include "usb/linux/HidrawReader.h"

#include "platform/EventSignal.h"
#include "support/ScratchDirectory.h"

#include <array>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {
namespace {

using SteadyClock = std::chrono::steady_clock;

class HidrawReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = test::MakeScratchDirectory("vantrel-hidraw-", 8);
        m_path = (m_dir / "hidraw-test").string();
        ASSERT_EQ(::mkfifo(m_path.c_str(), 0600), 0);
        std::string problem;
        ASSERT_TRUE(m_reader.Open(m_path, problem)) << problem;
        m_writer = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(m_writer, 0);
    }
    void TearDown() override {
        if (m_writer >= 0) {
            ::close(m_writer);
        }
        m_reader.Close();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    int Read(int timeoutMs, CWaitObject wake = {}) {
        return m_reader.Read(m_buffer.data(), m_buffer.size(), timeoutMs, wake);
    }

    std::filesystem::path m_dir;
    std::string m_path;
    CHidrawReader m_reader;
    int m_writer = -1;
    std::array<std::uint8_t, 65> m_buffer{};
};

TEST_F(HidrawReaderTest, TakesAReportAtOnceAndWaitsItsTimeForNone) {
    std::array<std::uint8_t, 64> report{};
    report.fill(0x5A);
    ASSERT_EQ(::write(m_writer, report.data(), report.size()), 64);
    EXPECT_EQ(Read(1000), 64);
    EXPECT_EQ(m_buffer[63], 0x5A);

    const auto start = SteadyClock::now();
    EXPECT_EQ(Read(50), 0);
    EXPECT_GE(SteadyClock::now() - start, std::chrono::milliseconds(45));
}

TEST_F(HidrawReaderTest, TheWakeUpEndsTheWaitAndIsLeftForItsOwner) {
    CEventSignal wake;
    wake.Signal();
    const auto start = SteadyClock::now();
    EXPECT_EQ(Read(10000, wake.WaitObject()), 0);
    EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(2));
    // Still ready: the engine clears it itself, once it has looked at the request.
    EXPECT_EQ(Read(10000, wake.WaitObject()), 0);
}

TEST_F(HidrawReaderTest, AClosedReaderFails) {
    m_reader.Close();
    EXPECT_EQ(Read(0), -1);
    std::string problem;
    EXPECT_FALSE(m_reader.Open((m_dir / "missing").string(), problem));
    EXPECT_NE(problem.find("/missing"), std::string::npos);
}

} // namespace
} // namespace vantrel
