// Room for many descriptors: the table grows, and what was open stays open.

#include "platform/Handles.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace vantrel {
namespace {

// The size of this process's descriptor table, as Linux tells it; 0 elsewhere.
long TableSize() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("FDSize:", 0) == 0) {
            return std::stol(line.substr(7));
        }
    }
    return 0;
}

TEST(HandlesTest, TheTableGrowsAndNothingOpenIsClosedOrLeftOpen) {
    if (TableSize() == 0) {
        GTEST_SKIP() << "no /proc/self/status here to read the table's size from";
    }
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const long wanted = std::min<long>(4096, long(limit.rlim_cur));
    ASSERT_LT(TableSize(), wanted) << "the test needs a table smaller than it asks for";
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe(ends), 0);

    ReserveHandles(std::size_t(wanted));

    EXPECT_GE(TableSize(), wanted);
    EXPECT_EQ(fcntl(int(wanted - 1), F_GETFD), -1) << "the descriptor that grew it is closed";
    const char byte = 7;
    ASSERT_EQ(write(ends[1], &byte, 1), 1) << "an end open before is still open";
    char readBack = 0;
    EXPECT_EQ(read(ends[0], &readBack, 1), 1);
    EXPECT_EQ(readBack, byte);
    close(ends[0]);
    close(ends[1]);
}

} // namespace
} // namespace vantrel
