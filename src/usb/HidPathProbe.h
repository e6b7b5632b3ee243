#pragma once
// What a path given as `hid:PATH` is, so that a wrong path is called what it is instead
// of "no device": nothing there yet, not a HID device node at all, or one we may not open.

#include <cstdint>
#include <string>

namespace vantrel {

enum class EHidPathVerdict : std::uint8_t {
    Usable,       // a HID device node that we can open
    Missing,      // nothing at the path (the device may still come)
    NotHidraw,    // something else: a file, a folder, another kind of device
    NoPermission, // a HID device node that we may not open
};

struct CHidPathProbe {
    EHidPathVerdict m_verdict = EHidPathVerdict::Missing;
    std::string m_problem; // one line, empty when Usable
};

// Looks without keeping anything open and without talking to the device.
CHidPathProbe ProbeHidPath(const std::string& path);

} // namespace vantrel
