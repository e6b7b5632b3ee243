#include "support/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

namespace vantrel {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(5);

int ExitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

bool CChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                          const Environment& environment, const std::filesystem::path& outPath,
                          const std::filesystem::path& errPath, std::string& error) {
    Kill();
    m_exitCode = -1;

    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argStrings) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : environment) {
        envStrings.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& entry : envStrings) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        error = "cannot start " + program + ": " + std::strerror(spawned);
        return false;
    }
    m_pid = pid;
    return true;
}

bool CChildProcess::Poll() {
    if (m_pid <= 0) {
        return true;
    }
    int status = 0;
    const pid_t done = waitpid(m_pid, &status, WNOHANG);
    if (done == m_pid) {
        m_exitCode = ExitCodeOf(status);
        m_pid = -1;
        return true;
    }
    if (done < 0 && errno != EINTR) {
        // Not ours to wait for any more; nothing is left to reap.
        m_pid = -1;
        return true;
    }
    return false;
}

bool CChildProcess::WaitUntil(Clock::time_point deadline) {
    while (!Poll()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

void CChildProcess::Stop(std::chrono::milliseconds grace) {
    if (Poll()) {
        return;
    }
    kill(m_pid, SIGTERM);
    if (!WaitUntil(Clock::now() + grace)) {
        Kill();
    }
}

bool CChildProcess::Signal(int number) {
    return !Poll() && kill(m_pid, number) == 0;
}

void CChildProcess::Kill() {
    if (Poll()) {
        return;
    }
    kill(m_pid, SIGKILL);
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_exitCode = ExitCodeOf(status);
    m_pid = -1;
}

Environment IsolatedEnvironment(const std::filesystem::path& home) {
    std::filesystem::create_directories(home);
    Environment environment{{"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}};
    for (const char* variable : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        if (const char* value = std::getenv(variable)) {
            environment[variable] = value;
        }
    }
    return environment;
}

} // namespace vantrel
