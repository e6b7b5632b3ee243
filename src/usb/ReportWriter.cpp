#include "usb/ReportWriter.h"

#include "usb/ReportTransport.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vantrel {

// Shared with the thread, so that a thread left to finish a stuck write never touches a
// writer that is gone.
struct CReportWriter::CState {
    WriteFunction m_write;
    CloseFunction m_close;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::array<std::uint8_t, kReportSize> m_report{};
    std::size_t m_length = 0;
    bool m_hasReport = false;
    bool m_busy = false;
    bool m_quit = false;
    std::uint64_t m_submitted = 0;
    std::uint64_t m_completed = 0;
    bool m_lastResult = false;

    void Run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return m_quit || m_hasReport; });
            if (m_quit) {
                break;
            }
            const auto report = m_report;
            const std::size_t length = m_length;
            m_hasReport = false;
            m_busy = true;
            lock.unlock();
            const bool written = m_write(report.data(), length);
            lock.lock();
            m_busy = false;
            m_lastResult = written;
            ++m_completed;
            m_changed.notify_all();
        }
        lock.unlock();
        if (m_close) {
            m_close();
        }
    }
};

CReportWriter::CReportWriter(WriteFunction write, CloseFunction close)
    : m_state(std::make_shared<CState>()) {
    m_state->m_write = std::move(write);
    m_state->m_close = std::move(close);
    m_thread = std::thread([state = m_state] { state->Run(); });
}

CReportWriter::~CReportWriter() {
    Stop();
}

bool CReportWriter::Write(const std::uint8_t* report, std::size_t length, int timeoutMs) {
    if (!m_thread.joinable() || report == nullptr || length == 0 || length > kReportSize) {
        return false;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    CState& state = *m_state;
    std::unique_lock<std::mutex> lock(state.m_mutex);
    if (state.m_busy || state.m_hasReport) {
        return false;
    }
    std::copy(report, report + length, state.m_report.begin());
    state.m_length = length;
    state.m_hasReport = true;
    const std::uint64_t ticket = ++state.m_submitted;
    state.m_changed.notify_all();
    if (!state.m_changed.wait_until(lock, deadline, [&] { return state.m_completed >= ticket; })) {
        return false;
    }
    return state.m_lastResult;
}

void CReportWriter::Stop() {
    if (!m_thread.joinable()) {
        return;
    }
    bool stuck = false;
    {
        std::lock_guard<std::mutex> lock(m_state->m_mutex);
        m_state->m_quit = true;
        stuck = m_state->m_busy;
        m_state->m_changed.notify_all();
    }
    if (stuck) {
        m_thread.detach();
    } else {
        m_thread.join();
    }
}

} // namespace vantrel
