#include "platform/Handles.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace vantrel {

void ReserveHandles(std::size_t count) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        count = std::min<std::size_t>(count, std::size_t(limit.rlim_cur));
    }
    if (count < 2) {
        return;
    }
    // A copy of any open descriptor at the lowest free one from the highest wanted on: the
    // table grows to hold it, and nothing open is touched (dup2 would close what was there).
    for (const int open : {STDERR_FILENO, STDOUT_FILENO, STDIN_FILENO}) {
        const int high = ::fcntl(open, F_DUPFD_CLOEXEC, int(count - 1));
        if (high >= 0) {
            ::close(high);
            return;
        }
    }
}

} // namespace vantrel
