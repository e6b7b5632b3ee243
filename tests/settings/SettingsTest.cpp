#include "settings/Settings.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>

namespace vantrel {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kDefaultSeed = CCipherSettings{}.m_seed;
constexpr std::uint32_t kDefaultStartWord = CCipherSettings{}.m_startWord;

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device entropy;
        m_dir = fs::temp_directory_path() /
                ("vantrel-settings-" + std::to_string(entropy()) + std::to_string(entropy()));
        fs::create_directories(m_dir / "home");
        m_env["HOME"] = (m_dir / "home").string();
        m_env["APPDATA"] = (m_dir / "appdata").string();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    EnvironmentGetter Environment() const {
        return [env = m_env](const char* name) -> std::optional<std::string> {
            const auto it = env.find(name);
            return it == env.end() ? std::nullopt : std::optional(it->second);
        };
    }
    // Where this platform looks for the config file, under the test's own folder.
    std::string DefaultConfig() const { return DefaultConfigPath(Environment()).value(); }
    std::string Write(const std::string& path, const std::string& content) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string WriteConfig(const std::string& content) {
        return Write((m_dir / "given.toml").string(), content);
    }
    bool Load(const CSettingsOverrides& overrides) {
        m_settings = {};
        m_origin = {};
        m_error = {};
        return LoadSettings(overrides, Environment(), m_settings, m_origin, m_error);
    }

    fs::path m_dir;
    std::map<std::string, std::string> m_env;
    CToolSettings m_settings;
    CSettingsOrigin m_origin;
    CSettingsError m_error;
};

TEST_F(SettingsTest, DefaultsWhenNoSourceGivesAValue) {
    ASSERT_TRUE(Load({})) << m_error.m_message;
    EXPECT_EQ(m_settings.m_cipher.m_seed, kDefaultSeed);
    EXPECT_EQ(m_settings.m_cipher.m_startWord, kDefaultStartWord);
    EXPECT_EQ(m_settings.m_aboutUrl, kDefaultAboutUrl);
    EXPECT_EQ(m_origin.m_seed, ESettingSource::Default);
    EXPECT_EQ(m_origin.m_startWord, ESettingSource::Default);
    EXPECT_TRUE(m_origin.m_configPath.empty());
}

// Each setting takes the highest source that gives it, independently of the other.
TEST_F(SettingsTest, EachSettingTakesTheHighestSourceThatGivesIt) {
    enum : unsigned { kFlag = 1, kEnv = 2, kFile = 4 };
    struct CCase {
        unsigned m_seedFrom;
        unsigned m_startFrom;
        std::uint8_t m_seed;
        std::uint32_t m_start;
        ESettingSource m_seedSource;
        ESettingSource m_startSource;
    };
    const CCase cases[] = {
        {kFile, kFile, 3, 0x33333333, ESettingSource::ConfigFile, ESettingSource::ConfigFile},
        {kEnv | kFile, kEnv | kFile, 2, 0x22222222, ESettingSource::Environment,
         ESettingSource::Environment},
        {kFlag | kEnv | kFile, kFlag | kEnv | kFile, 1, 0x11111111, ESettingSource::CommandLine,
         ESettingSource::CommandLine},
        {kFlag | kFile, kFile, 1, 0x33333333, ESettingSource::CommandLine,
         ESettingSource::ConfigFile},
        {kEnv, kFlag, 2, 0x11111111, ESettingSource::Environment, ESettingSource::CommandLine},
        {0, kEnv, kDefaultSeed, 0x22222222, ESettingSource::Default, ESettingSource::Environment},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "seed from " << c.m_seedFrom << ", start word from " << c.m_startFrom);
        m_env.erase(kSeedVariable);
        m_env.erase(kStartWordVariable);
        CSettingsOverrides overrides;
        std::string file;
        if (c.m_seedFrom & kFlag) {
            overrides.m_seed = "1";
        }
        if (c.m_startFrom & kFlag) {
            overrides.m_startWord = "0x11111111";
        }
        if (c.m_seedFrom & kEnv) {
            m_env[kSeedVariable] = "0x02";
        }
        if (c.m_startFrom & kEnv) {
            m_env[kStartWordVariable] = "572662306"; // 0x22222222
        }
        if (c.m_seedFrom & kFile) {
            file += "seed = 3\n";
        }
        if (c.m_startFrom & kFile) {
            file += "start_word = 0x3333_3333\n";
        }
        Write(DefaultConfig(), file);

        ASSERT_TRUE(Load(overrides)) << m_error.m_message;
        EXPECT_EQ(m_settings.m_cipher.m_seed, c.m_seed);
        EXPECT_EQ(m_settings.m_cipher.m_startWord, c.m_start);
        EXPECT_EQ(m_origin.m_seed, c.m_seedSource);
        EXPECT_EQ(m_origin.m_startWord, c.m_startSource);
    }
}

