// Whole files on the real file system: what is read, what is refused, and that a
// replacement leaves either the old or the new file, never a mix or a lost one.

#include "platform/Files.h"

#include "support/ScratchDirectory.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override { m_dir = test::MakeScratchDirectory("vantrel-files-", 10); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    std::string Write(const std::string& name, const std::string& text) {
        const fs::path path = m_dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Everything in the folder, so that a leftover temporary file shows.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_dir)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_dir;
};

TEST_F(FilesTest, ReadsWholeFilesUpToTheLimit) {
    const std::string text(200000, 'x'); // several read chunks
    struct Case {
        const char* name;
        std::string content;
        std::size_t limit;
        bool ok;
        EFileProblem problem;
    };
    const Case cases[] = {
        {"empty", "", 10, true, EFileProblem::None},
        {"at the limit", "0123456789", 10, true, EFileProblem::None},
        {"one byte over", "0123456789a", 10, false, EFileProblem::TooLarge},
        {"large", text, text.size(), true, EFileProblem::None},
        {"large, one over", text, text.size() - 1, false, EFileProblem::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("file", c.content);
        Bytes bytes{1, 2, 3};
        CFileError error;
        EXPECT_EQ(ReadRegularFile(path, c.limit, bytes, error), c.ok);
        EXPECT_EQ(error.m_problem, c.problem);
        if (c.ok) {
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.content);
        } else {
            EXPECT_TRUE(bytes.empty());
            EXPECT_FALSE(error.m_message.empty());
        }
    }
}

TEST_F(FilesTest, RefusesWhatCannotBeRead) {
    struct Case {
        const char* name;
        std::string path;
        EFileProblem problem;
    };
    const Case cases[] = {
        {"missing", (m_dir / "missing").string(), EFileProblem::NotFound},
        {"in a missing folder", (m_dir / "none" / "file").string(), EFileProblem::NotFound},
        {"a folder", m_dir.string(), EFileProblem::IsDirectory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes;
        CFileError error;
        EXPECT_FALSE(ReadRegularFile(c.path, 100, bytes, error));
        EXPECT_EQ(error.m_problem, c.problem) << error.m_message;
        EXPECT_FALSE(error.m_message.empty());
        EXPECT_EQ(error.m_message.find(c.path), std::string::npos) << "the caller names the file";
    }
}

TEST_F(FilesTest, ReplacesOrCreatesAndLeavesNothingBehind) {
    const std::string existing = Write("out.hex", "old content that is longer");
    const std::string fresh = (m_dir / "new.hex").string();
    for (const std::string& path : {existing, fresh}) {
        const Bytes bytes{'n', 'e', 'w'};
        CFileError error;
        ASSERT_TRUE(ReplaceFile(path, bytes, error)) << error.m_message;
        EXPECT_EQ(Read(path), "new");
    }
    CFileError error;
    ASSERT_TRUE(ReplaceFile(fresh, {}, error)) << error.m_message;
    EXPECT_EQ(Read(fresh), "");
    EXPECT_EQ(Names(), (std::vector<std::string>{"new.hex", "out.hex"}));
}

TEST_F(FilesTest, ReplaceRefusesAFolderAndKeepsIt) {
    fs::create_directory(m_dir / "folder");
    Write("folder/inside", "kept");
    const Bytes bytes{'x'};
    CFileError error;
    EXPECT_FALSE(ReplaceFile((m_dir / "folder").string(), bytes, error));
    EXPECT_EQ(error.m_problem, EFileProblem::IsDirectory);
    EXPECT_EQ(Read((m_dir / "folder" / "inside").string()), "kept");

    EXPECT_FALSE(ReplaceFile((m_dir / "none" / "out.hex").string(), bytes, error));
    EXPECT_EQ(error.m_problem, EFileProblem::NotFound) << error.m_message;
    EXPECT_EQ(Names(), (std::vector<std::string>{"folder"}));
}

TEST_F(FilesTest, SameFileThroughLinks) {
    const std::string input = Write("input.hex", "data");
    const std::string other = Write("other.hex", "data");
    const std::string hardLink = (m_dir / "hard.hex").string();
    fs::create_hard_link(input, hardLink);
    const std::string symlink = (m_dir / "link.hex").string();
    fs::create_symlink(input, symlink);
    const std::string dotted = (m_dir / "." / "input.hex").string();
    struct Case {
        const char* name;
        std::string second;
        bool same;
    };
    const Case cases[] = {
        {"itself", input, true},         {"another spelling", dotted, true},
        {"a hard link", hardLink, true}, {"a symbolic link", symlink, true},
        {"a copy", other, false},        {"a missing file", (m_dir / "missing").string(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsSameFile(input, c.second), c.same);
        EXPECT_EQ(IsSameFile(c.second, input), c.same);
    }
}

TEST_F(FilesTest, ReplacingThroughALinkKeepsTheLink) {
    const std::string target = Write("target.hex", "old");
    const std::string link = (m_dir / "link.hex").string();
    fs::create_symlink(target, link);
    const Bytes bytes{'n', 'e', 'w'};
    CFileError error;
    ASSERT_TRUE(ReplaceFile(link, bytes, error)) << error.m_message;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(Read(target), "new");
}

} // namespace
} // namespace vantrel
