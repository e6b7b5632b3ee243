#include "cli/ProgressBar.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>

namespace vantrel {

void CProgressBar::Update(std::uint32_t done, std::uint32_t total, std::uint32_t windowBytes) {
    if (!m_enabled || total == 0) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!m_drawn) {
        m_start = now;
    } else if (done < total && now - m_lastDraw < std::chrono::milliseconds(100)) {
        return; // a terminal cannot show more, and redrawing costs the loop time
    }
    m_lastDraw = now;

    const double fraction = std::min(1.0, double(done) / total);
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    const double bytes = fraction * windowBytes;
    const double rate = seconds > 0.2 ? bytes / seconds : 0.0;
    constexpr int kWidth = 30;
    const int filled = int(fraction * kWidth);
    std::string bar(std::size_t(filled), '#');
    bar.append(std::size_t(kWidth - filled), '-');

    char left[32] = "--:--";
    if (rate > 0 && fraction > 0) {
        const int remaining = int((windowBytes - bytes) / rate + 0.5);
        std::snprintf(left, sizeof left, "%d:%02d", remaining / 60, remaining % 60);
    }
    char line[160];
    std::snprintf(line, sizeof line, "\r[%s] %u/%u records %3d%% %7.1f KB/s %s left ", bar.c_str(),
                  done, total, int(fraction * 100), rate / 1000.0, left);
    m_out << line << std::flush;
    m_drawn = true;
}

void CProgressBar::Finish() {
    if (m_drawn) {
        m_out << '\n' << std::flush;
        m_drawn = false;
    }
}

} // namespace vantrel
