#pragma once
// The controller's host for `vantrel upgrade`: an event loop on the calling thread
// with timers, the engine's notifications and the transport's device events, and a
// recorded result instead of a modal box.

#include "engine/LoaderSink.h"
#include "platform/EventSignal.h"
#include "ui/ControllerHost.h"
#include "usb/ReportTransport.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vantrel {

class CUpgradeController;

struct CBoxResult {
    std::string m_text;
    std::string m_caption;
    EBoxIcon m_icon = EBoxIcon::None;
    std::string m_detail;
};

// Hands the worker's notifications to the loop's thread.
class CQueueSink final : public ILoaderSink {
public:
    CQueueSink() = default;

    void Post(const CLoaderNotification& notification) override;
    std::deque<CLoaderNotification> TakeAll();
    // Ready while notifications wait.
    CWaitObject WaitObject() const { return m_wake.WaitObject(); }

private:
    std::mutex m_mutex;
    std::deque<CLoaderNotification> m_queue;
    CEventSignal m_wake;
};

// The phase as the CLI names it in its events and lines.
const char* PhaseName(EUpgradePhase phase);

class CConsoleHost final : public IControllerHost {
public:
    using Clock = std::chrono::steady_clock;

    using ProgressListener = std::function<void(std::uint32_t sent, std::uint32_t total)>;

    CConsoleHost(std::string firmwarePath, std::function<void(EUpgradePhase)> onPhase,
                 ProgressListener onProgress = {});

    void SetTimer(int timerId, std::uint32_t periodMs) override;
    void KillTimer(int timerId) override;
    void EnableButton(int controlId, bool enable) override;
    bool IsButtonEnabled(int controlId) const override;
    void SetStatusText(const std::string& text) override { m_status = text; }
    void SetProgressRange(std::uint16_t upper) override { m_progressUpper = upper; }
    void SetProgressPos(std::uint16_t position) override { m_progressPos = position; }
    void ShowMessageBox(const std::string& text, const std::string& caption, EBoxIcon icon,
                        const std::string& detail) override;
    std::optional<std::string> ChooseHexFile() override { return m_firmwarePath; }
    void OnPhase(EUpgradePhase phase) override;
    void OnProgress(std::uint32_t recordsSent, std::uint32_t recordsTotal) override;

    // Runs one round of the loop: waits at most `maxWait` for a notification, a device
    // event or the next timer, then delivers whatever is due to the controller.
    void RunOnce(CUpgradeController& controller, CQueueSink& sink, IReportTransport* transport,
                 std::chrono::milliseconds maxWait);

    const std::optional<CBoxResult>& Result() const { return m_result; }
    const std::string& StatusText() const { return m_status; }

private:
    struct CTimer {
        std::uint32_t m_periodMs;
        Clock::time_point m_due;
    };

    std::string m_firmwarePath;
    std::function<void(EUpgradePhase)> m_onPhase;
    ProgressListener m_onProgress;
    std::map<int, CTimer> m_timers;
    std::map<int, bool> m_buttons;
    std::string m_status;
    std::uint16_t m_progressUpper = 0;
    std::uint16_t m_progressPos = 0;
    std::optional<CBoxResult> m_result;
};

} // namespace vantrel
