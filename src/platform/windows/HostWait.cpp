#include "platform/HostWait.h"

#include <algorithm>
#include <vector>
#include <windows.h>

namespace vantrel {

int WaitForAny(std::span<const CWaitObject> objects, int timeoutMs) {
    std::vector<HANDLE> handles;
    std::vector<int> indexes; // position in `objects` of each handle
    for (std::size_t i = 0; i < objects.size() && handles.size() < MAXIMUM_WAIT_OBJECTS; ++i) {
        if (objects[i].IsValid()) {
            handles.push_back(reinterpret_cast<HANDLE>(objects[i].m_native));
            indexes.push_back(int(i));
        }
    }
    const DWORD timeout = timeoutMs < 0 ? 0 : DWORD(timeoutMs);
    if (handles.empty()) {
        ::Sleep(timeout);
        return -1;
    }
    const DWORD result =
        ::WaitForMultipleObjects(DWORD(handles.size()), handles.data(), FALSE, timeout);
    if (result < WAIT_OBJECT_0 + handles.size()) {
        return indexes[result - WAIT_OBJECT_0];
    }
    // An abandoned mutex still counts as ready: its owner is gone.
    if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + handles.size()) {
        return indexes[result - WAIT_ABANDONED_0];
    }
    return -1;
}

// The system's waits count whole milliseconds: a shorter limit is rounded up.
int WaitForAnyUs(std::span<const CWaitObject> objects, std::uint64_t timeoutUs) {
    return WaitForAny(objects, int(std::min<std::uint64_t>((timeoutUs + 999) / 1000, 0x7FFFFFFF)));
}

} // namespace vantrel
