#include "platform/SystemName.h"

#include <fstream>
#include <sys/utsname.h>

namespace vantrel {
namespace {

// The distribution's own name, which the kernel's release does not give.
std::string DistributionName() {
    std::ifstream release("/etc/os-release");
    std::string line;
    const std::string key = "PRETTY_NAME=";
    while (std::getline(release, line)) {
        if (line.compare(0, key.size(), key) != 0) {
            continue;
        }
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        return value;
    }
    return {};
}

} // namespace

std::string SystemName() {
    utsname name{};
    if (uname(&name) != 0) {
        return "unknown system";
    }
    std::string text = std::string(name.sysname) + " " + name.release + " " + name.machine;
    if (const std::string distribution = DistributionName(); !distribution.empty()) {
        text += " (" + distribution + ")";
    }
    return text;
}

} // namespace vantrel
