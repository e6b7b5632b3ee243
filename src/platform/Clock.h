#pragma once
// Time as the engine, the controller and the simulator see it, so tests can step it.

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
    virtual void Sleep(std::uint32_t milliseconds) = 0;
};

class CSteadyClock final : public IClock {
public:
    std::uint32_t TickCount() override {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    }
    void Sleep(std::uint32_t milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

// A clock that only moves when told to. Sleep advances it (and yields, so a worker
// that sleeps in a loop cannot starve the test thread).
class CManualClock final : public IClock {
public:
    std::uint32_t TickCount() override { return m_now.load(); }
    void Sleep(std::uint32_t milliseconds) override {
        if (m_sleepAdvances) {
            m_now.fetch_add(milliseconds);
        }
        std::this_thread::yield();
    }
    void Advance(std::uint32_t milliseconds) { m_now.fetch_add(milliseconds); }
    void Set(std::uint32_t now) { m_now.store(now); }
    void SetSleepAdvances(bool advances) { m_sleepAdvances = advances; }

private:
    std::atomic<std::uint32_t> m_now{0};
    std::atomic<bool> m_sleepAdvances{true};
};

} // namespace vantrel
