#include "session/JsonWriter.h"

#include <cstdio>

namespace vantrel {
namespace {

// The length of the well-formed UTF-8 sequence at text[i], or 0 when there is none
// (a stray continuation byte, a truncated, overlong or surrogate form, beyond U+10FFFF).
std::size_t Utf8Length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
            return 0;
        }
    }
    return length;
}

} // namespace

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = Utf8Length(text, i);
            if (length == 0) {
                out += "\xEF\xBF\xBD"; // U+FFFD for the byte that is not UTF-8
                ++i;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
                out += escaped;
            } else {
                out += char(c);
            }
        }
        ++i;
    }
    out += '"';
}

void CJsonObject::Name(std::string_view name) {
    if (m_text.size() > 1) {
        m_text += ',';
    }
    AppendJsonString(m_text, name);
    m_text += ':';
}

CJsonObject& CJsonObject::AddString(std::string_view name, std::string_view text) {
    Name(name);
    AppendJsonString(m_text, text);
    return *this;
}

CJsonObject& CJsonObject::AddBool(std::string_view name, bool value) {
    Name(name);
    m_text += value ? "true" : "false";
    return *this;
}

CJsonObject& CJsonObject::AddInt(std::string_view name, std::int64_t value) {
    Name(name);
    m_text += std::to_string(value);
    return *this;
}

CJsonObject& CJsonObject::AddSeconds(std::string_view name, std::uint32_t ms) {
    Name(name);
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.size() > 1 && fraction.back() == '0') {
        fraction.pop_back();
    }
    m_text += std::to_string(ms / 1000) + "." + fraction;
    return *this;
}

CJsonObject& CJsonObject::AddObject(std::string_view name, const CJsonObject& object) {
    Name(name);
    m_text += object.Text();
    return *this;
}

} // namespace vantrel
