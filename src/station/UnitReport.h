#pragma once
// What the unit log says, as `vantrel station report` and the plant's tools read it.

#include "station/UnitLog.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace vantrel {

// A rate measured over less than this is said to be short: it may not hold for a shift.
constexpr double kShortSpanSeconds = 3600.0;

// Units per hour over the span from the first unit to the last.
struct CUnitRate {
    bool m_known = false; // false with fewer than two units, or no span between them
    double m_perHour = 0;
    double m_spanSeconds = 0;
    bool m_short = false; // the span is below kShortSpanSeconds
};
CUnitRate UnitsPerHour(const CUnitTotals& totals);
// "12.5", with "(over 4 min only: ...)" when the span is short; "-" when unknown.
std::string UnitsPerHourText(const CUnitTotals& totals);

// A failure's outcome and step as a person says them: "removed", "program" is "the board
// was unplugged while programming". Names it does not know are given as they are.
std::string FailureWords(const std::string& outcome, const std::string& step);

// A slot that fails far more often than the others: at least three failures and more than
// twice the failure rate of the whole. A bad cable or a worn pogo pin looks like this.
bool FailsOften(const CSlotTotals& slot, const CUnitTotals& totals);

// `station report`'s text: totals, yield, units per hour, failures by cause and by slot.
void WriteUnitReport(std::ostream& out, const CUnitTotals& totals);
// What a station run did, as it ends: its start and end, then the report's text.
void WriteShiftSummary(std::ostream& out, const std::string& start, const std::string& end,
                       const CUnitTotals& totals);

// Every unit as CSV, with a header line; fields that need it quoted.
void WriteUnitsCsv(std::ostream& out, const std::vector<CUnitRecord>& records);

} // namespace vantrel
