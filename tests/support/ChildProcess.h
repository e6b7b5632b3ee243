#pragma once
// A child process for end-to-end tests: started with posix_spawn, its output in files,
// every wait bounded, and never left behind.

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vantrel {

using Environment = std::map<std::string, std::string>;

// What a program under test may see: a home of its own in `home` (created), so that
// neither it nor the settings of whoever runs the tests leak in, the system's PATH, and
// the sanitizers' options the runner asked for.
Environment IsolatedEnvironment(const std::filesystem::path& home);

class CChildProcess {
public:
    using Clock = std::chrono::steady_clock;

    CChildProcess() = default;
    ~CChildProcess() { Kill(); }
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // Runs `program` with `args` and exactly `environment`; the standard input is
    // /dev/null, the standard output and error go to the two files. False, with
    // `error` saying why, when it could not be started.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const Environment& environment, const std::filesystem::path& outPath,
               const std::filesystem::path& errPath, std::string& error);

    // True once the child has ended, false when it still runs at the deadline.
    bool WaitUntil(Clock::time_point deadline);
    // SIGTERM, then SIGKILL if it has not ended after `grace`; reaps it either way.
    void Stop(std::chrono::milliseconds grace);
    // SIGKILL and reap. Nothing when no child runs.
    void Kill();
    // Sends `number` (SIGINT, SIGTERM, ...) without waiting; false when no child runs.
    bool Signal(int number);

    bool Running() const { return m_pid > 0; }
    // The exit status, 128 + the signal number for a child that a signal ended, or -1
    // while it runs or when none was started.
    int ExitCode() const { return m_exitCode; }

private:
    // Reaps the child if it has ended; true when it has.
    bool Poll();

    pid_t m_pid = -1;
    int m_exitCode = -1;
};

} // namespace vantrel
