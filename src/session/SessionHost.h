#pragma once
// What a session runs the controller with: its timers on the session's clock, and the
// engine's notifications queued for the session's thread.

#include "engine/LoaderSink.h"
#include "platform/Clock.h"
#include "platform/EventSignal.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace vantrel {

// Hands the worker's notifications to the session's thread.
class CQueueSink final : public ILoaderSink {
public:
    void Post(const CLoaderNotification& notification) override;
    std::deque<CLoaderNotification> TakeAll();
    // Ready while notifications wait.
    CWaitObject WaitObject() const { return m_wake.WaitObject(); }

private:
    std::mutex m_mutex;
    std::deque<CLoaderNotification> m_queue;
    CEventSignal m_wake;
};

// The controller's timers on the session's clock.
class CSessionTimers {
public:
    explicit CSessionTimers(IClock& clock) : m_clock(clock) {}

    // Arming an armed timer restarts it with the new period.
    void Set(int timerId, std::uint32_t periodMs);
    void Kill(int timerId) { m_timers.erase(timerId); }

    // Milliseconds until the next timer is due (0 when one is due); nullopt with none.
    std::optional<std::uint32_t> NextDue() const;
    // Fires every due timer once, in a fixed order; `fire` gets each id.
    void FireDue(const std::function<void(int)>& fire);

private:
    struct CTimer {
        std::uint32_t m_periodMs = 0;
        std::uint32_t m_due = 0; // clock tick
    };

    IClock& m_clock;
    std::map<int, CTimer> m_timers;
};

} // namespace vantrel
