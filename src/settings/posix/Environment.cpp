// The process environment and where the user's config file lives on POSIX systems.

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
    // A relative XDG_CONFIG_HOME is invalid and is to be ignored.
    const std::optional<std::string> xdg = environment("XDG_CONFIG_HOME");
    if (xdg && !xdg->empty() && fs::path(*xdg).is_absolute()) {
        return (fs::path(*xdg) / "vantrel" / "vantrel.toml").string();
    }
    const std::optional<std::string> home = environment("HOME");
    if (!home || home->empty()) {
        return std::nullopt;
    }
    return (fs::path(*home) / ".config" / "vantrel" / "vantrel.toml").string();
}

} // namespace vantrel
