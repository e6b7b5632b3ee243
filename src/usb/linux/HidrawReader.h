#pragma once
// Reads one hidraw node's input reports through a descriptor of its own, so that a read
// can wait on the node and on the engine's wake-up together. The HID library's read
// handle hides its descriptor; the node gives the same reports to every descriptor open
// on it, each from the moment it was opened, so this one misses nothing that a handle
// of the library's would have seen.

#include "platform/WaitObject.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantrel {

class CHidrawReader {
public:
    CHidrawReader() = default;
    ~CHidrawReader() { Close(); }
    CHidrawReader(const CHidrawReader&) = delete;
    CHidrawReader& operator=(const CHidrawReader&) = delete;

    // Opens `path` for reading; false with the reason in `problem` when it cannot.
    bool Open(const std::string& path, std::string& problem);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // One report as the node hands it over (without a report ID when the device numbers
    // none), waiting at most timeoutMs and no longer once `wake` is ready. The bytes
    // read, 0 when none came in time or the wake-up came first, -1 on an error: the
    // node is gone, or nothing is open.
    int Read(std::uint8_t* buffer, std::size_t capacity, int timeoutMs, CWaitObject wake);

private:
    int m_fd = -1;
};

} // namespace vantrel
