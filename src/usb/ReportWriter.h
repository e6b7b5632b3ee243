#pragma once
// Runs blocking report writes on a thread of its own, so that the caller can give up after
// a time limit even where the system offers none (a HID report write waits until the
// device takes the report or the system's own USB time-out ends it).
//
// One report is in flight at a time. A report that has not been written when its caller
// gives up keeps the thread busy; further writes fail at once until it ends, since the
// device is evidently not taking reports. Stop never waits for such a write: the thread
// finishes it alone and then runs the close function, which releases the device handle
// the write function uses.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace vantrel {

class CReportWriter {
public:
    // True when the whole report was written. Runs on the writer thread.
    using WriteFunction = std::function<bool(const std::uint8_t* report, std::size_t length)>;
    // Runs once on the writer thread when it ends.
    using CloseFunction = std::function<void()>;

    CReportWriter(WriteFunction write, CloseFunction close);
    ~CReportWriter(); // stops
    CReportWriter(const CReportWriter&) = delete;
    CReportWriter& operator=(const CReportWriter&) = delete;

    // Reports of at most kReportSize bytes. False when the write failed, did not end
    // within timeoutMs, or an earlier one is still stuck.
    bool Write(const std::uint8_t* report, std::size_t length, int timeoutMs);
    // Ends the thread: joins it when idle, leaves it to finish a stuck write otherwise.
    void Stop();

private:
    struct CState;
    std::shared_ptr<CState> m_state;
    std::thread m_thread;
};

} // namespace vantrel
