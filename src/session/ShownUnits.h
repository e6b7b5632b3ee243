#pragma once
// The one unit in which every face shows sizes and rates: the KiB of 1024 bytes, as
// flash and firmware images are counted (a window of 0x4000 bytes is 16.0 KiB), and
// labelled so. The command line, both dialogs and the page use these, never their own.

#include <cstdint>
#include <cstdio>
#include <string>

namespace vantrel {

inline constexpr double kBytesPerKib = 1024.0;

// "30.2 KiB"
inline std::string FormatKib(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f KiB", bytes / kBytesPerKib);
    return text;
}

// "2.9 KiB/s"
inline std::string FormatKibPerSecond(double bytesPerSecond) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f KiB/s", bytesPerSecond / kBytesPerKib);
    return text;
}

// The bytes of `ms` milliseconds' work, per second; 0 for no time at all.
inline double BytesPerSecond(std::uint64_t bytes, std::uint32_t ms) {
    return ms == 0 ? 0.0 : double(bytes) * 1000.0 / double(ms);
}

// A span of work to a tenth: "2.1 s".
inline std::string FormatTenths(std::uint32_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", double(ms) / 1000.0);
    return text;
}

} // namespace vantrel
