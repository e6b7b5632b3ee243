// The socket server in-process: a real socket in a fresh temporary folder, the server
// on a thread, and a raw client that speaks reports.

#include "SimHost.h"
#include "codec/Commands.h"
#include "sim/posix/SimulatorServer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vantrel {
namespace {

using test::Body;
using test::Bytes;

namespace fs = std::filesystem;

class simServer : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vantrel-sim-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_options.m_socketPath = (m_dir / "device.sock").string();
        ASSERT_TRUE(ParseSimulatorOptions("fast", m_options.m_simulator, m_error));
        m_options.m_note = [this](EServerNote, const std::string& line) {
            std::lock_guard lock(m_notesMutex);
            m_notes.push_back(line);
        };
    }
    void TearDown() override {
        Stop();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    void Start() {
        m_result = std::async(std::launch::async, [this] {
            return RunSimulatorServer(m_options, [this] { return m_stop.load(); });
        });
    }
    // The server's exit status; -1 when it did not end within 5 s.
    int Stop() {
        if (!m_result.valid()) {
            return -2;
        }
        m_stop = true;
        if (m_result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            return -1;
        }
        return m_result.get();
    }
    int WaitForEnd() {
        if (m_result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            return -1;
        }
        return m_result.get();
    }

    // Connects once the socket is there; -1 after 5 s.
    int Connect() {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                      m_options.m_socketPath.c_str());
        for (int attempt = 0; attempt < 500; ++attempt) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                const timeval limit{5, 0};
                setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
                return fd;
            }
            close(fd);
            usleep(10000);
        }
        return -1;
    }
    // Reads exactly `length` bytes; false on EOF, error or the 5 s time-out.
    static bool ReadAll(int fd, std::uint8_t* bytes, std::size_t length) {
        while (length > 0) {
            const ssize_t got = recv(fd, bytes, length, 0);
            if (got <= 0) {
                return false;
            }
            bytes += got;
            length -= std::size_t(got);
        }
        return true;
    }
    static void SendBody(int fd, const Bytes& body) {
        for (const CSimReport& report : test::ToReports(body, test::DefaultLinkTable())) {
            ASSERT_EQ(send(fd, report.data(), report.size(), MSG_NOSIGNAL), ssize_t(report.size()));
        }
    }
    static std::optional<Bytes> ReadReply(int fd) {
        test::CReplyDecoder decoder(test::DefaultLinkTable());
        CSimReport report{};
        for (int i = 0; i < 8 && ReadAll(fd, report.data(), report.size()); ++i) {
            if (decoder.Feed(report.data())) {
                return decoder.Take();
            }
        }
        return std::nullopt;
    }
    static Bytes Greeting(int fd) {
        Bytes greeting(4);
        if (!ReadAll(fd, greeting.data(), greeting.size())) {
            greeting.clear();
        }
        return greeting;
    }
    bool NoteSeen(const std::string& part) {
        std::lock_guard lock(m_notesMutex);
        return std::any_of(m_notes.begin(), m_notes.end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        });
    }

    fs::path m_dir;
    CSimulatorServerOptions m_options;
    std::string m_error;
    std::atomic<bool> m_stop{false};
    std::future<int> m_result;
    std::mutex m_notesMutex;
    std::vector<std::string> m_notes;
};

TEST_F(simServer, GreetsAndAnswersAQueryThenStopsAndRemovesItsSocket) {
    Start();
    const int fd = Connect();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Greeting(fd), (Bytes{0xD8, 0x04, 0x3C, 0x00}));
    SendBody(fd, Body(CMD_QUERY));
    EXPECT_EQ(ReadReply(fd), (Bytes{CMD_QUERY, kSimVersionMajor, kSimVersionMinor}));
    close(fd);

    EXPECT_EQ(Stop(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_options.m_socketPath)));
    EXPECT_TRUE(NoteSeen("host connected"));
}

