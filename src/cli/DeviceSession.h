#pragma once
// One device of a `vantrel upgrade` over several devices: its own engine, link,
// controller and console host, run on a thread of its own, so that one device's
// failure, silence or removal never holds up or disturbs another. The firmware text is
// the one loaded and checked once for all of them, shared read-only.

#include "cli/ExitCodes.h"
#include "image/FirmwareFile.h"
#include "settings/Settings.h"
#include "ui/ControllerHost.h"
#include "usb/ReportTransport.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace vantrel {

struct CDeviceOutcome {
    bool m_ok = false;
    bool m_skipped = false; // --if-changed found the image already there
    ECliOutcome m_outcome = ECliOutcome::UpgradeFailed;
    std::string m_message;
};

// What a session tells its reporter, on the session's thread.
class IDeviceSessionReport {
public:
    virtual ~IDeviceSessionReport() = default;
    virtual void Phase(int device, EUpgradePhase phase) = 0;
    // The pre-erase CRC check of --if-changed has begun.
    virtual void Checking(int device) = 0;
    virtual void Progress(int device, std::uint32_t done, std::uint32_t total,
                          std::uint32_t windowBytes) = 0;
    virtual void Finished(int device, const CDeviceOutcome& outcome) = 0;
};

struct CDeviceSessionSetup {
    int m_index = 0;    // the reporter's number for the device
    std::string m_spec; // what the user named, for messages
    std::string m_firmwarePath;
    const CFirmwareFile* m_firmware = nullptr; // loaded and checked; outlives the session
    std::uint32_t m_windowBytes = 0;           // of its image, to turn records into a rate
    CToolSettings m_settings;
    double m_waitSeconds = 30;
    bool m_ifChanged = false;
};

class CDeviceSession {
public:
    CDeviceSession(CDeviceSessionSetup setup, std::unique_ptr<IReportTransport> transport,
                   IDeviceSessionReport& report);
    ~CDeviceSession(); // joins the thread
    CDeviceSession(const CDeviceSession&) = delete;
    CDeviceSession& operator=(const CDeviceSession&) = delete;

    void Start();
    bool Done() const { return m_done.load(); }
    void Join();
    // Valid once Done().
    const CDeviceOutcome& Outcome() const { return m_outcome; }

private:
    CDeviceOutcome Run();

    CDeviceSessionSetup m_setup;
    std::unique_ptr<IReportTransport> m_transport;
    IDeviceSessionReport& m_report;
    std::thread m_thread;
    std::atomic<bool> m_done{false};
    CDeviceOutcome m_outcome;
};

} // namespace vantrel
