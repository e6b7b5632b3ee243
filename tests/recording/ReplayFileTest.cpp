// A replay file is read as a firmware file is; POSIX only, for its FIFO and /dev/zero.

#include "sim/SessionRecording.h"
#include "support/ScratchDirectory.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vantrel {
namespace {

// A replay file is read as a firmware file is: a FIFO, a device or a huge file is refused
// at once, never waited for or read into memory.
TEST(SessionRecordingTest, OnlyARegularFileOfSaneSizeIsRead) {
    const std::filesystem::path dir = test::MakeScratchDirectory("vantrel-replay-", 8);
    const std::filesystem::path fifo = dir / "fifo.jsonl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path huge = dir / "huge.jsonl";
    std::ofstream(huge) << RecordingHeaderLine({"1", "f", 0, 0, 0}) << "\n";
    std::filesystem::resize_file(huge, kMaxRecordingBytes + 1);
    const std::filesystem::path sound = dir / "sound.jsonl";
    std::ofstream(sound) << RecordingHeaderLine({"1", "f", 0, 0, 0}) << "\n"
                         << "{\"t_ms\":1,\"event\":\"open\",\"device\":\"sim\"}\n";

    struct CCase {
        std::string m_path;
        const char* m_error; // empty: loads
    };
    const CCase cases[] = {
        {fifo.string(), "is a FIFO, not a regular file"},
        {"/dev/zero", "is a character device, not a regular file"},
        {huge.string(), "is too large to be a session recording"},
        {(dir / "missing.jsonl").string(), "No such file"},
        {sound.string(), ""},
    };
    for (const CCase& c : cases) {
        CSessionRecording recording;
        std::string error;
        const bool loaded = LoadSessionRecording(c.m_path, recording, error);
        EXPECT_EQ(loaded, *c.m_error == '\0') << c.m_path << ": " << error;
        if (!loaded) {
            EXPECT_EQ(error.rfind(c.m_path + ": ", 0), 0u) << error;
            EXPECT_NE(error.find(c.m_error), std::string::npos) << error;
        }
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace vantrel
