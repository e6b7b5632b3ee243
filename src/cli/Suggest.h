#pragma once
// The closest of a few known words to a mistyped one, for "did you mean ...?" hints.

#include <span>
#include <string>
#include <string_view>

namespace vantrel {

// The candidate with the fewest single-letter edits from `word`, when that is few enough
// to be a plausible typo (at most a third of the longer word, at least 1); empty
// otherwise. Ties go to the earlier candidate.
std::string ClosestMatch(std::string_view word, std::span<const std::string> candidates);

} // namespace vantrel
