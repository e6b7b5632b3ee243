#include "usb/DeviceSelector.h"

#include <algorithm>

namespace vantrel {
namespace {

constexpr std::string_view kAcceptedForms = "use hid, hid:PATH, socket:PATH or sim[:options]";

CDeviceSpecResult Fail(std::string message) {
    CDeviceSpecResult result;
    result.m_error = std::move(message);
    return result;
}

CDeviceSpecResult Succeed(CDeviceSpec::EKind kind, std::string_view path,
                          std::string_view simOptions = {}) {
    CDeviceSpecResult result;
    result.m_ok = true;
    result.m_spec.m_kind = kind;
    result.m_spec.m_path = path;
    result.m_spec.m_simOptions = simOptions;
    return result;
}

} // namespace

CDeviceSpecResult ParseDeviceSpec(std::string_view text) {
    if (text.empty() || text == "hid") {
        return Succeed(CDeviceSpec::EKind::Hid, {});
    }

    const std::size_t colon = text.find(':');
    const std::string_view kind = text.substr(0, colon);
    const std::string_view rest =
        colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
    if (kind == "sim") {
        return Succeed(CDeviceSpec::EKind::Sim, {}, rest);
    }
    if (kind == "socket" && rest.size() > kMaxSocketPathBytes) {
        return Fail("device spec 'socket:...': the socket path is " + std::to_string(rest.size()) +
                    " bytes long, at most " + std::to_string(kMaxSocketPathBytes) +
                    " fit; pick a shorter path");
    }
    if (kind == "hid" || kind == "socket") {
        if (rest.empty()) {
            return Fail("device spec '" + std::string(text) + "' names no path; " +
                        std::string(kAcceptedForms));
        }
        return Succeed(kind == "hid" ? CDeviceSpec::EKind::Hid : CDeviceSpec::EKind::Socket, rest);
    }
    return Fail("unknown device spec '" + std::string(text) + "'; " + std::string(kAcceptedForms));
}

std::string DescribeDeviceSpec(std::string_view text) {
    if (!text.starts_with("sim:")) {
        return std::string(text);
    }
    std::string shown = "sim:";
    std::string_view rest = text.substr(4);
    bool first = true;
    while (true) {
        const std::size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        std::string_view key = item.substr(0, item.find('='));
        key.remove_prefix(std::min(key.find_first_not_of(" \t"), key.size()));
        key = key.substr(0, key.find_last_not_of(" \t") + 1);
        // A nameless value may be either of them too; the replay path is no setting.
        if (key == "start_word" || key == "seed" ||
            (key.empty() && item.find('=') != std::string_view::npos)) {
            item = key.empty() ? "=..." : key;
        }
        shown += (first ? "" : ",") + std::string(item);
        first = false;
        if (comma == std::string_view::npos) {
            return shown;
        }
        rest = rest.substr(comma + 1);
    }
}

std::string FormatDeviceSpec(const CDeviceSpec& spec) {
    switch (spec.m_kind) {
    case CDeviceSpec::EKind::Hid:
        return spec.m_path.empty() ? "hid" : "hid:" + spec.m_path;
    case CDeviceSpec::EKind::Socket:
        return "socket:" + spec.m_path;
    case CDeviceSpec::EKind::Sim:
        return spec.m_simOptions.empty() ? "sim" : "sim:" + spec.m_simOptions;
    }
    return "hid";
}

} // namespace vantrel
