// What only a POSIX system has: FIFOs and device nodes where a file is expected, and
// permissions. Nothing here writes to a real device node: the tests may run as root.

#include "platform/Files.h"
#include "support/ScratchDirectory.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class FilesPosixTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = test::MakeScratchDirectory("vantrel-files-", 10);
        m_fifo = (m_dir / "fifo").string();
        ASSERT_EQ(::mkfifo(m_fifo.c_str(), 0600), 0);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // Reads `path` on another thread, so that a read that blocks fails the test instead
    // of hanging it. A reader stuck on the FIFO is set free by opening its other end.
    std::pair<bool, CFileError> ReadBounded(const std::string& path) {
        auto reading = std::async(std::launch::async, [path] {
            Bytes bytes;
            CFileError error;
            const bool ok = ReadRegularFile(path, 64 * 1024 * 1024, bytes, error);
            return std::make_pair(ok, error);
        });
        if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << path << ": the read blocked";
            const int writer = ::open(m_fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                ::close(writer);
            }
        }
        return reading.get();
    }

    fs::path m_dir;
    std::string m_fifo;
};

TEST_F(FilesPosixTest, RefusesSpecialFilesAtOnce) {
    const std::string link = (m_dir / "link").string();
    fs::create_symlink(m_fifo, link);
    struct Case {
        const char* name;
        std::string path;
        const char* kind;
    };
    std::vector<Case> cases = {
        {"a FIFO", m_fifo, "is a FIFO, not a regular file"},
        {"a link to a FIFO", link, "is a FIFO, not a regular file"},
    };
    // Read only: refused before anything is read, where it would never end.
    if (fs::exists("/dev/zero")) {
        cases.push_back({"an endless device", "/dev/zero", "is a character device"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [ok, error] = ReadBounded(c.path);
        EXPECT_FALSE(ok);
        EXPECT_EQ(error.m_problem, EFileProblem::NotRegular);
        EXPECT_NE(error.m_message.find(c.kind), std::string::npos) << error.m_message;
    }
}

TEST_F(FilesPosixTest, ReplaceRefusesAFifoAndLeavesIt) {
    const std::string link = (m_dir / "link").string();
    fs::create_symlink(m_fifo, link);
    for (const std::string& path : {m_fifo, link}) {
        SCOPED_TRACE(path);
        const Bytes bytes{'x'};
        CFileError error;
        EXPECT_FALSE(ReplaceFile(path, bytes, error));
        EXPECT_EQ(error.m_problem, EFileProblem::NotRegular);
        EXPECT_TRUE(fs::is_fifo(m_fifo));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 2)
        << "a temporary file was left behind";
}

TEST_F(FilesPosixTest, ReplacementKeepsThePermissions) {
    const std::string path = (m_dir / "out.hex").string();
    std::ofstream(path) << "old";
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const Bytes bytes{'n', 'e', 'w'};
    CFileError error;
    ASSERT_TRUE(ReplaceFile(path, bytes, error)) << error.m_message;
    struct stat replaced {};
    ASSERT_EQ(::stat(path.c_str(), &replaced), 0);
    EXPECT_EQ(replaced.st_mode & 07777, 0640u);
}

} // namespace
} // namespace vantrel
