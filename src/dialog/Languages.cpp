#include "dialog/Languages.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace vantrel {
namespace {

constexpr std::array<const char*, 4> kCatalogues{"de", "fr", "es", "zh_CN"};

// "zh-Hans-CN.UTF-8@euro" as its lower-case parts: "zh", "hans", "cn".
std::vector<std::string> LocaleParts(std::string_view name) {
    name = name.substr(0, std::min(name.find('.'), name.find('@')));
    std::vector<std::string> parts;
    std::string part;
    for (const char c : name) {
        if (c == '-' || c == '_') {
            parts.push_back(part);
            part.clear();
        } else {
            part += char(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    parts.push_back(part);
    return parts;
}

// Which catalogue the one locale takes; "en" for English, empty for none.
std::string CatalogueOf(std::string_view name) {
    const std::vector<std::string> parts = LocaleParts(name);
    const std::string& language = parts.front();
    if (language == "en" || language == "c" || language == "posix") {
        return "en";
    }
    if (language == "zh") {
        // Script or region: Hant, TW, HK and MO read Traditional characters.
        for (std::size_t i = 1; i < parts.size(); ++i) {
            if (parts[i] == "hant" || parts[i] == "tw" || parts[i] == "hk" || parts[i] == "mo") {
                return {};
            }
        }
        return "zh_CN";
    }
    for (const char* catalogue : kCatalogues) {
        if (language == catalogue) {
            return catalogue;
        }
    }
    return {};
}

} // namespace

std::span<const char* const> CatalogueLanguages() {
    return kCatalogues;
}

std::string ChooseCatalogue(std::span<const std::string> preferred) {
    for (const std::string& name : preferred) {
        const std::string catalogue = CatalogueOf(name);
        if (catalogue == "en") {
            return {};
        }
        if (!catalogue.empty()) {
            return catalogue;
        }
    }
    return {};
}

} // namespace vantrel
