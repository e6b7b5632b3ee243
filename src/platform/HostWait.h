#pragma once
// The host's wait: "a notification arrived, or a device event happened".

#include "platform/WaitObject.h"

#include <cstdint>
#include <span>

namespace vantrel {

// Waits until one of `objects` is ready or timeoutMs (at least 0) has passed. Returns
// the index of a ready object, or -1 when none became ready in time or a signal cut the
// wait short. Objects that are not valid are skipped.
int WaitForAny(std::span<const CWaitObject> objects, int timeoutMs);

// The same with a time limit in microseconds, where the system can wait that finely
// (elsewhere the limit is rounded up to whole milliseconds).
int WaitForAnyUs(std::span<const CWaitObject> objects, std::uint64_t timeoutUs);

} // namespace vantrel
