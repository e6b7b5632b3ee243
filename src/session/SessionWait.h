#pragma once
// The session's wait for "a notification arrived, a device event happened, or time
// passed", so tests can let time pass on a manual clock instead of the system's.

#include "platform/HostWait.h"
#include "platform/WaitObject.h"

#include <cstdint>
#include <span>

namespace vantrel {

class ISessionWait {
public:
    virtual ~ISessionWait() = default;
    // Returns when one of `objects` is ready or `timeoutMs` has passed.
    virtual void Wait(std::span<const CWaitObject> objects, std::uint32_t timeoutMs) = 0;
};

class CSystemWait final : public ISessionWait {
public:
    void Wait(std::span<const CWaitObject> objects, std::uint32_t timeoutMs) override {
        WaitForAny(objects, int(timeoutMs));
    }
};

} // namespace vantrel
