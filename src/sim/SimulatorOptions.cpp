#include "sim/SimulatorOptions.h"

#include "codec/Commands.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace vantrel {
namespace {

// Longer waits than an hour, or a millisecond per flash word, are typing mistakes.
constexpr double kMaxDurationMs = 3600.0 * 1000.0;
constexpr double kMaxWordUs = 1000.0;
constexpr std::uint32_t kMaxNoiseBytes = 1024;

constexpr std::string_view kKnownKeys =
    "fast, interval, erase, word_us, seed, drop_in, drop_out, corrupt, delay, wrong_code, "
    "noise, split, unplug_after, unplug_in, mute, repeat, recode, lose_reply, flip_bit, "
    "return_after, new_board, start_word";

// A fixed-format decimal ("12", "0.05", "-1.5"), the whole text or nothing.
bool ParseFixed(std::string_view text, double& value) {
#if defined(__cpp_lib_to_chars)
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(text.data(), last, value, std::chars_format::fixed);
    return ec == std::errc{} && end == last;
#else
    // Libraries without floating-point from_chars (WebAssembly's): exact for up to 15
    // significant digits and 22 decimals, where a quotient of two exact doubles rounds
    // once; longer figures are refused rather than read approximately.
    const bool negative = text.starts_with('-');
    if (negative) {
        text.remove_prefix(1);
    }
    std::uint64_t mantissa = 0;
    int digits = 0;
    int decimals = -1;
    for (const char c : text) {
        if (c == '.' && decimals < 0) {
            decimals = 0;
            continue;
        }
        if (c < '0' || c > '9' || digits == 15) {
            return false;
        }
        mantissa = mantissa * 10 + std::uint64_t(c - '0');
        digits += mantissa != 0 ? 1 : 0;
        decimals += decimals >= 0 ? 1 : 0;
    }
    if (text.empty() || text == "." || decimals > 22) {
        return false;
    }
    double scale = 1.0; // exact: every power of ten up to 1e22 is a double
    for (int i = 0; i < decimals; ++i) {
        scale *= 10.0;
    }
    value = double(mantissa) / scale;
    value = negative ? -value : value;
    return true;
#endif
}

std::string FormatNumber(double value) {
    return std::to_string(std::llround(value));
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// The start word is a cipher setting and the seed sits beside it in a spec: their values
// are never printed, not even in an error about them.
bool IsWithheldKey(std::string_view key) {
    return key == "start_word" || key == "seed";
}

class CItemParser {
public:
    CItemParser(std::string_view key, std::string_view value, std::string& error)
        : m_key(key), m_value(value), m_error(error) {}

    // A duration given in `unit` (fractions allowed) up to `maxValue`, stored scaled.
    bool Duration(std::uint32_t& target, double scale, double maxValue, std::string_view unit) {
        double value = 0;
        if (!Decimal(value) || value < 0 || value > maxValue) {
            return Fail("expected a duration in " + std::string(unit) + ", from 0 to " +
                        FormatNumber(maxValue));
        }
        target = std::uint32_t(std::llround(value * scale));
        return true;
    }

    bool Share(double& target) {
        double value = 0;
        if (!Decimal(value) || !(value >= 0.0 && value <= 1.0)) {
            return Fail("expected a share from 0 to 1, such as 0.05");
        }
        target = value;
        return true;
    }

    bool Count(std::uint32_t& target, std::uint32_t low, std::uint32_t high) {
        std::uint64_t value = 0;
        if (!Integer(value, false) || value < low || value > high) {
            return Fail("expected a whole number from " + std::to_string(low) + " to " +
                        std::to_string(high));
        }
        target = std::uint32_t(value);
        return true;
    }

    bool Flag(bool& target) {
        if (m_value.empty() || m_value == "1" || m_value == "true" || m_value == "on") {
            target = true;
            return true;
        }
        if (m_value == "0" || m_value == "false" || m_value == "off") {
            target = false;
            return true;
        }
        return Fail("expected 1 or 0");
    }

    // Decimal, or hexadecimal after 0x.
    bool Word(std::uint64_t& target, std::uint64_t high, const char* what) {
        if (!Integer(target, true) || target > high) {
            return Fail(std::string("expected ") + what + " (decimal or 0x hex)");
        }
        return true;
    }

    bool Command(std::uint8_t& target) {
        for (std::uint8_t code : {CMD_QUERY, CMD_ERASE, CMD_PROGRAM, CMD_VERIFY}) {
            if (m_value == SimCommandName(code)) {
                target = code;
                return true;
            }
        }
        return Fail("expected query, erase, program or verify");
    }

    // PHASE:CODE, as in erase:7; the code decimal or 0x hex, from 0 to 255.
    bool CommandAndCode(std::uint8_t& command, std::uint8_t& code) {
        const std::size_t colon = m_value.find(':');
        const std::string_view phase = m_value.substr(0, colon);
        std::uint64_t value = 0;
        bool known = false;
        for (std::uint8_t candidate : {CMD_QUERY, CMD_ERASE, CMD_PROGRAM, CMD_VERIFY}) {
            if (phase == SimCommandName(candidate)) {
                command = candidate;
                known = true;
            }
        }
        if (!known || colon == std::string_view::npos ||
            !ParseInteger(m_value.substr(colon + 1), value, true) || value > 0xFF) {
            return Fail("expected PHASE:CODE, such as erase:7 (PHASE: query, erase, program or "
                        "verify; CODE from 0 to 255)");
        }
        code = std::uint8_t(value);
        return true;
    }

    bool Fail(const std::string& expected) {
        m_error = "simulator option '" + std::string(m_key);
        if (!m_value.empty() && !IsWithheldKey(m_key)) {
            m_error += "=" + std::string(m_value);
        }
        m_error += "': " + expected;
        return false;
    }

private:
    bool Decimal(double& value) const {
        return !m_value.empty() && ParseFixed(m_value, value) && std::isfinite(value);
    }

    bool Integer(std::uint64_t& value, bool allowHex) const {
        return ParseInteger(m_value, value, allowHex);
    }

    static bool ParseInteger(std::string_view digits, std::uint64_t& value, bool allowHex) {
        int base = 10;
        if (allowHex && (digits.starts_with("0x") || digits.starts_with("0X"))) {
            digits.remove_prefix(2);
            base = 16;
        }
        const char* last = digits.data() + digits.size();
        const auto [end, ec] = std::from_chars(digits.data(), last, value, base);
        return !digits.empty() && ec == std::errc{} && end == last;
    }

    std::string_view m_key;
    std::string_view m_value;
    std::string& m_error;
};

bool ApplyItem(std::string_view item, CSimulatorOptions& o, std::string& error) {
    const std::size_t equals = item.find('=');
    const bool hasValue = equals != std::string_view::npos;
    const std::string_view key = Trim(item.substr(0, equals));
    const std::string_view value = hasValue ? Trim(item.substr(equals + 1)) : std::string_view{};
    CItemParser p(key, value, error);

    if (key == "fast" || key == "flip_bit" || key == "new_board") {
        if (key == "flip_bit") {
            return p.Flag(o.m_flipBit);
        }
        if (key == "new_board") {
            return p.Flag(o.m_newBoard);
        }
        bool fast = false;
        if (!p.Flag(fast)) {
            return false;
        }
        if (fast) {
            o.m_reportIntervalUs = 0;
            o.m_eraseTimeUs = 0;
            o.m_wordWriteNs = 0;
        }
        return true;
    }
    if (key.empty()) {
        // Only the value was given, and it may be a setting: it is not repeated.
        error = "a simulator option has no name, only a value after '='; known options: " +
                std::string(kKnownKeys);
        return false;
    }
    if (key == "interval" || key == "erase" || key == "word_us" || key == "seed" ||
        key == "drop_in" || key == "drop_out" || key == "corrupt" || key == "delay" ||
        key == "wrong_code" || key == "noise" || key == "split" || key == "unplug_after" ||
        key == "unplug_in" || key == "mute" || key == "repeat" || key == "recode" ||
        key == "lose_reply" || key == "return_after" || key == "start_word") {
        if (!hasValue || value.empty()) {
            return p.Fail("a value is needed, as in " + std::string(key) + "=VALUE");
        }
    } else {
        error = "unknown simulator option '" + std::string(key) +
                "'; known options: " + std::string(kKnownKeys);
        return false;
    }

    if (key == "interval") {
        return p.Duration(o.m_reportIntervalUs, 1000.0, kMaxDurationMs, "ms");
    }
    if (key == "erase") {
        return p.Duration(o.m_eraseTimeUs, 1000.0, kMaxDurationMs, "ms");
    }
    if (key == "word_us") {
        return p.Duration(o.m_wordWriteNs, 1000.0, kMaxWordUs, "us");
    }
    if (key == "delay") {
        return p.Duration(o.m_replyDelayUs, 1000.0, kMaxDurationMs, "ms");
    }
    if (key == "return_after") {
        std::uint32_t us = 0;
        if (!p.Duration(us, 1000.0, kMaxDurationMs, "ms")) {
            return false;
        }
        o.m_returnAfterUs = us;
        return true;
    }
    if (key == "seed") {
        return p.Word(o.m_seed, std::numeric_limits<std::uint64_t>::max(), "a 64-bit number");
    }
    if (key == "start_word") {
        std::uint64_t word = 0;
        if (!p.Word(word, 0xFFFFFFFFu, "a 32-bit number")) {
            return false;
        }
        o.m_startWord = std::uint32_t(word);
        return true;
    }
    if (key == "drop_in") {
        return p.Share(o.m_dropIn);
    }
    if (key == "drop_out") {
        return p.Share(o.m_dropOut);
    }
    if (key == "corrupt") {
        return p.Share(o.m_corrupt);
    }
    if (key == "wrong_code") {
        return p.Share(o.m_wrongCode);
    }
    if (key == "noise") {
        return p.Count(o.m_noiseBytes, 0, kMaxNoiseBytes);
    }
    if (key == "split") {
        return p.Count(o.m_splitBytes, 0, 63);
    }
    if (key == "unplug_after") {
        return p.Count(o.m_unplugAfterFrames, 0, std::numeric_limits<std::uint32_t>::max());
    }
    if (key == "lose_reply") {
        return p.Count(o.m_loseReplyTo, 0, std::numeric_limits<std::uint32_t>::max());
    }
    if (key == "unplug_in") {
        return p.Command(o.m_unplugInCommand);
    }
    if (key == "repeat") {
        return p.Command(o.m_repeatCommand);
    }
    if (key == "recode") {
        return p.CommandAndCode(o.m_recodeCommand, o.m_recodeTo);
    }
    return p.Command(o.m_muteCommand); // mute
}

} // namespace

bool ParseSimulatorOptions(std::string_view text, CSimulatorOptions& options, std::string& error) {
    CSimulatorOptions parsed = options;
    std::vector<std::string_view> seen;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = Trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (item.empty()) {
            continue; // "a,,b" and a trailing comma are harmless
        }
        if (!ApplyItem(item, parsed, error)) {
            return false;
        }
        // Checked after the item itself, so an unknown or malformed one is named as such.
        const std::string_view key = Trim(item.substr(0, item.find('=')));
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
            error =
                "simulator option '" + std::string(key) + "' is given twice; give each option once";
            return false;
        }
        seen.push_back(key);
    }
    options = parsed;
    return true;
}

std::string SimCommandName(std::uint8_t command) {
    const char* name = CommandName(command);
    return name ? std::string(name) : "command " + std::to_string(command);
}

} // namespace vantrel
