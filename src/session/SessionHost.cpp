#include "session/SessionHost.h"

#include "controller/ControllerHost.h"

#include <utility>

namespace vantrel {
namespace {

// Ticks wrap at 2^32 ms; a due time is compared as a signed distance.
std::int32_t Until(std::uint32_t due, std::uint32_t now) {
    return std::int32_t(due - now);
}

} // namespace

void CQueueSink::Post(const CLoaderNotification& notification) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(notification);
    }
    m_wake.Signal();
}

std::deque<CLoaderNotification> CQueueSink::TakeAll() {
    std::lock_guard lock(m_mutex);
    m_wake.Clear();
    return std::exchange(m_queue, {});
}

void CSessionTimers::Set(int timerId, std::uint32_t periodMs) {
    m_timers[timerId] = {periodMs, m_clock.TickCount() + periodMs};
}

std::optional<std::uint32_t> CSessionTimers::NextDue() const {
    const std::uint32_t now = m_clock.TickCount();
    std::optional<std::uint32_t> next;
    for (const auto& [id, timer] : m_timers) {
        const std::int32_t left = Until(timer.m_due, now);
        const std::uint32_t wait = left > 0 ? std::uint32_t(left) : 0;
        if (!next || wait < *next) {
            next = wait;
        }
    }
    return next;
}

void CSessionTimers::FireDue(const std::function<void(int)>& fire) {
    // A handler may arm or kill timers, so each one is looked up again before it fires.
    for (const int id : {TIMER_PROGRESS, TIMER_CONNECT, TIMER_WATCHDOG}) {
        const auto it = m_timers.find(id);
        const std::uint32_t now = m_clock.TickCount();
        if (it != m_timers.end() && Until(it->second.m_due, now) <= 0) {
            it->second.m_due = now + it->second.m_periodMs;
            fire(id);
        }
    }
}

} // namespace vantrel
