#include "settings/Settings.h"

#include "platform/Files.h"

#include <algorithm>
#include <filesystem>
#include <toml++/toml.h>
#include <vector>

namespace vantrel {
namespace {

constexpr std::uint32_t kMaxSeed = 0xFF;
constexpr std::uint32_t kMaxStartWord = 0xFFFFFFFFu;

constexpr const char* kSeedKey = "seed";
constexpr const char* kStartWordKey = "start_word";
constexpr const char* kAboutUrlKey = "about_url";
constexpr const char* kTrustedKeysKey = "trusted_keys";
constexpr const char* kRequireSignedKey = "require_signed";
constexpr const char* kPublishKey = "publish";

std::string DescribeMaximum(std::uint32_t maximum) {
    // The limits are public; only the settings themselves are secret.
    return maximum == kMaxSeed ? "255" : "0xFFFFFFFF";
}

int DigitValue(char c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    }
    return value < base ? value : -1;
}

struct CFileValues {
    std::optional<std::uint32_t> m_seed;
    std::optional<std::uint32_t> m_startWord;
    std::optional<std::string> m_aboutUrl;
    std::optional<std::vector<std::string>> m_trustedKeys;
    std::optional<bool> m_requireSigned;
    CPublishSection m_publish;
};

// A key file named relative to the config file is found beside it, wherever the tool runs.
std::string BesideConfig(const std::string& configPath, const std::string& keyPath) {
    const std::filesystem::path key = PathFromUtf8(keyPath);
    if (key.is_absolute()) {
        return keyPath;
    }
    const std::u8string joined = (PathFromUtf8(configPath).parent_path() / key).u8string();
    return std::string(joined.begin(), joined.end());
}

// Reads the file whole. `required` tells a file named by the user from the default one,
// whose absence is no fault.
bool ReadConfigText(const std::string& path, bool required, std::optional<std::string>& text,
                    CSettingsError& error) {
    std::vector<std::uint8_t> bytes;
    CFileError fileError;
    if (ReadRegularFile(path, kMaxConfigFileBytes, bytes, fileError)) {
        text = std::string(bytes.begin(), bytes.end());
        return true;
    }
    switch (fileError.m_problem) {
    case EFileProblem::NotFound:
        if (!required) {
            return true;
        }
        error.m_message = path + ": the config file does not exist";
        break;
    case EFileProblem::IsDirectory:
        error.m_message = path + ": is a directory, not a config file";
        break;
    case EFileProblem::NotRegular:
        error.m_message = path + ": " + fileError.m_message;
        break;
    case EFileProblem::TooLarge:
        error.m_message = path + ": is too large for a config file";
        break;
    default:
        error.m_message = path + ": cannot read the config file: " + fileError.m_message;
        break;
    }
    return false;
}

// The parser quotes what it stumbled on, which may be a setting with a typo in it, such
// as the right start word with a digit too many. Numbers in quotes are left out.
std::string RedactQuotedNumbers(std::string_view text) {
    std::string result;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t open = text.find('\'', pos);
        const std::size_t close = open == text.npos ? text.npos : text.find('\'', open + 1);
        if (close == text.npos) {
            break;
        }
        const std::string_view quoted = text.substr(open + 1, close - open - 1);
        const bool number = quoted.size() > 1 && quoted.find_first_of("0123456789") != quoted.npos;
        result.append(text.substr(pos, open - pos));
        result.append(number ? std::string_view("the number")
                             : text.substr(open, close - open + 1));
        pos = close + 1;
    }
    result.append(text.substr(std::min(pos, text.size())));
    return result;
}

std::string Where(const std::string& path, const toml::source_region& region) {
    if (region.begin.line == 0) {
        return path + ": ";
    }
    return path + ": line " + std::to_string(region.begin.line) + ": ";
}

bool ReadIntegerKey(const toml::table& table, const char* key, std::uint32_t maximum,
                    const std::string& path, std::optional<std::uint32_t>& value,
                    CSettingsError& error) {
    const toml::node* node = table.get(key);
    if (!node) {
        return true;
    }
    const std::string where = Where(path, node->source());
    const auto* integer = node->as_integer();
    if (!integer) {
        error.m_message = where + key + " must be an integer, decimal or 0x hex (not quoted)";
        return false;
    }
    const std::int64_t raw = integer->get();
    if (raw < 0) {
        error.m_message = where + key + ": the value is negative";
        return false;
    }
    if (std::uint64_t(raw) > maximum) {
        error.m_message = where + key + ": the value is above " + DescribeMaximum(maximum);
        return false;
    }
    value = std::uint32_t(raw);
    return true;
}