TEST_F(simServer, RunClosesTheConnectionAndOnceWritesTheFlashAndEnds) {
    m_options.m_once = true;
    m_options.m_flashOut = (m_dir / "flash.bin").string();
    Start();
    const int fd = Connect();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(Greeting(fd).size(), 4u);
    SendBody(fd,
             Body(CMD_PROGRAM, {test::LinearBytes(0x1D00), test::DataBytes(0x20, {0xAB, 0xCD})}));
    EXPECT_EQ(ReadReply(fd), Bytes{CMD_PROGRAM});
    SendBody(fd, Body(CMD_RUN));
    std::uint8_t byte = 0;
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0) << "the device leaves by closing the connection";
    close(fd);

    EXPECT_EQ(WaitForEnd(), 0);
    std::ifstream file(m_options.m_flashOut, std::ios::binary);
    const Bytes flash((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(flash.size(), kSimFlashSize);
    EXPECT_EQ(flash[0x1F], 0xFF);
    EXPECT_EQ(flash[0x20], 0xAB);
    EXPECT_EQ(flash[0x21], 0xCD);
    EXPECT_TRUE(NoteSeen("left the bootloader"));
}

TEST_F(simServer, ComesBackAfterRunWithTheReturnOption) {
    ASSERT_TRUE(ParseSimulatorOptions("return_after=50", m_options.m_simulator, m_error));
    Start();
    int fd = Connect();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(Greeting(fd).size(), 4u);
    SendBody(fd, Body(CMD_RUN));
    std::uint8_t byte = 0;
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0);
    close(fd);

    // Turned away while gone, then greeted again.
    Bytes greeting;
    for (int attempt = 0; attempt < 200 && greeting.empty(); ++attempt) {
        fd = Connect();
        ASSERT_GE(fd, 0);
        greeting = Greeting(fd);
        if (greeting.empty()) {
            close(fd);
            usleep(10000);
        }
    }
    ASSERT_EQ(greeting.size(), 4u);
    SendBody(fd, Body(CMD_QUERY));
    EXPECT_EQ(ReadReply(fd), (Bytes{CMD_QUERY, kSimVersionMajor, kSimVersionMinor}));
    close(fd);
    EXPECT_EQ(Stop(), 0);
}

// A host that connects and never speaks holds the device only until the limit; the one
// after it is served.
TEST_F(simServer, AHostThatStaysSilentIsDroppedAndTheNextOneServed) {
    m_options.m_silentLimitMs = 300;
    Start();
    const int silent = Connect();
    ASSERT_GE(silent, 0);
    std::uint8_t greeting[4] = {};
    ASSERT_TRUE(ReadAll(silent, greeting, sizeof greeting));
    std::uint8_t byte = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(recv(silent, &byte, 1, 0), 0) << "the silent host must be dropped";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    close(silent);

    const int next = Connect();
    ASSERT_GE(next, 0);
    ASSERT_TRUE(ReadAll(next, greeting, sizeof greeting));
    SendBody(next, {CMD_QUERY});
    const std::optional<Bytes> reply = ReadReply(next);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[0], CMD_QUERY);
    close(next);
    EXPECT_EQ(Stop(), 0);
    std::lock_guard lock(m_notesMutex);
    EXPECT_NE(std::find_if(m_notes.begin(), m_notes.end(),
                           [](const std::string& note) {
                               return note.find("sent nothing for 300 ms") != std::string::npos;
                           }),
              m_notes.end());
}

TEST_F(simServer, RefusesToReplaceAFileThatIsNotASocket) {
    std::ofstream(m_options.m_socketPath) << "precious";
    Start();
    EXPECT_EQ(WaitForEnd(), 1);
    std::ifstream kept(m_options.m_socketPath);
    std::string content;
    kept >> content;
    EXPECT_EQ(content, "precious");
    EXPECT_TRUE(NoteSeen("not a socket"));
}

// A second server on the socket of a running one ends at once and takes nothing: the
// first keeps its socket file and its host, and still answers new hosts after.
TEST_F(simServer, RefusesASocketInUseAndTheFirstServerKeepsItsHosts) {
    Start();
    const int host = Connect();
    ASSERT_GE(host, 0);
    EXPECT_EQ(Greeting(host).size(), 4u);
    struct stat before {};
    ASSERT_EQ(lstat(m_options.m_socketPath.c_str(), &before), 0);

    CSimulatorServerOptions second = m_options;
    std::vector<std::string> secondNotes;
    second.m_note = [&](EServerNote, const std::string& line) { secondNotes.push_back(line); };
    EXPECT_EQ(RunSimulatorServer(second, [] { return true; }), 1);
    ASSERT_EQ(secondNotes.size(), 1u);
    EXPECT_NE(secondNotes[0].find(m_options.m_socketPath + " is in use"), std::string::npos)
        << secondNotes[0];

    struct stat after {};
    ASSERT_EQ(lstat(m_options.m_socketPath.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    SendBody(host, Body(CMD_QUERY));
    EXPECT_EQ(ReadReply(host), (Bytes{CMD_QUERY, kSimVersionMajor, kSimVersionMinor}));
    close(host);
    const int next = Connect();
    ASSERT_GE(next, 0);
    EXPECT_EQ(Greeting(next).size(), 4u);
    close(next);
    EXPECT_EQ(Stop(), 0);
}

TEST_F(simServer, ReplacesAStaleSocket) {
    const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", m_options.m_socketPath.c_str());
    ASSERT_EQ(bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(stale); // the file stays, with nobody listening

    Start();
    const int fd = Connect();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Greeting(fd).size(), 4u);
    close(fd);
    EXPECT_EQ(Stop(), 0);
}

} // namespace
} // namespace vantrel
