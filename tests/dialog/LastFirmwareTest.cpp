#include "dialog/LastFirmware.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace vantrel {
namespace {

class LastFirmwareTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir =
            std::filesystem::temp_directory_path() /
            ("vantrel-last-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        m_firmware = (m_dir / "rx4 demo.hex").string();
        Write(m_firmware, "first contents");
        m_store = (m_dir / "config" / "vantrel" / "last-firmware").string();
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    std::filesystem::path m_dir;
    std::string m_firmware;
    std::string m_store;
};

TEST_F(LastFirmwareTest, WhatIsWrittenIsReadBackIntoAFolderMadeForIt) {
    const std::optional<CLastFirmware> chosen = DescribeFirmwareFile(m_firmware, 1700000000);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->m_size, 14u);
    ASSERT_TRUE(WriteLastFirmware(m_store, *chosen));
    EXPECT_EQ(ReadLastFirmware(m_store), chosen);
    EXPECT_EQ(CheckLastFirmware(*chosen), ELastFirmwareState::Unchanged);
}

TEST_F(LastFirmwareTest, AFileChangedOrGoneSinceIsToldApart) {
    const CLastFirmware chosen = *DescribeFirmwareFile(m_firmware, 1700000000);
    // The same size, written later: only the time tells.
    Write(m_firmware, "other contents");
    std::filesystem::last_write_time(m_firmware, std::filesystem::last_write_time(m_firmware) +
                                                     std::chrono::seconds(5));
    EXPECT_EQ(CheckLastFirmware(chosen), ELastFirmwareState::Changed);
    const CLastFirmware rechosen = *DescribeFirmwareFile(m_firmware, 1700000100);
    Write(m_firmware, "longer contents than before");
    std::filesystem::last_write_time(
        m_firmware, std::filesystem::file_time_type(std::chrono::nanoseconds(rechosen.m_modified)));
    EXPECT_EQ(CheckLastFirmware(rechosen), ELastFirmwareState::Changed);
    std::filesystem::remove(m_firmware);
    EXPECT_EQ(CheckLastFirmware(rechosen), ELastFirmwareState::Gone);
    // A folder in its place is no firmware either.
    std::filesystem::create_directory(m_firmware);
    EXPECT_EQ(CheckLastFirmware(rechosen), ELastFirmwareState::Gone);
}

TEST_F(LastFirmwareTest, AMissingOrDamagedStoreOffersNothing) {
    EXPECT_FALSE(ReadLastFirmware(m_store));
    std::filesystem::create_directories(std::filesystem::path(m_store).parent_path());
    for (const char* text : {"", "path=/x.hex\n", "chosen=12\nsize=x\nmodified=3\npath=/x.hex\n",
                             "chosen=12\nsize=4\nmodified=3\n"}) {
        Write(m_store, text);
        EXPECT_FALSE(ReadLastFirmware(m_store)) << text;
    }
    // A path with a line end in it could not be read back as it was.
    CLastFirmware odd = *DescribeFirmwareFile(m_firmware, 1);
    odd.m_path += "\nsize=1";
    EXPECT_FALSE(WriteLastFirmware(m_store, odd));
}

TEST(DefaultLastFirmwareStore, LivesBesideTheConfigFile) {
    const std::map<std::string, std::string> environment{{"XDG_CONFIG_HOME", "/home/u/.cfg"},
                                                         {"HOME", "/home/u"},
                                                         {"APPDATA", "C:\\Users\\u\\AppData"}};
    const auto getter = [&](const char* name) -> std::optional<std::string> {
        const auto found = environment.find(name);
        return found == environment.end() ? std::nullopt : std::optional(found->second);
    };
    const std::optional<std::string> config = DefaultConfigPath(getter);
    const std::optional<std::string> store = DefaultLastFirmwareStore(getter);
    ASSERT_TRUE(config && store);
    EXPECT_EQ(store->substr(0, store->size() - std::string("last-firmware").size()),
              config->substr(0, config->size() - std::string("vantrel.toml").size()));
    EXPECT_FALSE(DefaultLastFirmwareStore([](const char*) { return std::nullopt; }));
}

} // namespace
} // namespace vantrel
