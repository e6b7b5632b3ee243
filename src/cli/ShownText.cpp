#include "cli/ShownText.h"

#include <cstdint>
#include <cstdio>

namespace vantrel {
namespace {

void AppendEscaped(std::string& shown, std::uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", unsigned(byte));
    shown += text;
}

// The length of the UTF-8 character at `at`, or 0 when the bytes there are not one (a
// stray continuation, an overlong or cut form, a surrogate, beyond U+10FFFF).
std::size_t Utf8Length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return std::uint8_t(text[at + i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    std::uint32_t point = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        point = (point << 6) | (byte(i) & 0x3F);
    }
    if (point < lowest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        return 0;
    }
    // U+0080 to U+009F are the C1 controls, CSI (U+009B) among them.
    if (point <= 0x9F) {
        return 0;
    }
    return length;
}

std::string Escape(std::string_view text, bool keepLineEnds) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::uint8_t byte = std::uint8_t(text[at]);
        if (byte >= 0x20 && byte < 0x7F) {
            shown += char(byte);
            ++at;
        } else if (byte == '\n' && keepLineEnds) {
            shown += '\n';
            ++at;
        } else if (const std::size_t length = byte >= 0x80 ? Utf8Length(text, at) : 0) {
            shown.append(text.substr(at, length));
            at += length;
        } else {
            AppendEscaped(shown, byte);
            ++at;
        }
    }
    return shown;
}

} // namespace

std::string ShownText(std::string_view text) {
    return Escape(text, false);
}

std::string ShownLines(std::string_view text) {
    return Escape(text, true);
}

} // namespace vantrel
