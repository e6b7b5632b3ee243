#include "platform/HostWait.h"

#include <poll.h>
#include <vector>

namespace vantrel {

int WaitForAny(std::span<const CWaitObject> objects, int timeoutMs) {
    std::vector<pollfd> entries;
    entries.reserve(objects.size());
    for (const CWaitObject& object : objects) {
        // poll() skips negative descriptors, which keeps indexes aligned with `objects`.
        entries.push_back({object.IsValid() ? int(object.m_native) : -1, POLLIN, 0});
    }
    if (::poll(entries.data(), nfds_t(entries.size()), timeoutMs < 0 ? 0 : timeoutMs) <= 0) {
        return -1;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].revents != 0) {
            return int(i);
        }
    }
    return -1;
}

} // namespace vantrel
