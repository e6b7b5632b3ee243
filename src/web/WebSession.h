#pragma once
// One device in the page between upgrades: the engine stepped by the page's events, the
// upgrade controller and the WebHID transport, with the page as the controller's host
// (connecting, the file chosen and checked). The upgrade itself is a CWebUpgrade's.
// Everything runs on the page's one thread; the page calls in (a report came, a timer
// fired, a button was clicked) and hears back through an IWebPage.

#include "cipher/Cipher.h"
#include "engine/LoaderEngine.h"
#include "platform/Clock.h"
#include "session/SessionEvents.h"
#include "ui/ControllerHost.h"
#include "ui/UpgradeController.h"
#include "usb/web/WebHidTransport.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace vantrel {

// What the session tells the page. Timers are periodic, as the controller expects.
class IWebPage {
public:
    virtual ~IWebPage() = default;
    virtual void SetTimer(int timerId, std::uint32_t periodMs) = 0;
    virtual void KillTimer(int timerId) = 0;
    virtual void EnableButton(int controlId, bool enable) = 0;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetProgress(std::uint16_t position, std::uint16_t upper) = 0;
    // `detail` is the refused file's description, empty otherwise.
    virtual void ShowResult(const std::string& text, const std::string& caption, bool warning,
                            const std::string& detail) = 0;
    virtual void OnPhase(EUpgradePhase phase) = 0;
    virtual void OnProgress(std::uint32_t recordsSent, std::uint32_t recordsTotal) = 0;
    // How an upgrade ended, as the command line hears it.
    virtual void ShowOutcome(const CSessionOutcome& outcome) = 0;
    // One output report, its ID apart from its data.
    virtual void SendReport(std::uint8_t reportId, const std::uint8_t* data,
                            std::size_t length) = 0;
};

class CWebSession final : private IControllerHost, private ILoaderSink {
public:
    CWebSession(IWebPage& page, const CCipherSettings& settings);
    ~CWebSession() override;
    CWebSession(const CWebSession&) = delete;
    CWebSession& operator=(const CWebSession&) = delete;

    // Begins looking for the device.
    void Start();

    void AttachDevice(const std::string& path, std::uint16_t vendorId, std::uint16_t productId);
    void DetachDevice();
    // One input report's data (the report ID stripped by the browser).
    void ReceiveReport(const std::uint8_t* data, std::size_t length);
    void OnTimer(int timerId);
    // The page's short timer: re-sends and time-outs fall due between reports.
    void Tick();

    // The user chose `path` (a file the page has written); loads it as "Loader" does.
    void LoadFile(const std::string& path);
    // A file is loaded and a device connected: "Upgrade" may start.
    bool UpgradeEnabled() const { return m_upgradeEnabled; }
    // Once a device is connected, loads `path` again, so that "Upgrade" is offered for
    // the file chosen before (after an upgrade, which had the device meanwhile).
    void ReloadOnConnect(const std::string& path) { m_reloadPath = path; }

    bool Connected() const { return m_controller.Connected(); }
    bool Upgrading() const { return m_controller.Upgrading(); }
    bool IsButtonEnabled(int controlId) const;
    CFirmwareFile& File() { return m_engine.File(); }
    ImageSummary Window() { return m_engine.BuildImageSummary(); }

private:
    // IControllerHost
    void SetTimer(int timerId, std::uint32_t periodMs) override;
    void KillTimer(int timerId) override;
    void EnableButton(int controlId, bool enable) override;
    void SetStatusText(const std::string& text) override;
    void SetProgressRange(std::uint16_t upper) override;
    void SetProgressPos(std::uint16_t position) override;
    void ShowMessageBox(const std::string& text, const std::string& caption, EBoxIcon icon,
                        const std::string& detail) override;
    std::optional<std::string> ChooseHexFile() override;
    void OnPhase(EUpgradePhase phase) override;
    void OnProgress(std::uint32_t recordsSent, std::uint32_t recordsTotal) override;
    // ILoaderSink: called inside the engine's step; handled once the step is over.
    void Post(const CLoaderNotification& notification) override;

    // Steps the engine until it has nothing more to do right now, handing its
    // notifications to the controller between steps.
    void Pump();
    void HandleDeviceEvents();

    IWebPage& m_page;
    CSteadyClock m_clock;
    CLoaderEngine m_engine{m_clock};
    CWebHidTransport* m_transport = nullptr; // owned by the engine's link
    CUpgradeController m_controller;
    std::deque<CLoaderNotification> m_notifications;
    std::optional<std::string> m_chosenPath;
    std::optional<std::string> m_reloadPath;
    std::uint16_t m_progressUpper = 0;
    bool m_loaderEnabled = false;
    bool m_upgradeEnabled = false;
    bool m_pumping = false;
};

} // namespace vantrel
