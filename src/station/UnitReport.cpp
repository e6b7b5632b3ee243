#include "station/UnitReport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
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

double Seconds(const std::string& time) {
    // Times are "YYYY-MM-DDTHH:MM:SS.mmmZ".
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double s = 0;
    if (std::sscanf(time.c_str(), "%d-%d-%dT%d:%d:%lfZ", &y, &mo, &d, &h, &mi, &s) != 6) {
        return 0.0;
    }
    const auto day = std::chrono::sys_days{std::chrono::year{y} / mo / d};
    return double(day.time_since_epoch() / std::chrono::seconds(1)) + h * 3600.0 + mi * 60.0 + s;
}

std::string Span(double seconds) {
    char text[48];
    if (seconds < 60) {
        std::snprintf(text, sizeof text, "%.0f s", seconds);
    } else if (seconds < 3600) {
        std::snprintf(text, sizeof text, "%.0f min", seconds / 60);
    } else {
        std::snprintf(text, sizeof text, "%.1f h", seconds / 3600);
    }
    return text;
}

std::string Yield(std::uint64_t passed, std::uint64_t units) {
    if (units == 0) {
        return "-";
    }
    char text[16];
    std::snprintf(text, sizeof text, "%.1f %%", 100.0 * double(passed) / double(units));
    return text;
}

} // namespace

CUnitRate UnitsPerHour(const CUnitTotals& totals) {
    CUnitRate rate;
    if (totals.m_units == 0) {
        return rate;
    }
    rate.m_spanSeconds = std::max(0.0, Seconds(totals.m_last) - Seconds(totals.m_first));
    rate.m_short = rate.m_spanSeconds < kShortSpanSeconds;
    if (totals.m_units < 2 || rate.m_spanSeconds <= 0) {
        return rate;
    }
    // Units after the first, over the time from the first to the last: the first one's own
    // time to flash is before the span.
    rate.m_known = true;
    rate.m_perHour = double(totals.m_units - 1) * 3600.0 / rate.m_spanSeconds;
    return rate;
}

std::string UnitsPerHourText(const CUnitTotals& totals) {
    const CUnitRate rate = UnitsPerHour(totals);
    if (!rate.m_known) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", rate.m_perHour);
    if (!rate.m_short) {
        return std::string(text) + " (over " + Span(rate.m_spanSeconds) + ")";
    }
    return std::string(text) + " (over " + Span(rate.m_spanSeconds) +
           " only: too short a span to go by for a shift)";
}

std::string FailureWords(const std::string& outcome, const std::string& step) {
    static const std::map<std::string, std::string> kSteps{
        {"connect", "connecting"}, {"check", "checking its firmware"},
        {"erase", "erasing"},      {"program", "programming"},
        {"verify", "verifying"},   {"run", "starting the new firmware"}};
    const auto found = kSteps.find(step);
    const std::string during = found != kSteps.end() ? found->second : step;
    if (outcome == "verification_failed") {
        return "programmed, but the board's checksum did not match the file's";
    }
    if (outcome == "device_failure") {
        return "the board refused a request while " + during;
    }
    if (outcome == "no_reply") {
        return "the board stopped answering while " + during;
    }
    if (outcome == "removed") {
        return "the board was unplugged while " + during;
    }
    if (outcome == "not_accessible") {
        return "the board could not be opened (no permission to use it)";
    }
    if (outcome == "no_device") {
        return "the board was gone before it could be opened";
    }
    if (outcome == "not_answering") {
        return "the board never answered (not in its bootloader?)";
    }
    if (outcome == "refused_file") {
        return "the firmware file was refused";
    }
    if (outcome == "interrupted") {
        return "stopped at the station while " + during;
    }
    return outcome + " during " + step;
}

bool FailsOften(const CSlotTotals& slot, const CUnitTotals& totals) {
    const std::uint64_t failed = slot.m_units - slot.m_passed;
    if (failed < 3 || totals.m_units == 0 || totals.m_slots.size() < 2) {
        return false;
    }
    const double whole = double(totals.m_units - totals.m_passed) / double(totals.m_units);
    return double(failed) / double(slot.m_units) > 2.0 * whole ||
           (failed == slot.m_units && totals.m_passed > 0);
}

void WriteUnitReport(std::ostream& out, const CUnitTotals& totals) {
    out << "Units:      " << totals.m_units << '\n'
        << "Passed:     " << totals.m_passed << '\n'
        << "Failed:     " << totals.m_units - totals.m_passed << '\n'
        << "Yield:      " << Yield(totals.m_passed, totals.m_units) << '\n'
        << "Units/hour: " << UnitsPerHourText(totals) << '\n';
    if (totals.m_units) {
        out << "From:       " << totals.m_first << '\n' << "To:         " << totals.m_last << '\n';
    }
    char line[512];
    if (!totals.m_failures.empty()) {
        out << "Failures by cause:\n";
        for (const CUnitTotals::CCause& cause : totals.m_failures) {
            std::snprintf(line, sizeof line, "  %6llu  %s (%s, %s)\n",
                          static_cast<unsigned long long>(cause.m_count),
                          FailureWords(cause.m_outcome, cause.m_step).c_str(),
                          cause.m_outcome.c_str(), cause.m_step.c_str());
            out << line;
        }
    }
    if (!totals.m_slots.empty()) {
        std::size_t width = 4;
        for (const CSlotTotals& slot : totals.m_slots) {
            width = std::max(width, slot.m_slot.size());
        }
        std::snprintf(line, sizeof line, "By slot:\n  %-*s  %6s  %6s  %7s\n", int(width), "slot",
                      "units", "failed", "yield");
        out << line;
        for (const CSlotTotals& slot : totals.m_slots) {
            std::snprintf(line, sizeof line, "  %-*s  %6llu  %6llu  %7s%s\n", int(width),
                          slot.m_slot.c_str(), static_cast<unsigned long long>(slot.m_units),
                          static_cast<unsigned long long>(slot.m_units - slot.m_passed),
                          Yield(slot.m_passed, slot.m_units).c_str(),
                          FailsOften(slot, totals) ? "  fails often: check its cable and pogo pins"
                                                   : "");
            out << line;
        }
    }
    if (!totals.m_firmware.empty()) {
        // Which release went onto which units, and who signed it.
        out << "By firmware:\n";
        for (const CUnitTotals::CFirmware& file : totals.m_firmware) {
            std::snprintf(
                line, sizeof line, "  %6llu  %s  %s  %s\n",
                static_cast<unsigned long long>(file.m_units), file.m_name.c_str(),
                file.m_sha256.empty() ? "sha256 not logged" : ("sha256 " + file.m_sha256).c_str(),
                file.m_signer.empty() ? "unsigned" : ("signed by key " + file.m_signer).c_str());
            out << line;
        }
    }
}

void WriteShiftSummary(std::ostream& out, const std::string& start, const std::string& end,
                       const CUnitTotals& totals) {
    out << "Start:      " << start << '\n' << "End:        " << end << '\n';
    WriteUnitReport(out, totals);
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
