#pragma once
// Which devices one `vantrel upgrade` takes: the device specs given, expanded to one per
// device, and for --all the bootloader devices found on USB as they come and go.

#include "usb/ReportTransport.h"

#include <map>
#include <string>
#include <vector>

namespace vantrel {

// True when the options name more than one device: --all, several devices, or a
// simulator spec with count=N above 1.
bool IsMultiDeviceRun(const std::vector<std::string>& devices, bool all);

// One device spec per device: "sim:count=3,fast" becomes three "sim:fast"; a spec that
// names a device named before (the same path, however written) is dropped. False with a
// reason in `error`, which never repeats the text given: it may carry settings.
bool ExpandDeviceSpecs(const std::vector<std::string>& specs, std::vector<std::string>& expanded,
                       std::string& error);

// Finds bootloader devices as they appear, for --all. A device is handed out once while
// it stays plugged in; once its session has ended and its path has been seen gone, a
// device at that path (the same board back, or another on a reused node) is new.
class CDeviceDiscovery {
public:
    explicit CDeviceDiscovery(IReportTransport& lister) : m_lister(lister) {}

    // The usable 04D8:003C devices present now that are not in hand.
    std::vector<CDeviceInfo> TakeNew();
    // The session for `path` has ended. A device seen to leave during it is free at once:
    // what is on its path now came back (a board that returns may be quicker than a look).
    void Release(const std::string& path, bool left);
    // The bootloader devices present at the last look that may not be opened and are
    // not in hand, each with its problem.
    const std::vector<CDeviceInfo>& Locked() const { return m_locked; }

private:
    enum class EState { Busy, Released, Free };

    IReportTransport& m_lister;
    std::map<std::string, EState> m_paths;
    std::vector<CDeviceInfo> m_locked;
};

} // namespace vantrel
