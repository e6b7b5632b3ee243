#pragma once
// The tool's settings: the two cipher settings, the maker's web address and the keys a
// firmware file must be signed with.
//
// Each cipher setting is taken from the first source that gives it:
//   1. the command line (--seed, --start-word);
//   2. the environment (VANTREL_SEED, VANTREL_START_WORD);
//   3. the config file: the one named with --config, which must then exist, or else the
//      default one (DefaultConfigPath), which is skipped when it does not exist;
//   4. the defaults of CCipherSettings.
// Every source that is present is checked, also one that a higher source overrides, so a
// bad value never waits to surprise the user until the override is gone.
//
// The seed and the start word are secrets: nothing here ever puts them into a message.

#include "cipher/Cipher.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

inline constexpr const char* kDefaultAboutUrl = "https://korvane.example/";
inline constexpr const char* kSeedVariable = "VANTREL_SEED";
inline constexpr const char* kStartWordVariable = "VANTREL_START_WORD";
// The config file is refused above this size; a real one is a few lines.
inline constexpr std::uintmax_t kMaxConfigFileBytes = 64 * 1024;
// The longest a station waits for the broker as it stops (--publish-drain, drain_seconds).
inline constexpr std::uint32_t kMostPublishDrainSeconds = 3600;

enum class ESettingSource : std::uint8_t { Default, ConfigFile, Environment, CommandLine };

// A value of the config file with the place that gave it, so that a fault found later (a
// URL the station cannot use, a file it cannot read) names the file, the line and the key:
// "/etc/vantrel/vantrel.toml: line 12: publish.url".
template <typename T>
struct CFileSetting {
    T m_value{};
    std::string m_where;
};

// The config file's [publish] section: where `vantrel station` publishes when no --publish
// option says otherwise; each option overrides its key. It holds no credential:
// auth_file names the file of two lines that does, and a username or password written
// here is refused. The files are found relative to the config file.
struct CPublishSection {
    std::optional<CFileSetting<std::string>> m_url;            // url
    std::optional<CFileSetting<std::string>> m_caFile;         // ca_file
    std::optional<CFileSetting<std::string>> m_authFile;       // auth_file
    std::optional<CFileSetting<std::string>> m_topicPrefix;    // topic_prefix
    std::optional<CFileSetting<std::string>> m_clientId;       // client_id
    std::optional<CFileSetting<std::uint32_t>> m_drainSeconds; // drain_seconds
};

struct CToolSettings {
    CCipherSettings m_cipher;
    std::string m_aboutUrl = kDefaultAboutUrl; // shown by the GUI's About box
    // Public key files: when any is named, only a file signed by one of them is upgraded.
    // From --trusted-key, else from the config file's trusted_keys (relative to it).
    std::vector<std::string> m_trustedKeys;
    // --require-signed or require_signed = true: refuse to run with no trusted key.
    bool m_requireSigned = false;
    CPublishSection m_publish;
};

// Where the settings came from, for hints; never the values themselves.
struct CSettingsOrigin {
    ESettingSource m_seed = ESettingSource::Default;
    ESettingSource m_startWord = ESettingSource::Default;
    std::string m_configPath;         // the file that was read; empty when none was
    std::vector<std::string> m_notes; // warnings that did not stop the load, each naming its source
};

struct CSettingsError {
    // One line that starts with the source, e.g. "--seed: the value is above 255" or
    // "/home/me/.config/vantrel/vantrel.toml: line 3: seed must be an integer".
    std::string m_message;
};

// What the command line gives; nullopt for each option that was not given.
struct CSettingsOverrides {
    std::optional<std::string> m_configPath;
    std::optional<std::string> m_seed;
    std::optional<std::string> m_startWord;
    std::optional<std::vector<std::string>> m_trustedKeys{}; // --trusted-key, each time given
    bool m_requireSigned = false;
};

// Returns the value of an environment variable, nullopt when it is not set.
using EnvironmentGetter = std::function<std::optional<std::string>(const char* name)>;

// The process environment, for real use; tests pass a map instead.
std::optional<std::string> ProcessEnvironment(const char* name);

// $XDG_CONFIG_HOME/vantrel/vantrel.toml (when set and absolute), else
// $HOME/.config/vantrel/vantrel.toml; on Windows %APPDATA%\Vantrel\vantrel.toml.
// nullopt when the variables it needs are unset.
std::optional<std::string> DefaultConfigPath(const EnvironmentGetter& environment);

// Reads a setting written as decimal ("90") or hexadecimal ("0x5A", "0X5a"); blanks
// around it are ignored. False when it is not such a number or exceeds `maximum`;
// `why` then says what is wrong without repeating the text.
bool ParseSettingNumber(std::string_view text, std::uint32_t maximum, std::uint32_t& value,
                        std::string& why);

// Resolves the settings from all sources. On false, `settings` and `origin` are left
// as they were and `error` says which source holds what kind of fault.
bool LoadSettings(const CSettingsOverrides& overrides, const EnvironmentGetter& environment,
                  CToolSettings& settings, CSettingsOrigin& origin, CSettingsError& error);

// "the default", "the config file", "the environment" or "the command line".
const char* DescribeSource(ESettingSource source);

} // namespace vantrel
