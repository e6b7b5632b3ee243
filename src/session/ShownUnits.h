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

// "1.0/5.8 KiB": a part of a whole, in one unit.
inline std::string FormatKibOf(double doneBytes, double totalBytes) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f/%.1f KiB", doneBytes / kBytesPerKib,
                  totalBytes / kBytesPerKib);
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

// A duration as it was set, to the millisecond and no rounder: "30 s", "0.5 s", "0.25 s".
inline std::string FormatSeconds(std::uint32_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%03u", ms / 1000, ms % 1000);
    std::string shown = text;
    while (shown.back() == '0') {
        shown.pop_back();
    }
    if (shown.back() == '.') {
        shown.pop_back();
    }
    return shown + " s";
}

} // namespace vantrel
