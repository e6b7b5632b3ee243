// The process environment and where the user's config file lives on Windows.

#include "settings/Settings.h"

#include <cstdlib>
#include <filesystem>

namespace vantrel {

std::optional<std::string> ProcessEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::string> DefaultConfigPath(const EnvironmentGetter& environment) {
    namespace fs = std::filesystem;
    const std::optional<std::string> appData = environment("APPDATA");
    if (!appData || appData->empty()) {
        return std::nullopt;
    }
    return (fs::path(*appData) / "Vantrel" / "vantrel.toml").string();
}

} // namespace vantrel
