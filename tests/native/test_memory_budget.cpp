// The default memory limit: three quarters of the least of the physical
// memory, the cgroup's limit and the address-space limit; the reading of
// cgroup files; a limit set under ulimit -v in a child process.
#include <gtest/gtest.h>

#include <mosk/runtime/memory_budget.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string write_file(const std::string& text) {
    char name[] = "/tmp/kvel_memory_budget_XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
        const ssize_t written = write(fd, text.data(), text.size());
        EXPECT_EQ(static_cast<ssize_t>(text.size()), written);
        close(fd);
    }
    return name;
}

}  // namespace

TEST(MemoryBudget, DefaultIsThreeQuartersOfTheLeastKnownSize) {
    struct limit_case {
        const char* what;
        std::uint64_t physical, cgroup, address_space, expected;
    };
    const std::uint64_t gib = 1ULL << 30;
    const std::vector<limit_case> cases = {
        {"physical memory alone", 16 * gib, 0, 0, 12 * gib},
        {"a cgroup below it", 16 * gib, 4 * gib, 0, 3 * gib},
        {"an address-space limit below both", 16 * gib, 4 * gib, 2 * gib, 3 * gib / 2},
        {"a cgroup above physical memory", 16 * gib, 64 * gib, 0, 12 * gib},
        {"nothing known", 0, 0, 0, UINT64_MAX},
        {"only a cgroup known", 0, 8 * gib, 0, 6 * gib},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, mosk::default_memory_limit_of(c.physical, c.cgroup, c.address_space));
    }
}

TEST(MemoryBudget, CgroupFilesAreRead) {
    struct file_case {
        const char* text;
        std::uint64_t expected;
    };
    const std::vector<file_case> cases = {
        {"1073741824\n", 1073741824ULL},  // cgroup v2 memory.max, v1 memory.limit_in_bytes
        {"max\n", 0},                     // cgroup v2 without a limit
        {"9223372036854771712\n", 0},     // cgroup v1 without a limit
        {"", 0},
        {"garbage\n", 0},
    };
    for (const file_case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = write_file(c.text);
        EXPECT_EQ(c.expected, mosk::read_memory_limit_file(path.c_str()));
        std::remove(path.c_str());
    }
    EXPECT_EQ(0u, mosk::read_memory_limit_file("/nonexistent/memory.max"));
}

// Under ulimit -v of 3 GiB the default is at most three quarters of it.
// The limit is lowered in a child process, which reports by its exit code.
TEST(MemoryBudget, AddressSpaceLimitBindsTheDefault) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's runtime maps more than the address-space limit allows";
#endif
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit limit;
        getrlimit(RLIMIT_AS, &limit);
        const rlim_t wanted = static_cast<rlim_t>(3) << 30;
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) _exit(2);
        limit.rlim_cur = wanted;
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
        const bool ok = mosk::address_space_limit() == wanted && mosk::memory_limit() <= wanted / 4 * 3;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "the address-space limit cannot be lowered here";
    EXPECT_EQ(0, WEXITSTATUS(status));
}
