#include "usb/ReportWriter.h"

#include "usb/ReportTransport.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// A device write that blocks while the gate is shut, as a device that takes no reports.
// Every wait is capped so that a fault fails the test instead of hanging it.
struct CGate {
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = true;
    bool m_result = true;
    bool m_closed = false;
    std::vector<Bytes> m_written;

    bool Write(const std::uint8_t* report, std::size_t length) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_written.emplace_back(report, report + length);
        m_changed.notify_all();
        m_changed.wait_for(lock, 5s, [&] { return m_open; });
        return m_result;
    }
    void Close() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }
    void Set(bool open) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = open;
        m_changed.notify_all();
    }
    std::size_t Writes() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_written.size();
    }
    // The writer's thread reaches the device in its own time; a loaded machine may give
    // up on a write before that thread ran at all.
    bool WaitWrites(std::size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 5s, [&] { return m_written.size() >= count; });
    }
    bool Closed() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_closed;
    }
    bool WaitClosed() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 5s, [&] { return m_closed; });
    }
};

std::unique_ptr<CReportWriter> WriterFor(const std::shared_ptr<CGate>& gate) {
    return std::make_unique<CReportWriter>(
        [gate](const std::uint8_t* report, std::size_t length) {
            return gate->Write(report, length);
        },
        [gate] { gate->Close(); });
}

const Bytes kReport(kReportSize, 0x3C);

TEST(usb_ReportWriter, PassesReportsAndResultsThrough) {
    auto gate = std::make_shared<CGate>();
    auto writer = WriterFor(gate);
    EXPECT_TRUE(writer->Write(kReport.data(), kReport.size(), kReportWriteTimeoutMs));
    gate->m_result = false; // the writer thread is idle between writes
    EXPECT_FALSE(writer->Write(kReport.data(), kReport.size(), kReportWriteTimeoutMs));

    const Bytes tooLong(kReportSize + 1, 0);
    EXPECT_FALSE(writer->Write(tooLong.data(), tooLong.size(), kReportWriteTimeoutMs));
    EXPECT_FALSE(writer->Write(nullptr, kReportSize, kReportWriteTimeoutMs));
    EXPECT_EQ(gate->Writes(), 2u);
    EXPECT_EQ(gate->m_written[0], kReport);

    writer.reset();
    EXPECT_TRUE(gate->Closed());
}

TEST(usb_ReportWriter, AStuckWriteIsGivenUpAndLaterWritesFailUntilItEnds) {
    auto gate = std::make_shared<CGate>();
    auto writer = WriterFor(gate);
    gate->Set(false);
    EXPECT_FALSE(writer->Write(kReport.data(), kReport.size(), 20));
    ASSERT_TRUE(gate->WaitWrites(1));
    EXPECT_FALSE(writer->Write(kReport.data(), kReport.size(), 20));
    EXPECT_EQ(gate->Writes(), 1u); // the second never reached the device

    gate->Set(true);
    bool recovered = false;
    for (int attempt = 0; attempt < 5000 && !recovered; ++attempt) {
        recovered = writer->Write(kReport.data(), kReport.size(), kReportWriteTimeoutMs);
        if (!recovered) {
            std::this_thread::sleep_for(1ms);
        }
    }
    EXPECT_TRUE(recovered);
}

TEST(usb_ReportWriter, StopLeavesAStuckWriteToFinishAlone) {
    auto gate = std::make_shared<CGate>();
    auto writer = WriterFor(gate);
    gate->Set(false);
    EXPECT_FALSE(writer->Write(kReport.data(), kReport.size(), 20));

    writer.reset();
    // Had Stop waited for the write, the handle would already be closed.
    EXPECT_FALSE(gate->Closed());
    gate->Set(true);
    EXPECT_TRUE(gate->WaitClosed());
}

} // namespace
} // namespace vantrel
