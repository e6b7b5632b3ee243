#include "station/UnitReport.h"

#include <chrono>
#include <cstdio>
#include <ostream>

namespace vantrel {
namespace {

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

} // namespace

std::string UnitsPerHourText(const CUnitTotals& totals) {
    // Times are "YYYY-MM-DDTHH:MM:SS.mmmZ"; the span between the first and last unit.
    const auto seconds = [](const std::string& time) {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0;
        double s = 0;
        if (std::sscanf(time.c_str(), "%d-%d-%dT%d:%d:%lfZ", &y, &mo, &d, &h, &mi, &s) != 6) {
            return 0.0;
        }
        const auto day = std::chrono::sys_days{std::chrono::year{y} / mo / d};
        return double(day.time_since_epoch() / std::chrono::seconds(1)) + h * 3600.0 + mi * 60.0 +
               s;
    };
    const double span = seconds(totals.m_last) - seconds(totals.m_first);
    if (totals.m_units < 2 || span <= 0) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(totals.m_units - 1) * 3600.0 / span);
    return text;
}

void WriteUnitsCsv(std::ostream& out, const std::vector<CUnitRecord>& records) {
    out << "id,time,station,run,serial,host,slot,firmware,firmware_bytes,window_start,"
           "window_length,crc,outcome,step,cause,bytes,duration_ms,bootloader\n";
    char start[16];
    char crc[16];
    for (const CUnitRecord& r : records) {
        std::snprintf(start, sizeof start, "0x%08X", unsigned(r.m_windowStart));
        std::snprintf(crc, sizeof crc, "0x%04X", unsigned(r.m_crc));
        out << r.m_id << ',' << r.m_time << ',' << CsvField(r.m_station) << ',' << r.m_run << ','
            << CsvField(r.m_serial) << ',' << CsvField(r.m_host) << ',' << CsvField(r.m_slot) << ','
            << CsvField(r.m_firmware) << ',' << r.m_firmwareBytes << ',' << start << ','
            << r.m_windowLength << ',' << crc << ',' << r.m_outcome << ',' << r.m_step << ','
            << CsvField(r.m_cause) << ',' << r.m_bytes << ',' << r.m_durationMs << ','
            << r.m_bootloader << '\n';
    }
}

} // namespace vantrel