// The [publish] section. Its text values are checked for their type here; whether the
// station can use them (the URL, the files) is the station's to say, with m_where.
bool ReadPublishSection(const std::string& path, const toml::node& node, CPublishSection& section,
                        std::vector<std::string>& notes, CSettingsError& error) {
    const auto* table = node.as_table();
    if (!table) {
        error.m_message = Where(path, node.source()) + kPublishKey +
                          " must be a section, [publish], with url = \"mqtt://HOST\" and the like";
        return false;
    }
    struct CTextKey {
        const char* m_key;
        std::optional<CFileSetting<std::string>>& m_value;
        bool m_file; // a file name, found relative to the config file
    };
    const CTextKey texts[] = {
        {"url", section.m_url, false},
        {"ca_file", section.m_caFile, true},
        {"auth_file", section.m_authFile, true},
        {"topic_prefix", section.m_topicPrefix, false},
        {"client_id", section.m_clientId, false},
    };
    constexpr const char* kDrainKey = "drain_seconds";
    for (const auto& [key, value] : *table) {
        const std::string name(key.str());
        const std::string where = Where(path, value.source()) + kPublishKey + "." + name;
        if (name == "username" || name == "password") {
            // Never repeated: whatever was written there may be the real password.
            error.m_message = where +
                              ": the config file is not a place for credentials; put the username "
                              "and the password in a file of their own, two lines that only the "
                              "station may read, and name it with auth_file";
            return false;
        }
        const auto text = std::find_if(std::begin(texts), std::end(texts),
                                       [&](const CTextKey& t) { return name == t.m_key; });
        if (text != std::end(texts)) {
            const auto* string = value.as_string();
            if (!string || string->get().empty()) {
                error.m_message = where + " must be a string that is not empty";
                return false;
            }
            text->m_value = CFileSetting<std::string>{
                text->m_file ? BesideConfig(path, string->get()) : string->get(), where};
        } else if (name == kDrainKey) {
            const auto* integer = value.as_integer();
            if (!integer || integer->get() < 0 || integer->get() > kMostPublishDrainSeconds) {
                error.m_message = where + " must be a whole number of seconds from 0 to " +
                                  std::to_string(kMostPublishDrainSeconds);
                return false;
            }
            section.m_drainSeconds =
                CFileSetting<std::uint32_t>{std::uint32_t(integer->get()), where};
        } else {
            notes.push_back(Where(path, value.source()) + "unknown key '" + kPublishKey + "." +
                            name + "' is ignored");
        }
    }
    return true;
}

bool ParseConfigText(const std::string& path, const std::string& text, CFileValues& values,
                     std::vector<std::string>& notes, CSettingsError& error) {
    toml::table table;
    try {
        table = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        error.m_message = Where(path, e.source()) + RedactQuotedNumbers(e.description());
        return false;
    }
    if (!ReadIntegerKey(table, kSeedKey, kMaxSeed, path, values.m_seed, error) ||
        !ReadIntegerKey(table, kStartWordKey, kMaxStartWord, path, values.m_startWord, error)) {
        return false;
    }
    if (const toml::node* node = table.get(kAboutUrlKey)) {
        const auto* url = node->as_string();
        if (!url) {
            error.m_message = Where(path, node->source()) + kAboutUrlKey + " must be a string";
            return false;
        }
        values.m_aboutUrl = url->get();
    }
    if (const toml::node* node = table.get(kTrustedKeysKey)) {
        const auto* list = node->as_array();
        std::vector<std::string> keys;
        for (std::size_t i = 0; list && i < list->size(); ++i) {
            const auto* item = list->get(i)->as_string();
            if (!item || item->get().empty()) {
                list = nullptr;
                break;
            }
            keys.push_back(BesideConfig(path, item->get()));
        }
        if (!list) {
            error.m_message = Where(path, node->source()) + kTrustedKeysKey +
                              " must be a list of public key files";
            return false;
        }
        values.m_trustedKeys = std::move(keys);
    }
    if (const toml::node* node = table.get(kRequireSignedKey)) {
        const auto* flag = node->as_boolean();
        if (!flag) {
            error.m_message =
                Where(path, node->source()) + kRequireSignedKey + " must be true or false";
            return false;
        }
        values.m_requireSigned = flag->get();
    }
    if (const toml::node* node = table.get(kPublishKey)) {
        if (!ReadPublishSection(path, *node, values.m_publish, notes, error)) {
            return false;
        }
    }
    for (const auto& [key, node] : table) {
        const std::string_view name = key.str();
        if (name != kSeedKey && name != kStartWordKey && name != kAboutUrlKey &&
            name != kTrustedKeysKey && name != kRequireSignedKey && name != kPublishKey) {
            // Most likely a misspelt setting: say so, but a newer file still loads.
            notes.push_back(Where(path, node.source()) + "unknown key '" + std::string(name) +
                            "' is ignored");
        }
    }
    return true;
}

