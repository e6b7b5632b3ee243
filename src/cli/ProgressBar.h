#pragma once
// A one-line progress bar for terminals: records sent of the total, percent, KB/s and
// the time left. Draws nothing when disabled.

#include <chrono>
#include <cstdint>
#include <iosfwd>

namespace vantrel {

class CProgressBar {
public:
    CProgressBar(std::ostream& out, bool enabled) : m_out(out), m_enabled(enabled) {}
    ~CProgressBar() { Finish(); }
    CProgressBar(const CProgressBar&) = delete;
    CProgressBar& operator=(const CProgressBar&) = delete;

    // `windowBytes` is the size of the image window, to turn records into a rate.
    void Update(std::uint32_t done, std::uint32_t total, std::uint32_t windowBytes);
    // Ends the bar's line, if one is drawn.
    void Finish();

private:
    std::ostream& m_out;
    bool m_enabled;
    bool m_drawn = false;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDraw;
};

} // namespace vantrel
