#pragma once
// A stand-in for the HID library, linked in place of the real one, so the hidapi
// transport's own logic can be driven without a device: what reads and writes return is
// set by the test. Like the real one, it keeps one process-wide error string without
// a lock, and counts the calls that reach it from two threads at once.

#include <atomic>

namespace vantrel::fake_hid {

// What a read of the node returns: a byte count (64 fills the report with `kFill`), 0
// for a time-out, -1 for an error such as a vanished device.
inline std::atomic<int> g_readResult{0};
// What hid_write returns; -2 means "the length asked for".
inline std::atomic<int> g_writeResult{-2};
inline std::atomic<int> g_openHandles{0};
// Calls into the library's global state (init, enumerate, open, hid_error(NULL), exit)
// that overlapped one another: the real library keeps one error string for them, without
// a lock, and frees it twice when two threads get there at once.
inline std::atomic<int> g_overlappingCalls{0};
constexpr unsigned char kFill = 0x5A;

} // namespace vantrel::fake_hid
