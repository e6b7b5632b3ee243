#pragma once
#include <array>
#include <cstdint>

namespace vantrel {

namespace detail {
constexpr std::array<std::int8_t, 256> MakeHexDigitTable() {
    std::array<std::int8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[std::size_t(c)] = c >= '0' && c <= '9'   ? std::int8_t(c - '0')
                                : c >= 'A' && c <= 'F' ? std::int8_t(c - 'A' + 10)
                                : c >= 'a' && c <= 'f' ? std::int8_t(c - 'a' + 10)
                                                       : std::int8_t(-1);
    }
    return table;
}
// A table rather than comparisons: in hex text, digit or letter is a coin toss, and
// the branches it would take cost more than the whole lookup.
inline constexpr std::array<std::int8_t, 256> kHexDigitTable = MakeHexDigitTable();
} // namespace detail

// The value of one hex digit of either case, or -1 for any other character.
constexpr int HexDigitValue(std::uint8_t c) {
    return detail::kHexDigitTable[c];
}

} // namespace vantrel