bool ReadSource(const std::optional<std::string>& text, const char* source, std::uint32_t maximum,
                std::optional<std::uint32_t>& value, CSettingsError& error) {
    if (!text) {
        return true;
    }
    std::uint32_t parsed = 0;
    std::string why;
    if (!ParseSettingNumber(*text, maximum, parsed, why)) {
        error.m_message = std::string(source) + ": " + why;
        return false;
    }
    value = parsed;
    return true;
}

} // namespace

bool ParseSettingNumber(std::string_view text, std::uint32_t maximum, std::uint32_t& value,
                        std::string& why) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        why = "the value is empty";
        return false;
    }
    int base = 10;
    if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 1 && text[0] == '0') {
        // C would read it as octal, a person as decimal: refuse rather than guess.
        why = "the value has a leading zero; write it in decimal without one, or in hex with 0x";
        return false;
    }
    if (text.empty()) {
        why = "the value is not a number (decimal, or hex with 0x)";
        return false;
    }
    std::uint64_t result = 0;
    for (const char c : text) {
        const int digit = DigitValue(c, base);
        if (digit < 0) {
            why = "the value is not a number (decimal, or hex with 0x)";
            return false;
        }
        result = result * std::uint64_t(base) + std::uint64_t(digit);
        if (result > maximum) {
            why = "the value is above " + DescribeMaximum(maximum);
            return false;
        }
    }
    value = std::uint32_t(result);
    return true;
}

bool LoadSettings(const CSettingsOverrides& overrides, const EnvironmentGetter& environment,
                  CToolSettings& settings, CSettingsOrigin& origin, CSettingsError& error) {
    CSettingsOrigin found;

    // The file first, so that its faults are reported even when flags override it.
    CFileValues fileValues;
    std::optional<std::string> path = overrides.m_configPath;
    const bool required = path.has_value();
    if (required && path->empty()) {
        error.m_message = "--config: the file name is empty";
        return false;
    }
    if (!path) {
        path = DefaultConfigPath(environment);
    }
    if (path) {
        std::optional<std::string> text;
        if (!ReadConfigText(*path, required, text, error)) {
            return false;
        }
        if (text) {
            if (!ParseConfigText(*path, *text, fileValues, found.m_notes, error)) {
                return false;
            }
            found.m_configPath = *path;
        }
    }

    std::optional<std::uint32_t> envSeed;
    std::optional<std::uint32_t> envStartWord;
    if (!ReadSource(environment(kSeedVariable), kSeedVariable, kMaxSeed, envSeed, error) ||
        !ReadSource(environment(kStartWordVariable), kStartWordVariable, kMaxStartWord,
                    envStartWord, error)) {
        return false;
    }
    std::optional<std::uint32_t> flagSeed;
    std::optional<std::uint32_t> flagStartWord;
    if (!ReadSource(overrides.m_seed, "--seed", kMaxSeed, flagSeed, error) ||
        !ReadSource(overrides.m_startWord, "--start-word", kMaxStartWord, flagStartWord, error)) {
        return false;
    }

    CToolSettings result;
    const auto pick =
        [](std::uint32_t& target, ESettingSource& source, const std::optional<std::uint32_t>& flag,
           const std::optional<std::uint32_t>& env, const std::optional<std::uint32_t>& file) {
            if (flag) {
                target = *flag;
                source = ESettingSource::CommandLine;
            } else if (env) {
                target = *env;
                source = ESettingSource::Environment;
            } else if (file) {
                target = *file;
                source = ESettingSource::ConfigFile;
            }
        };
    std::uint32_t seed = result.m_cipher.m_seed;
    pick(seed, found.m_seed, flagSeed, envSeed, fileValues.m_seed);
    result.m_cipher.m_seed = std::uint8_t(seed);
    pick(result.m_cipher.m_startWord, found.m_startWord, flagStartWord, envStartWord,
         fileValues.m_startWord);
    if (fileValues.m_aboutUrl) {
        result.m_aboutUrl = *fileValues.m_aboutUrl;
    }
    // The command line's keys replace the file's, as every setting does.
    if (overrides.m_trustedKeys) {
        result.m_trustedKeys = *overrides.m_trustedKeys;
    } else if (fileValues.m_trustedKeys) {
        result.m_trustedKeys = *fileValues.m_trustedKeys;
    }
    result.m_requireSigned =
        overrides.m_requireSigned || fileValues.m_requireSigned.value_or(false);
    // The station lays its own --publish options over the section, key by key.
    result.m_publish = std::move(fileValues.m_publish);

    settings = std::move(result);
    origin = std::move(found);
    return true;
}

const char* DescribeSource(ESettingSource source) {
    switch (source) {
    case ESettingSource::Default:
        return "the default";
    case ESettingSource::ConfigFile:
        return "the config file";
    case ESettingSource::Environment:
        return "the environment";
    case ESettingSource::CommandLine:
        return "the command line";
    }
    return "the default";
}

} // namespace vantrel
