#pragma once
// The controller's host inside a session: timers on the session's clock, buttons and
// texts kept as values, the result box recorded instead of shown, and the engine's
// notifications queued for the session's thread.

#include "engine/LoaderSink.h"
#include "platform/Clock.h"
#include "platform/EventSignal.h"
#include "ui/ControllerHost.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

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

struct CShownBox {
    std::string m_text;
    std::string m_detail;
};

// What the session wants to hear of the controller besides its buttons and box.
class ISessionHostListener {
public:
    virtual ~ISessionHostListener() = default;
    virtual void OnPhase(EUpgradePhase phase) = 0;
    virtual void OnProgress(std::uint32_t recordsSent, std::uint32_t recordsTotal) = 0;
    virtual void OnOutcome(const CControllerOutcome& outcome) = 0;
    virtual void OnCheckVerdict(ECheckVerdict verdict) = 0;
};

class CSessionHost final : public IControllerHost {
public:
    CSessionHost(IClock& clock, std::string firmwarePath, ISessionHostListener& listener);

    void SetTimer(int timerId, std::uint32_t periodMs) override;
    void KillTimer(int timerId) override;
    void EnableButton(int controlId, bool enable) override { m_buttons[controlId] = enable; }
    bool IsButtonEnabled(int controlId) const override;
    void SetStatusText(const std::string& text) override { m_status = text; }
    void SetProgressRange(std::uint16_t /*upper*/) override {}
    void SetProgressPos(std::uint16_t /*position*/) override {}
    void ShowMessageBox(const std::string& text, const std::string& caption, EBoxIcon icon,
                        const std::string& detail) override;
    std::optional<std::string> ChooseHexFile() override { return m_firmwarePath; }
    void OnPhase(EUpgradePhase phase) override { m_listener.OnPhase(phase); }
    void OnProgress(std::uint32_t sent, std::uint32_t total) override {
        m_listener.OnProgress(sent, total);
    }
    void OnOutcome(const CControllerOutcome& outcome) override { m_listener.OnOutcome(outcome); }
    void OnCheckVerdict(ECheckVerdict verdict) override { m_listener.OnCheckVerdict(verdict); }

    // Milliseconds until the next timer is due (0 when one is due); nullopt with none.
    std::optional<std::uint32_t> NextTimerDue() const;
    // Fires every due timer once, in a fixed order; `fire` gets each id.
    void FireDueTimers(const std::function<void(int)>& fire);

    const std::optional<CShownBox>& Box() const { return m_box; }
    const std::string& StatusText() const { return m_status; }

private:
    struct CTimer {
        std::uint32_t m_periodMs = 0;
        std::uint32_t m_due = 0; // clock tick
    };

    IClock& m_clock;
    std::string m_firmwarePath;
    ISessionHostListener& m_listener;
    std::map<int, CTimer> m_timers;
    std::map<int, bool> m_buttons;
    std::string m_status;
    std::optional<CShownBox> m_box;
};

} // namespace vantrel
