#pragma once
// A one-line progress bar for terminals: the bar, KiB sent of the total, percent, KiB/s
// and the time left, fitted to the terminal's width and redrawn when it changes.
// Draws nothing when disabled.

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace vantrel {

struct CProgressFigures {
    std::uint32_t m_done = 0;  // bytes
    std::uint32_t m_total = 0; // bytes
    double m_seconds = 0;      // since the bar first drew
};

// The bar's text for a terminal of `columns` columns (0: unknown, taken as 80), at most
// columns - 1 characters so that it never wraps. As room shrinks, the rate goes first,
// then the counts, then the time left, then the bar narrows; the percentage stays.
std::string FormatProgressLine(const CProgressFigures& figures, int columns);

class CProgressBar {
public:
    using ColumnsSource = std::function<int()>;

    // `columns` is asked on every update, so that a resized terminal gets a fitted line.
    CProgressBar(std::ostream& out, bool enabled, ColumnsSource columns);
    ~CProgressBar() { Finish(); }
    CProgressBar(const CProgressBar&) = delete;
    CProgressBar& operator=(const CProgressBar&) = delete;

    // Bytes sent of the total.
    void Update(std::uint32_t done, std::uint32_t total);
    // Draws the last figures again if the terminal's width has changed since, so that a
    // resize shows at once even while the counts stand still.
    void Refresh();
    // Ends the bar's line, if one is drawn.
    void Finish();

private:
    std::ostream& m_out;
    bool m_enabled;
    ColumnsSource m_columns;
    bool m_drawn = false;
    int m_lastColumns = -1;
    std::uint32_t m_done = 0;
    std::uint32_t m_total = 0;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDraw;
};

} // namespace vantrel