TEST(SettingNumberTest, ReadsDecimalAndHexWithinTheLimit) {
    struct CCase {
        const char* m_text;
        std::uint32_t m_maximum;
        bool m_ok;
        std::uint32_t m_value;
        const char* m_why;
    };
    const CCase cases[] = {
        {"90", 255, true, 90, ""},
        {"0x5A", 255, true, 0x5A, ""},
        {"0X5a", 255, true, 0x5A, ""},
        {" 0 ", 255, true, 0, ""},
        {"255", 255, true, 255, ""},
        {"0xFF", 255, true, 255, ""},
        {"256", 255, false, 0, "above 255"},
        {"0x100", 255, false, 0, "above 255"},
        {"4294967295", 0xFFFFFFFF, true, 0xFFFFFFFF, ""},
        {"0xffffffff", 0xFFFFFFFF, true, 0xFFFFFFFF, ""},
        {"4294967296", 0xFFFFFFFF, false, 0, "above 0xFFFFFFFF"},
        {"0x000000001FFFFFFFF", 0xFFFFFFFF, false, 0, "above 0xFFFFFFFF"},
        {"99999999999999999999999", 0xFFFFFFFF, false, 0, "above 0xFFFFFFFF"},
        {"", 255, false, 0, "empty"},
        {"  ", 255, false, 0, "empty"},
        {"0x", 255, false, 0, "not a number"},
        {"xyz", 255, false, 0, "not a number"},
        {"-1", 255, false, 0, "not a number"},
        {"+1", 255, false, 0, "not a number"},
        {"1e3", 0xFFFFFFFF, false, 0, "not a number"},
        {"0x5G", 255, false, 0, "not a number"},
        {"12 3", 255, false, 0, "not a number"},
        {"010", 255, false, 0, "leading zero"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.m_text);
        std::uint32_t value = 12345;
        std::string why;
        EXPECT_EQ(ParseSettingNumber(c.m_text, c.m_maximum, value, why), c.m_ok);
        if (c.m_ok) {
            EXPECT_EQ(value, c.m_value);
        } else {
            EXPECT_NE(why.find(c.m_why), std::string::npos) << why;
        }
    }
}

