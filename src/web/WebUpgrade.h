#pragma once
// One upgrade in the page, run by the per-device session that the command line runs too,
// so the page ends with the same typed outcome (cause, phase, CRCs, figures). The session
// is stepped from the page's events and its short timer; nothing here waits.

#include "platform/Clock.h"
#include "session/UpgradeSession.h"
#include "usb/web/WebHidTransport.h"
#include "web/WebSession.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vantrel {

// The device the page has opened, as the transport names it.
struct CWebDevice {
    std::string m_path;
    std::uint16_t m_vendorId = 0;
    std::uint16_t m_productId = 0;
};

class CWebUpgrade final : public ISessionObserver {
public:
    CWebUpgrade(IWebPage& page, std::shared_ptr<const CLoadedFirmware> firmware,
                const CCipherSettings& settings, const CWebDevice& device);
    ~CWebUpgrade() override;
    CWebUpgrade(const CWebUpgrade&) = delete;
    CWebUpgrade& operator=(const CWebUpgrade&) = delete;

    void Begin();
    void ReceiveReport(const std::uint8_t* data, std::size_t length);
    void DetachDevice();
    // The page's short timer: re-sends, time-outs and the session's timers fall due.
    void Tick();
    bool Finished() const { return m_session->Outcome().has_value(); }

    // ISessionObserver
    void OnPhase(EUpgradePhase phase) override;
    void OnProgress(const CSessionProgress& progress) override;
    void OnOutcome(const CSessionOutcome& outcome) override;

private:
    // Nothing here blocks: the page's events are the wait.
    class CNoWait final : public ISessionWait {
    public:
        void Wait(std::span<const CWaitObject> /*objects*/, std::uint32_t /*timeoutMs*/) override {}
    };

    // Steps the session until a step changes nothing the page can see.
    void Run();

    IWebPage& m_page;
    CSteadyClock m_clock;
    CNoWait m_wait;
    CWebHidTransport* m_transport = nullptr; // owned by the session's engine
    std::uint32_t m_activity = 0;            // reports sent and events told, so far
    std::unique_ptr<CUpgradeSession> m_session;
};

} // namespace vantrel
