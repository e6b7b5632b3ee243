#pragma once
// Time as the engine, the controller and the simulator see it, so tests can step it.

#include "platform/HostWait.h"
#include "platform/WaitObject.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace vantrel {

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds since an arbitrary start; wraps at 2^32.
    virtual std::uint32_t TickCount() = 0;
    // Microseconds since the same start, for what a whole millisecond is too coarse for
    // (the simulated link's report times); does not wrap.
    virtual std::uint64_t MicroCount() = 0;
    virtual void Sleep(std::uint32_t milliseconds) = 0;
    // Sleeps `microseconds`, or less once `wake` is ready (an object that is not valid
    // never is). True when `wake` cut the sleep short.
    virtual bool WaitUs(std::uint64_t microseconds, CWaitObject wake) = 0;
};

class CSteadyClock final : public IClock {
public:
    std::uint32_t TickCount() override {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    }
    std::uint64_t MicroCount() override {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
    }
    void Sleep(std::uint32_t milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    bool WaitUs(std::uint64_t microseconds, CWaitObject wake) override {
        if (!wake.IsValid()) {
            std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
            return false;
        }
        const CWaitObject objects[] = {wake};
        return WaitForAnyUs(objects, microseconds) == 0;
    }
};

// A clock that only moves when told to. Sleep advances it (and yields, so a worker
// that sleeps in a loop cannot starve the test thread); so does a wait that nothing
// cuts short.
class CManualClock final : public IClock {
public:
    std::uint32_t TickCount() override { return std::uint32_t(m_nowUs.load() / 1000); }
    std::uint64_t MicroCount() override { return m_nowUs.load(); }
    void Sleep(std::uint32_t milliseconds) override {
        if (m_sleepAdvances) {
            m_nowUs.fetch_add(std::uint64_t(milliseconds) * 1000);
        }
        std::this_thread::yield();
    }
    bool WaitUs(std::uint64_t microseconds, CWaitObject wake) override {
        const CWaitObject objects[] = {wake};
        if (wake.IsValid() && WaitForAny(objects, 0) == 0) {
            std::this_thread::yield();
            return true;
        }
        if (m_sleepAdvances) {
            m_nowUs.fetch_add(microseconds);
        }
        std::this_thread::yield();
        return false;
    }
    void Advance(std::uint32_t milliseconds) {
        m_nowUs.fetch_add(std::uint64_t(milliseconds) * 1000);
    }
    void AdvanceUs(std::uint64_t microseconds) { m_nowUs.fetch_add(microseconds); }
    // Sets the tick count; the microseconds start again at its whole millisecond.
    void Set(std::uint32_t now) { m_nowUs.store(std::uint64_t(now) * 1000); }
    void SetSleepAdvances(bool advances) { m_sleepAdvances = advances; }

private:
    std::atomic<std::uint64_t> m_nowUs{0};
    std::atomic<bool> m_sleepAdvances{true};
};

} // namespace vantrel