// Every fault names its source, and no message repeats the value it refuses: a value
// that is only slightly off could still give most of a secret away.
TEST_F(SettingsTest, BadValuesAreRefusedNamingTheirSource) {
    struct CCase {
        const char* m_name;
        std::optional<std::string> m_seedFlag;
        std::optional<std::string> m_startFlag;
        std::optional<std::string> m_seedEnv;
        std::optional<std::string> m_startEnv;
        std::optional<std::string> m_file;
        std::string m_expected; // "@" stands for the config file's path
        std::string m_secret;   // must not appear in the message
    };
    const CCase cases[] = {
        {"seed flag", "300", {}, {}, {}, {}, "--seed: the value is above 255", "300"},
        {"start word flag",
         {},
         "0x123456789",
         {},
         {},
         {},
         "--start-word: the value is above",
         "123456789"},
        {"seed env", {}, {}, "seven", {}, {}, "VANTREL_SEED: the value is not a number", "seven"},
        {"start word env",
         {},
         {},
         {},
         "xyz",
         {},
         "VANTREL_START_WORD: the value is not a number",
         "xyz"},
        // A bad environment value is refused even where a flag overrides it.
        {"overridden env",
         "1",
         {},
         "987654",
         {},
         {},
         "VANTREL_SEED: the value is above 255",
         "987654"},
        {"file range",
         {},
         {},
         {},
         {},
         "seed = 7\nstart_word = 0x1_2345_6789\n",
         "@: line 2: start_word: the value is above 0xFFFFFFFF",
         "23456789"},
        {"file negative",
         {},
         {},
         {},
         {},
         "seed = -77\n",
         "@: line 1: seed: the value is negative",
         "77"},
        {"file type",
         {},
         {},
         {},
         {},
         "\nseed = \"0x4D\"\n",
         "@: line 2: seed must be an integer",
         "4D"},
        {"file float",
         {},
         {},
         {},
         {},
         "start_word = 1234.5678\n",
         "@: line 1: start_word must be an integer",
         "1234"},
        {"file url type",
         {},
         {},
         {},
         {},
         "about_url = 42\n",
         "@: line 1: about_url must be a string",
         "42"},
        {"malformed file", {}, {}, {}, {}, "seed = 0x2B\nstart_word = \n", "@: line 2: ", "2B"},
        {"number beyond 64 bits",
         {},
         {},
         {},
         {},
         "start_word = 30878917310000000000\n",
         "@: line 1: ",
         "3087891731"},
        {"malformed after a value",
         {},
         {},
         {},
         {},
         "start_word = 0x87654321 junk\n",
         "@: line 1: ",
         "87654321"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.m_name);
        m_env.erase(kSeedVariable);
        m_env.erase(kStartWordVariable);
        if (c.m_seedEnv) {
            m_env[kSeedVariable] = *c.m_seedEnv;
        }
        if (c.m_startEnv) {
            m_env[kStartWordVariable] = *c.m_startEnv;
        }
        CSettingsOverrides overrides{{}, c.m_seedFlag, c.m_startFlag};
        std::string expected = c.m_expected;
        if (c.m_file) {
            overrides.m_configPath = WriteConfig(*c.m_file);
            expected.replace(0, 1, *overrides.m_configPath);
        }
        m_settings.m_aboutUrl = "unchanged";
        CSettingsOrigin origin;
        m_error = {};
        EXPECT_FALSE(LoadSettings(overrides, Environment(), m_settings, origin, m_error));
        EXPECT_EQ(m_error.m_message.rfind(expected, 0), 0u) << m_error.m_message;
        std::string withoutPath = m_error.m_message;
        if (overrides.m_configPath && withoutPath.rfind(*overrides.m_configPath, 0) == 0) {
            withoutPath.erase(0, overrides.m_configPath->size());
        }
        EXPECT_EQ(withoutPath.find(c.m_secret), std::string::npos) << m_error.m_message;
        EXPECT_EQ(m_error.m_message.find('\n'), std::string::npos) << m_error.m_message;
        EXPECT_EQ(m_settings.m_aboutUrl, "unchanged");
    }
}

TEST_F(SettingsTest, ConfigFileGivesTheAboutUrlAndNotesUnknownKeys) {
    const std::string path = WriteConfig("# RX4 line\nseed = 0x2B\n"
                                         "about_url = \"https://service.example/rx4\"\n"
                                         "start-word = 5\n");
    ASSERT_TRUE(Load({path, {}, {}})) << m_error.m_message;
    EXPECT_EQ(m_settings.m_cipher.m_seed, 0x2B);
    EXPECT_EQ(m_settings.m_cipher.m_startWord, kDefaultStartWord);
    EXPECT_EQ(m_settings.m_aboutUrl, "https://service.example/rx4");
    EXPECT_EQ(m_origin.m_configPath, path);
    ASSERT_EQ(m_origin.m_notes.size(), 1u);
    EXPECT_EQ(m_origin.m_notes[0], path + ": line 4: unknown key 'start-word' is ignored");
}

