#include "cli/DeviceArguments.h"

#include "station/DeviceCensus.h"
#include "usb/DeviceSelector.h"

#include <cstdlib>
#include <filesystem>
#include <set>

namespace vantrel {
namespace {

constexpr std::uint32_t kMaxSimCount = 256;

// Takes the "count=N" item out of a simulator's options; 1 when there is none.
bool TakeSimCount(std::string& options, std::uint32_t& count, std::string& error) {
    count = 1;
    if (options.starts_with("replay=")) {
        return true; // the rest is a path
    }
    std::string kept;
    bool seen = false;
    std::size_t begin = 0;
    while (begin <= options.size()) {
        std::size_t end = options.find(',', begin);
        if (end == std::string::npos) {
            end = options.size();
        }
        const std::string item = options.substr(begin, end - begin);
        begin = end + 1;
        if (!item.starts_with("count=")) {
            if (!item.empty()) {
                kept += (kept.empty() ? "" : ",") + item;
            }
            continue;
        }
        if (seen) {
            error = "the simulator option 'count' is given twice";
            return false;
        }
        seen = true;
        const std::string value = item.substr(6);
        char* rest = nullptr;
        const unsigned long n = std::strtoul(value.c_str(), &rest, 10);
        if (value.empty() || *rest != '\0' || value[0] == '-' || n < 1 || n > kMaxSimCount) {
            error =
                "'" + item + "': count takes a number from 1 to " + std::to_string(kMaxSimCount);
            return false;
        }
        count = std::uint32_t(n);
    }
    options = kept;
    return true;
}

// The same device however its path is written: "socket:./a" and "socket:a" are one.
std::string DeviceKey(const CDeviceSpec& spec) {
    std::error_code ignored;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(spec.m_path, ignored);
    return (spec.m_kind == CDeviceSpec::EKind::Socket ? "socket:" : "hid:") +
           (canonical.empty() ? spec.m_path : canonical.string());
}

} // namespace

bool IsMultiDeviceRun(const std::vector<std::string>& devices, bool all) {
    if (all) {
        return true;
    }
    std::vector<std::string> expanded;
    std::string error;
    if (!ExpandDeviceSpecs(devices, expanded, error)) {
        // A single bad --device is reported by the one-device path; several are several.
        return devices.size() > 1;
    }
    return expanded.size() > 1;
}

bool ExpandDeviceSpecs(const std::vector<std::string>& specs, std::vector<std::string>& expanded,
                       std::string& error) {
    expanded.clear();
    std::set<std::string> named;
    for (const std::string& text : specs) {
        const CDeviceSpecResult parsed = ParseDeviceSpec(text);
        if (!parsed.m_ok) {
            error = parsed.m_error;
            return false;
        }
        if (parsed.m_spec.m_kind != CDeviceSpec::EKind::Sim) {
            // Each simulator is a device of its own; a path names one device only.
            const std::string key =
                parsed.m_spec.m_path.empty() && parsed.m_spec.m_kind == CDeviceSpec::EKind::Hid
                    ? std::string("hid")
                    : DeviceKey(parsed.m_spec);
            if (named.insert(key).second) {
                expanded.push_back(FormatDeviceSpec(parsed.m_spec));
            }
            continue;
        }
        CDeviceSpec one = parsed.m_spec;
        std::uint32_t count = 1;
        if (!TakeSimCount(one.m_simOptions, count, error)) {
            return false;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            expanded.push_back(FormatDeviceSpec(one));
        }
    }
    return true;
}

} // namespace vantrel
