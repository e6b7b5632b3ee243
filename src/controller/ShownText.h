#pragma once
// Texts that a face shows to people, in English, the system's own words. Each face
// looks them up in the catalogue of the user's language (Qt Linguist's for the Qt
// dialog, the resource script's string tables for the Win32 dialog); the English is the
// key, so an unknown text shows as it is. VANTREL_TEXT marks a literal for the catalogue
// tools and changes nothing in the program.

#include <string>
#include <utility>
#include <vector>

#define VANTREL_TEXT(text) text

namespace vantrel {

// A text with figures in it: the format, with %1, %2 ... where the figures go, and the
// figures as they are shown. A catalogue may move the figures about.
struct CShownText {
    CShownText() = default;
    CShownText(const char* format, std::vector<std::string> args = {})
        : m_format(format), m_args(std::move(args)) {}

    const char* m_format = "";
    std::vector<std::string> m_args;
};

// The format with its figures put in: %1 to %9; "%%" is no escape, a "%" not followed by
// a digit stays as it is.
inline std::string FillText(const std::string& format, const std::vector<std::string>& args) {
    std::string text;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '%' && i + 1 < format.size() && format[i + 1] >= '1' && format[i + 1] <= '9') {
            const auto index = std::size_t(format[i + 1] - '1');
            if (index < args.size()) {
                text += args[index];
            }
            ++i;
            continue;
        }
        text += c;
    }
    return text;
}

inline std::string EnglishText(const CShownText& shown) {
    return FillText(shown.m_format, shown.m_args);
}

} // namespace vantrel
