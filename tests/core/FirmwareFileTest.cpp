#include "image/FirmwareFile.h"

#include "codec/Crc16.h"
#include "image/HexCheck.h"
#include "support/TestHex.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using test::Data;
using test::EndOfFile;
using test::Linear;

class FirmwareFileLoad : public ::testing::Test {
protected:
    // The process id and the test's name go into the folder's name, so tests running side by side
    // do not touch each other's files. The key tables are set up before the file table is handed
    // to the loader, and both before the first load.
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
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned. Binary mode keeps CR LF as given.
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

// 17 characters for the address record, 23 for the five data bytes and 13 for the end record make
// 53. As 53 % 16 = 5, five characters lie beyond the last whole block of 16.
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
    // Only a CR directly followed by an LF adds a line: CR CR LF adds one, while LF CR and a lone
    // CR add none.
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
        // Rewinding first makes the 0 below mean that no text is left, not that the reader stood
        // at its end.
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

std::uint32_t LineEnds(const std::string& text) {
    std::uint32_t count = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos;
         at = text.find("\r\n", at + 2)) {
        ++count;
    }
    return count;
}

// A whole flash's firmware file, read as `info` reads it: the window and CRC that the
// load's own walk finds, and those of the record reader's build, match an image put
// together here from the same bytes. In address order the load's CRC grows record by
// record; in any other order the window is checksummed whole at the end.
TEST_F(FirmwareFileLoad, WholeFlashWindowMatchesAnImageBuiltApart) {
    using test::CChunk;
    constexpr std::size_t kFlashBytes = 0x100000;
    const std::vector<CChunk> ordered = test::WholeFlashChunks();
    // From byte 3, a 4 KiB hole, 7 bytes of the last record, and some records again
    // through the uncached alias (the same bytes, so nothing conflicts).
    std::vector<CChunk> ragged{
        {0x1D000003u, {ordered[0].m_bytes.begin() + 3, ordered[0].m_bytes.end()}}};
    ragged.insert(ragged.end(), ordered.begin() + 1, ordered.begin() + 100);
    ragged.insert(ragged.end(), ordered.begin() + 356, ordered.end() - 1);
    ragged.push_back({ordered.back().m_address,
                      {ordered.back().m_bytes.begin(), ordered.back().m_bytes.begin() + 7}});
    for (std::size_t r = 1000; r < 1010; ++r) {
        ragged.push_back({ordered[r].m_address | 0xA0000000u, ordered[r].m_bytes});
    }
    struct Case {
        const char* name;
        std::vector<CChunk> chunks;
    };
    const Case cases[] = {
        {"in address order", ordered},
        {"last record first", {ordered.rbegin(), ordered.rend()}},
        {"ragged", ragged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Bytes image(kFlashBytes, 0xFF);
        std::size_t lowest = kFlashBytes;
        std::size_t highest = 0;
        for (const CChunk& chunk : c.chunks) {
            for (std::size_t k = 0; k < chunk.m_bytes.size(); ++k) {
                const std::size_t index = ((chunk.m_address + k) & 0x1FFFFFFFu) - 0x1D000000u;
                image.at(index) = chunk.m_bytes[k];
                lowest = std::min(lowest, index);
                highest = std::max(highest, index + 1);
            }
        }
        const std::size_t start = lowest & ~std::size_t(3);
        const std::size_t end = std::min((highest + 3) & ~std::size_t(3), kFlashBytes);
        const auto length = std::uint32_t(end - start);
        const std::uint16_t crc = ComputeCrc16ByNibbles(image.data() + start, length);

        const std::string text = test::TextOf(c.chunks);
        ASSERT_TRUE(m_file.LoadHexFile(WriteEnciphered("whole.hex", text)))
            << m_file.LastError().m_line << ": " << m_file.LastError().m_message;
        EXPECT_EQ(m_file.Length(), text.size());
        EXPECT_EQ(m_file.LineCount(), LineEnds(text));
        EXPECT_EQ(m_file.RecordCount(), LineEnds(text));
        for (const ImageSummary& window : {m_file.LoadedWindow(), m_file.BuildImage()}) {
            EXPECT_EQ(window.m_start, 0x9D000000u + start);
            EXPECT_EQ(window.m_length, length);
            EXPECT_EQ(window.m_crc, crc);
            EXPECT_TRUE(window.AllInWindow());
        }
    }
}

// A fault deep in a stored file, many deciphered parts past its start, is named just as
// the check of the plain text names it.
TEST_F(FirmwareFileLoad, FaultDeepInAStoredFileIsNamedAsInThePlainText) {
    std::vector<test::CChunk> chunks = test::WholeFlashChunks();
    chunks.resize(3000);
    const std::string good = test::TextOf(chunks);
    // Line 2500: the linear address record, then records 0 to 2497 come first.
    std::size_t lineStart = 0;
    for (int line = 1; line < 2500; ++line) {
        lineStart = good.find("\r\n", lineStart) + 2;
    }
    test::Bytes other = chunks[10].m_bytes;
    for (std::uint8_t& b : other) {
        b = std::uint8_t(b + 1);
    }
    struct Case {
        const char* name;
        std::string text;
        ELoadError cause;
    };
    const auto spoiled = [&](std::size_t at, std::size_t erase, const std::string& insert) {
        std::string text = good;
        return text.replace(lineStart + at, erase, insert);
    };
    const char firstDigit = good[lineStart + 9];
    const Case cases[] = {
        {"wrong checksum", spoiled(9, 1, firstDigit == '0' ? "1" : "0"), ELoadError::BadChecksum},
        {"not a digit", spoiled(9, 1, "G"), ELoadError::BadCharacter},
        {"LF alone", spoiled(43, 1, ""), ELoadError::BadLineEnd},
        {"blank line", spoiled(0, 0, "\r\n"), ELoadError::BlankLine},
        {"other bytes for record 10", spoiled(0, 0, test::Data(0x00A0, other)),
         ELoadError::ConflictingData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHexTextSummary summary;
        CLoadError plain;
        ASSERT_FALSE(CheckHexText(reinterpret_cast<const std::uint8_t*>(c.text.data()),
                                  std::uint32_t(c.text.size()), summary, plain));
        EXPECT_EQ(plain.m_cause, c.cause) << plain.m_message;
        EXPECT_EQ(plain.m_line, 2500u);
        EXPECT_FALSE(m_file.LoadHexFile(WriteEnciphered("spoiled.hex", c.text)));
        EXPECT_EQ(m_file.LastError().m_cause, plain.m_cause);
        EXPECT_EQ(m_file.LastError().m_line, plain.m_line);
        EXPECT_EQ(m_file.LastError().m_message, plain.m_message);
    }
}

} // namespace
} // namespace vantrel
