#include "cli/WebPage.h"

#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace vantrel {

bool OpenInBrowser(const std::string& url) {
    std::string argument = url;
    char program[] = "xdg-open";
    char* const argv[] = {program, argument.data(), nullptr};
    pid_t child = 0;
    if (::posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0) {
        return false;
    }
    // xdg-open hands the URL over and leaves; its status says whether a browser took it.
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string FindWebPage() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    const std::filesystem::path folder = program.parent_path();
    // Installed: bin/vantrel and share/vantrel/web. Built: build/dev/src/cli/vantrel and
    // build/wasm/page.
    for (const std::filesystem::path& candidate : {folder / ".." / "share" / "vantrel" / "web",
                                                   folder / ".." / ".." / ".." / "wasm" / "page"}) {
        if (std::filesystem::is_regular_file(candidate / "index.html", error)) {
            return std::filesystem::weakly_canonical(candidate, error).string();
        }
    }
    return {};
}

} // namespace vantrel