// The [publish] section: each key with the line that gave it, for the station's messages;
// its files beside the config file; an unknown key only noted.
TEST_F(SettingsTest, PublishSectionKeepsWhereEachKeyWasWritten) {
    const std::string path = WriteConfig("seed = 7\n"
                                         "[publish]\n"
                                         "url = \"mqtts://broker.plant\"\n"
                                         "ca_file = \"plant-ca.pem\"\n"
                                         "auth_file = \"secrets/broker.auth\"\n"
                                         "topic_prefix = \"plant/line-3\"\n"
                                         "client_id = \"bench-7\"\n"
                                         "drain_seconds = 5\n"
                                         "retain = true\n");
    ASSERT_TRUE(Load({path, {}, {}})) << m_error.m_message;
    const CPublishSection& publish = m_settings.m_publish;
    ASSERT_TRUE(publish.m_url && publish.m_caFile && publish.m_authFile && publish.m_topicPrefix &&
                publish.m_clientId && publish.m_drainSeconds);
    EXPECT_EQ(publish.m_url->m_value, "mqtts://broker.plant");
    EXPECT_EQ(publish.m_url->m_where, path + ": line 3: publish.url");
    EXPECT_EQ(fs::path(publish.m_caFile->m_value), m_dir / "plant-ca.pem");
    EXPECT_EQ(fs::path(publish.m_authFile->m_value), m_dir / "secrets" / "broker.auth");
    EXPECT_EQ(publish.m_topicPrefix->m_value, "plant/line-3");
    EXPECT_EQ(publish.m_clientId->m_value, "bench-7");
    EXPECT_EQ(publish.m_drainSeconds->m_value, 5u);
    EXPECT_EQ(publish.m_drainSeconds->m_where, path + ": line 8: publish.drain_seconds");
    ASSERT_EQ(m_origin.m_notes.size(), 1u);
    EXPECT_EQ(m_origin.m_notes[0], path + ": line 9: unknown key 'publish.retain' is ignored");

    ASSERT_TRUE(Load({WriteConfig("seed = 7\n"), {}, {}})) << m_error.m_message;
    EXPECT_FALSE(m_settings.m_publish.m_url) << "no section, no broker";
}

// A fault of the section stops the load with the line and the key; a credential written
// there is refused, and never repeated.
TEST_F(SettingsTest, PublishSectionFaultsAreRefusedNamingTheKey) {
    struct CCase {
        const char* m_text;
        const char* m_expected; // after "PATH: "
    };
    const CCase cases[] = {
        {"publish = \"mqtt://broker\"\n", "line 1: publish must be a section"},
        {"[publish]\nurl = 1883\n", "line 2: publish.url must be a string"},
        {"[publish]\nca_file = \"\"\n", "line 2: publish.ca_file must be a string"},
        {"[publish]\ndrain_seconds = 3601\n", "line 2: publish.drain_seconds must be a whole"},
        {"[publish]\ndrain_seconds = -1\n", "line 2: publish.drain_seconds must be a whole"},
        {"[publish]\ndrain_seconds = 2.5\n", "line 2: publish.drain_seconds must be a whole"},
        {"[publish]\nurl = \"mqtt://b\"\npassword = \"s3cret-pw\"\n",
         "line 3: publish.password: the config file is not a place for credentials"},
        {"[publish]\nusername = \"s3cret-pw\"\n",
         "line 2: publish.username: the config file is not a place for credentials"},
    };
    for (const CCase& c : cases) {
        const std::string path = WriteConfig(c.m_text);
        EXPECT_FALSE(Load({path, {}, {}})) << c.m_text;
        EXPECT_EQ(m_error.m_message.rfind(path + ": " + c.m_expected, 0), 0u)
            << c.m_text << m_error.m_message;
        EXPECT_EQ(m_error.m_message.find("s3cret"), std::string::npos) << m_error.m_message;
    }
}

TEST_F(SettingsTest, NamedConfigFileMustExistAndReplacesTheDefaultOne) {
    Write(DefaultConfig(), "this is not TOML");

    const std::string missing = (m_dir / "missing.toml").string();
    EXPECT_FALSE(Load({missing, {}, {}}));
    EXPECT_EQ(m_error.m_message, missing + ": the config file does not exist");

    EXPECT_FALSE(Load({m_dir.string(), {}, {}}));
    EXPECT_EQ(m_error.m_message, m_dir.string() + ": is a directory, not a config file");

    // The broken default file is not read when another one is named.
    ASSERT_TRUE(Load({WriteConfig("seed = 1\n"), {}, {}})) << m_error.m_message;
    EXPECT_EQ(m_settings.m_cipher.m_seed, 1);

    EXPECT_FALSE(Load({}));
    EXPECT_EQ(m_error.m_message.rfind(DefaultConfig() + ": line 1: ", 0), 0u) << m_error.m_message;
}

} // namespace
} // namespace vantrel
