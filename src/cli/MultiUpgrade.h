#pragma once
// `vantrel upgrade FILE --all` and `--device` given several times: every device gets
// a session of its own (cli/DeviceSession.h), all run in parallel, and one report
// shows them: a line per device redrawn in place on a terminal, phase lines prefixed
// with the device otherwise, or JSON Lines events that carry "device" and end with a
// summary. The exit code is 0 only when every device succeeded.

#include "cli/CliContext.h"
#include "usb/ReportTransport.h"

#include <set>
#include <string>
#include <vector>

namespace vantrel {

struct CMultiUpgradeOptions {
    std::string m_path;
    std::vector<std::string> m_devices; // as given; empty: hid
    bool m_all = false;
    double m_waitSeconds = 30;
    bool m_waitGiven = false; // with --all: also take devices that appear within the wait
    bool m_json = false;
    bool m_quiet = false;
    bool m_ifChanged = false;
};

// True when the options name more than one device: --all, several --device, or a
// simulator spec with count=N above 1.
bool IsMultiDeviceRun(const std::vector<std::string>& devices, bool all);

// One device spec per device: "sim:count=3,fast" becomes three "sim:fast". False with
// a reason in `error` for a bad count.
bool ExpandDeviceSpecs(const std::vector<std::string>& specs, std::vector<std::string>& expanded,
                       std::string& error);

// Finds bootloader devices as they appear, for --all. A path once handed out is never
// handed out again, so a device that is done and comes back in its bootloader is not
// upgraded twice.
class CDeviceDiscovery {
public:
    explicit CDeviceDiscovery(IReportTransport& lister) : m_lister(lister) {}

    // The usable 04D8:003C devices present now that were not handed out before.
    std::vector<CDeviceInfo> TakeNew();
    // Why a device present but not usable cannot be opened; empty when none was seen.
    const std::string& LockedProblem() const { return m_lockedProblem; }

private:
    IReportTransport& m_lister;
    std::set<std::string> m_taken;
    std::string m_lockedProblem;
};

int RunMultiUpgrade(CCliContext& context, const CMultiUpgradeOptions& options);

} // namespace vantrel
