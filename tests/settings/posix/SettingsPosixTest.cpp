// Where the config file is looked for on POSIX systems, and what may not stand there.

#include "settings/Settings.h"
#include "support/ScratchDirectory.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace vantrel {
namespace {

TEST(DefaultConfigPathTest, FollowsXdgConfigHomeThenHome) {
    struct CCase {
        std::map<std::string, std::string> m_env;
        std::optional<std::string> m_expected;
    };
    const CCase cases[] = {
        {{{"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/home/u"}}, "/x/cfg/vantrel/vantrel.toml"},
        {{{"HOME", "/home/u"}}, "/home/u/.config/vantrel/vantrel.toml"},
        // An empty or relative XDG_CONFIG_HOME is to be ignored.
        {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.config/vantrel/vantrel.toml"},
        {{{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/home/u"}}, "/home/u/.config/vantrel/vantrel.toml"},
        {{}, std::nullopt},
    };
    for (const CCase& c : cases) {
        const auto environment = [&c](const char* name) -> std::optional<std::string> {
            const auto it = c.m_env.find(name);
            return it == c.m_env.end() ? std::nullopt : std::optional(it->second);
        };
        EXPECT_EQ(DefaultConfigPath(environment), c.m_expected);
    }
}

// Reading a FIFO would wait for a writer that never comes: it is refused at once, as
// the file named by --config and in the default place.
TEST(ConfigFileTest, AFifoIsRefusedAtOnce) {
    const std::filesystem::path dir = test::MakeScratchDirectory("vantrel-settings-", 10);
    const std::filesystem::path defaultPlace = dir / "vantrel" / "vantrel.toml";
    std::filesystem::create_directories(defaultPlace.parent_path());
    const std::string fifo = (dir / "given.toml").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(defaultPlace.c_str(), 0600), 0);
    const auto environment = [&dir](const char* name) -> std::optional<std::string> {
        return std::string(name) == "XDG_CONFIG_HOME" ? std::optional(dir.string()) : std::nullopt;
    };
    for (const std::optional<std::string>& named :
         {std::optional(fifo), std::optional<std::string>()}) {
        const std::string path = named ? fifo : defaultPlace.string();
        SCOPED_TRACE(path);
        CSettingsOverrides overrides;
        overrides.m_configPath = named;
        CToolSettings settings;
        CSettingsOrigin origin;
        CSettingsError error;
        EXPECT_FALSE(LoadSettings(overrides, environment, settings, origin, error));
        EXPECT_EQ(error.m_message, path + ": is a FIFO, not a regular file");
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

} // namespace
} // namespace vantrel
