#include "image/FirmwareFile.h"

#include "support/TestHex.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using test::Data;
using test::EndOfFile;
using test::Linear;

class FirmwareFileLoad : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("vantrel-file-test-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
        m_keys.Setup({});
        m_file.SetFileKeys(m_keys.m_fileTable);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Writes `plain` enciphered as a firmware maker would.
    std::string WriteEnciphered(const std::string& name, const std::string& plain) {
        std::string stored = plain;
        CipherFileEncode(m_keys.m_fileTable, reinterpret_cast<std::uint8_t*>(stored.data()),
                         std::uint32_t(stored.size()));
        return WriteRaw(name, stored);
    }
    std::string WriteRaw(const std::string& name, const std::string& bytes) {
        const fs::path path = m_dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    std::string LoadedText() const {
        const auto text = m_file.Text();
        return {text.begin(), text.end()};
    }

    fs::path m_dir;
    CCipherKeys m_keys;
    CFirmwareFile m_file;
};

const std::string kPlain = Linear(0x1D00) + Data(0, {1, 2, 3, 4, 5}) + EndOfFile();

TEST_F(FirmwareFileLoad, DeciphersCountsAndKeepsThePlainTail) {
    ASSERT_NE(kPlain.size() % 16, 0u); // some of it stays plain
    ASSERT_TRUE(m_file.LoadHexFile(WriteEnciphered("a.hex", kPlain)));
    EXPECT_EQ(LoadedText(), kPlain);
    EXPECT_EQ(m_file.Length(), kPlain.size());
    EXPECT_EQ(m_file.LineCount(), 3u);
    EXPECT_EQ(m_file.RecordCount(), 3u);
}

TEST_F(FirmwareFileLoad, CountsLineEndsAcrossTrailingBlankSpace) {
    struct Case {
        const char* trailer;
        std::uint32_t extra;
    };
    const Case cases[] = {{"\r\n\r\n", 2}, {"\r\r\n", 1}, {"\n\r", 0}, {"\r", 0}};
    for (const Case& c : cases) {
        ASSERT_TRUE(m_file.LoadPlainText(test::BytesOf(kPlain + c.trailer), "t")) << c.trailer;
        EXPECT_EQ(m_file.LineCount(), 3u + c.extra);
    }
}

// Whatever goes wrong once a file was chosen, the previous firmware is gone: an
// upgrade started now must not program a file the user no longer means.
TEST_F(FirmwareFileLoad, FailedLoadLeavesNoFirmware) {
    struct Case {
        const char* name;
        std::function<std::string()> make;
        ELoadError cause;
        std::uint32_t line;
    };
    const Case cases[] = {
        {"missing", [&] { return (m_dir / "nope.hex").string(); }, ELoadError::Unreadable, 0},
        {"directory", [&] { return m_dir.string(); }, ELoadError::Unreadable, 0},
        {"empty", [&] { return WriteRaw("empty.hex", ""); }, ELoadError::Empty, 0},
        {"plain text", [&] { return WriteRaw("plain.hex", kPlain); }, ELoadError::NotARecord, 1},
        {"wrong seed",
         [&] {
             CCipherKeys other;
             other.Setup({0x5B, CCipherSettings{}.m_startWord});
             std::string stored = kPlain;
             CipherFileEncode(other.m_fileTable, reinterpret_cast<std::uint8_t*>(stored.data()),
                              std::uint32_t(stored.size()));
             return WriteRaw("seed.hex", stored);
         },
         ELoadError::NotARecord, 1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(m_file.LoadHexFile(WriteEnciphered("good.hex", kPlain)));
        const std::string path = c.make();
        EXPECT_FALSE(m_file.LoadHexFile(path)) << c.name;
        EXPECT_EQ(m_file.LastError().m_cause, c.cause) << c.name;
        EXPECT_EQ(m_file.LastError().m_line, c.line) << c.name;
        EXPECT_EQ(m_file.LastError().m_path, path) << c.name;
        EXPECT_FALSE(m_file.LastError().m_message.empty()) << c.name;
        EXPECT_EQ(m_file.Length(), 0u) << c.name;
        EXPECT_EQ(m_file.Path(), path) << c.name;
        std::uint8_t record[255];
        m_file.SetReaderPosition(0);
        EXPECT_EQ(m_file.ReadRecord(record, 255), 0) << c.name;
    }
}

TEST_F(FirmwareFileLoad, UnreadableFileCarriesTheReason) {
    const std::string path = WriteEnciphered("locked.hex", kPlain);
    fs::permissions(path, fs::perms::none);
    if (std::ifstream(path).is_open()) {
        // Root reads anything; on Windows these permissions only make a file read-only,
        // and a read-only file cannot be removed with its folder.
        fs::permissions(path, fs::perms::owner_all);
        GTEST_SKIP() << "permissions do not keep this user out";
    }
    EXPECT_FALSE(m_file.LoadHexFile(path));
    EXPECT_EQ(m_file.LastError().m_cause, ELoadError::Unreadable);
    EXPECT_NE(m_file.LastError().m_message.find("ermission"), std::string::npos);
}

TEST_F(FirmwareFileLoad, ReloadReplacesTextButNotTheReaderState) {
    ASSERT_TRUE(m_file.LoadHexFile(WriteEnciphered("a.hex", kPlain)));
    std::uint8_t record[255];
    ASSERT_GT(m_file.ReadRecord(record, 255), 0);
    const std::uint32_t position = m_file.ReaderPosition();
    const std::string second = Linear(0x1D00) + Data(0x10, {9}) + EndOfFile();
    ASSERT_TRUE(m_file.LoadHexFile(WriteEnciphered("b.hex", second)));
    EXPECT_EQ(LoadedText(), second);
    EXPECT_EQ(m_file.ReaderPosition(), position);
    EXPECT_EQ(m_file.RecordsRead(), 1u);
}

} // namespace
} // namespace vantrel
