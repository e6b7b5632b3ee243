#include "platform/HostWait.h"

#include <algorithm>
#include <ctime>
#include <poll.h>
#include <vector>

namespace vantrel {
namespace {

std::vector<pollfd> Entries(std::span<const CWaitObject> objects) {
    std::vector<pollfd> entries;
    entries.reserve(objects.size());
    for (const CWaitObject& object : objects) {
        // poll() skips negative descriptors, which keeps indexes aligned with `objects`.
        entries.push_back({object.IsValid() ? int(object.m_native) : -1, POLLIN, 0});
    }
    return entries;
}

int FirstReady(const std::vector<pollfd>& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].revents != 0) {
            return int(i);
        }
    }
    return -1;
}

} // namespace

int WaitForAny(std::span<const CWaitObject> objects, int timeoutMs) {
    std::vector<pollfd> entries = Entries(objects);
    if (::poll(entries.data(), nfds_t(entries.size()), timeoutMs < 0 ? 0 : timeoutMs) <= 0) {
        return -1;
    }
    return FirstReady(entries);
}

int WaitForAnyUs(std::span<const CWaitObject> objects, std::uint64_t timeoutUs) {
    std::vector<pollfd> entries = Entries(objects);
#if defined(__linux__)
    const timespec limit{time_t(timeoutUs / 1000000), long(timeoutUs % 1000000) * 1000};
    if (::ppoll(entries.data(), nfds_t(entries.size()), &limit, nullptr) <= 0) {
        return -1;
    }
#else
    const std::uint64_t ms = std::min<std::uint64_t>((timeoutUs + 999) / 1000, 0x7FFFFFFF);
    if (::poll(entries.data(), nfds_t(entries.size()), int(ms)) <= 0) {
        return -1;
    }
#endif
    return FirstReady(entries);
}

} // namespace vantrel
