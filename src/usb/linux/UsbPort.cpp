#include "usb/linux/UsbPort.h"

#include <algorithm>

namespace vantrel {
namespace {

bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Numbers joined by dots: "1.3.2".
bool DottedNumbers(std::string_view text) {
    for (;;) {
        const std::size_t dot = text.find('.');
        if (!AllDigits(text.substr(0, dot))) {
            return false;
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        text.remove_prefix(dot + 1);
    }
}

// "1-1.3:1.0" is a USB interface: its device's port path, then configuration.interface.
// Gives the port path of such a name.
bool InterfacePort(std::string_view name, std::string_view& port) {
    const std::size_t colon = name.find(':');
    const std::size_t dash = name.find('-');
    if (colon == std::string_view::npos || dash > colon || !AllDigits(name.substr(0, dash)) ||
        !DottedNumbers(name.substr(dash + 1, colon - dash - 1))) {
        return false;
    }
    const std::string_view setting = name.substr(colon + 1);
    if (std::count(setting.begin(), setting.end(), '.') != 1 || !DottedNumbers(setting)) {
        return false;
    }
    port = name.substr(0, colon);
    return true;
}

} // namespace

std::string UsbPortOfSysfsPath(std::string_view sysfsPath) {
    // The interface nearest the HID device counts: a hub's own interfaces come before it.
    std::string_view found;
    while (!sysfsPath.empty()) {
        const std::size_t slash = sysfsPath.find('/');
        std::string_view port;
        if (InterfacePort(sysfsPath.substr(0, slash), port)) {
            found = port;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        sysfsPath.remove_prefix(slash + 1);
    }
    return std::string(found);
}

} // namespace vantrel
