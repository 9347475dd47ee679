// Memory estimates refused before an allocation.
#include "shell/MemoryBudget.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>

#include "shell/Error.h"

namespace {

TEST(MemoryBudget, EstimatesBeyondTheMemoryAndNonNumbersAreRefusedWithTheirFigures) {
    EXPECT_NO_THROW(CheckMemory("deposit", "grid=1", 1e3));
    // A NaN compares false with everything, so a bare "bytes > limit" test would let it pass. The
    // infinity and 1e30 exceed the memory of a real machine.
    for (double bytes : {1e30, std::nan(""), HUGE_VAL}) {
        try {
            CheckMemory("deposit", "grid=7 (a layer of 8 points)", bytes);
            ADD_FAILURE() << bytes << " was let through";
        } catch (const TervanError& e) {
            const std::string m = e.what();
            EXPECT_EQ(m.rfind("deposit: grid=7 (a layer of 8 points) needs about ", 0), 0u) << m;
            EXPECT_NE(m.find(" this process may take (the smaller of what its address-space limit leaves and the "
                             "available memory)"),
                      std::string::npos)
                << m;
            EXPECT_EQ(e.Code(), (std::vector<std::string>{"TERVAN", "MEMORY"}));
        }
    }
}

// In a child whose address space may grow by at most 256 MB more, the
// memory available is no more than that.
TEST(MemoryBudget, TheAddressSpaceLimitCounts) {
    // The limit is lowered in a child so that it does not bind the tests that run later in this
    // process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const double room = 256e6;
        const double before = MemoryAvailable();
        long pages = 0;
        FILE* statm = std::fopen("/proc/self/statm", "r");
        if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) _exit(2);
        std::fclose(statm);
        struct rlimit limit;
        getrlimit(RLIMIT_AS, &limit);
        // The first field of statm is the current address space in pages. Times the page size,
        // plus the room, it gives a limit that leaves 256e6 bytes to grow.
        limit.rlim_cur = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + room);
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        const double after = MemoryAvailable();
        // The exit status carries the verdict to the parent: 0 passes, 1 is a wrong figure, 2 an
        // unreadable statm, 3 a refused limit.
        _exit(after <= room && after > 0.0 && after <= before ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
