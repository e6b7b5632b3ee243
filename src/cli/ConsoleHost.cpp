/*
 * Runs an upgrade's controller without a window, as an event loop on the caller's thread. The
 * worker posts notifications to the queue sink, which wakes the loop; RunOnce sleeps until
 * something is due or the wait runs out, then delivers notifications, device events and timers in
 * that order. The controller calls back into the host, and its first message box becomes the
 * result. The timer and button maps have no lock, so they belong to the loop's thread.
 */
#include "cli/ConsoleHost.h"

#include "platform/HostWait.h"
#include "ui/UpgradeController.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace vantrel {

const char* PhaseName(EUpgradePhase phase) {
    switch (phase) {
    case EUpgradePhase::Waiting:
        return "waiting";
    case EUpgradePhase::Connected:
        return "connected";
    case EUpgradePhase::Erasing:
        return "erasing";
    case EUpgradePhase::Programming:
        return "programming";
    case EUpgradePhase::Verifying:
        return "verifying";
    case EUpgradePhase::Done:
        return "done";
    }
    return "unknown";
}

void CQueueSink::Post(const CLoaderNotification& notification) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(notification);
    }
    // Signalled after the push, so a woken loop finds the item; if TakeAll has already taken it,
    // the loop just makes a round with an empty queue.
    m_wake.Signal();
}

std::deque<CLoaderNotification> CQueueSink::TakeAll() {
    std::lock_guard lock(m_mutex);
    // Cleared under the same lock that empties the queue: a Post that pushes later also signals
    // later, so its wake-up is not lost.
    m_wake.Clear();
    return std::exchange(m_queue, {});
}

CConsoleHost::CConsoleHost(std::string firmwarePath, std::function<void(EUpgradePhase)> onPhase,
                           ProgressListener onProgress)
    : m_firmwarePath(std::move(firmwarePath)), m_onPhase(std::move(onPhase)),
      m_onProgress(std::move(onProgress)) {}

void CConsoleHost::SetTimer(int timerId, std::uint32_t periodMs) {
    m_timers[timerId] = {periodMs, Clock::now() + std::chrono::milliseconds(periodMs)};
}

void CConsoleHost::KillTimer(int timerId) {
    m_timers.erase(timerId);
}

void CConsoleHost::EnableButton(int controlId, bool enable) {
    m_buttons[controlId] = enable;
}

bool CConsoleHost::IsButtonEnabled(int controlId) const {
    const auto it = m_buttons.find(controlId);
    return it != m_buttons.end() && it->second;
}

void CConsoleHost::ShowMessageBox(const std::string& text, const std::string& caption,
                                  EBoxIcon icon, const std::string& detail) {
    // The first box ends the run; a later one can only follow from it.
    if (!m_result) {
        m_result = CBoxResult{text, caption, icon, detail};
    }
}

void CConsoleHost::OnPhase(EUpgradePhase phase) {
    if (m_onPhase) {
        m_onPhase(phase);
    }
}

void CConsoleHost::OnProgress(std::uint32_t recordsSent, std::uint32_t recordsTotal) {
    if (m_onProgress) {
        m_onProgress(recordsSent, recordsTotal);
    }
}

void CConsoleHost::RunOnce(CUpgradeController& controller, CQueueSink& sink,
                           IReportTransport* transport, std::chrono::milliseconds maxWait) {
    auto wait = maxWait;
    const auto now = Clock::now();
    for (const auto& [id, timer] : m_timers) {
        // Shortens the wait to the nearest timer: with maxWait 100 ms and timers due in 250 and 40
        // ms it becomes 40, and an overdue one makes it 0. maxWait must not be negative, or the
        // clamp bounds would cross.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timer.m_due - now);
        wait = std::clamp(left, std::chrono::milliseconds(0), wait);
    }
    const CWaitObject objects[2] = {sink.WaitObject(),
                                    transport ? transport->EventWaitObject() : CWaitObject{}};
    WaitForAny(objects, int(wait.count()));

    for (const CLoaderNotification& n : sink.TakeAll()) {
        controller.OnNotification(n);
    }
    if (transport) {
        for (const CDeviceEvent& event : transport->TakeEvents()) {
            controller.OnDeviceChange(event.m_event, &event);
        }
    }
    // A handler may arm or kill timers, so look each one up again before firing it.
    for (const int id : {TIMER_PROGRESS, TIMER_CONNECT, TIMER_WATCHDOG}) {
        const auto it = m_timers.find(id);
        if (it != m_timers.end() && it->second.m_due <= Clock::now()) {
            // Re-armed before the handler runs, so that a KillTimer or SetTimer inside OnTimer has
            // the last word. The next due time counts from now, so periods missed in a long round
            // are not made up.
            it->second.m_due = Clock::now() + std::chrono::milliseconds(it->second.m_periodMs);
            controller.OnTimer(id);
        }
    }
}

} // namespace vantrel
