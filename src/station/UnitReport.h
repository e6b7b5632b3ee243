#pragma once
// What the unit log says, as `vantrel station report` and the plant's tools read it.

#include "station/UnitLog.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace vantrel {

// Units per hour between the first unit and the last, "12.5"; "-" with fewer than two.
std::string UnitsPerHourText(const CUnitTotals& totals);

// Every unit as CSV, with a header line; fields that need it quoted.
void WriteUnitsCsv(std::ostream& out, const std::vector<CUnitRecord>& records);

} // namespace vantrel
