#include "cli/ProgressBar.h"

#include "session/ShownUnits.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace vantrel {
namespace {

constexpr int kUnknownColumns = 80;
constexpr int kMinBarWidth = 10;
constexpr int kMaxBarWidth = 40;

std::string Printf(const char* format, auto... values) {
    char text[96];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

} // namespace

std::string FormatProgressLine(const CProgressFigures& f, int columns) {
    const int room = (columns > 0 ? columns : kUnknownColumns) - 1;
    const double fraction = f.m_total ? std::min(1.0, double(f.m_done) / f.m_total) : 0.0;
    const bool finished = f.m_total != 0 && f.m_done >= f.m_total;
    // A rate over the first moments says more about the timer than about the link.
    const double rate = f.m_seconds > 0.2 ? f.m_done / f.m_seconds : 0.0;

    const std::string percent = Printf("%3d%%", int(fraction * 100));
    const std::string counts = " " + FormatKibOf(f.m_done, f.m_total);
    const std::string speed = rate > 0 ? " " + FormatKibPerSecond(rate) : std::string();
    std::string left = " --:-- left";
    if (finished) {
        left = " 0:00 left";
    } else if (rate > 0 && fraction > 0) {
        const int remaining = int((f.m_total - f.m_done) / rate + 0.5);
        left = Printf(" %d:%02d left", remaining / 60, remaining % 60);
    }

    // Candidate layouts, fullest first; the first whose fields leave a usable bar wins.
    const std::string layouts[] = {
        counts + " " + percent + speed + left,
        counts + " " + percent + left,
        " " + percent + left,
        " " + percent,
    };
    for (const std::string& fields : layouts) {
        const int barWidth = std::min(kMaxBarWidth, room - 2 - int(fields.size()));
        if (barWidth >= kMinBarWidth) {
            const int filled = int(fraction * barWidth);
            return "[" + std::string(std::size_t(filled), '#') +
                   std::string(std::size_t(barWidth - filled), '-') + "]" + fields;
        }
    }
    return percent.substr(0, std::size_t(std::max(0, room)));
}

CProgressBar::CProgressBar(std::ostream& out, bool enabled, ColumnsSource columns)
    : m_out(out), m_enabled(enabled), m_columns(std::move(columns)) {}

void CProgressBar::Update(std::uint32_t done, std::uint32_t total) {
    if (!m_enabled || total == 0) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    const int columns = m_columns ? m_columns() : 0;
    if (!m_drawn) {
        m_start = now;
    } else if (done < total && columns == m_lastColumns &&
               now - m_lastDraw < std::chrono::milliseconds(100)) {
        return; // a terminal cannot show more, and redrawing costs the loop time
    }
    m_lastDraw = now;
    m_lastColumns = columns;
    m_done = done;
    m_total = total;

    const CProgressFigures figures{done, total,
                                   std::chrono::duration<double>(now - m_start).count()};
    // Back to the line's start and clear it, so that a narrower line after a resize
    // leaves nothing of the wider one behind.
    m_out << "\r\x1b[K" << FormatProgressLine(figures, columns) << std::flush;
    m_drawn = true;
}

void CProgressBar::Refresh() {
    if (m_drawn && m_columns && m_columns() != m_lastColumns) {
        Update(m_done, m_total);
    }
}

void CProgressBar::Finish() {
    if (m_drawn) {
        m_out << '\n' << std::flush;
        m_drawn = false;
    }
}

} // namespace vantrel
