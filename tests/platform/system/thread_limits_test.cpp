// The machine's cap on worker threads, from a fixture /proc: the allowed
// cores and the system's thread limits; a settings file asking for far more
// workers than that, lowered with one line that says so; and the allowed
// cores as the processors default counts are sized for.
#include "platform/system/thread_limits.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "config/object.h"
#include "platform/parallel/parallel_framework.h"
#include "support/console_capture.h"
#include "support/system_tree.h"

namespace kvp {
namespace {

// While it lives, worker counts are capped by what the fixture tree tells.
class MachineCapScope {
public:
    MachineCapScope() : previous_(set_worker_thread_cap_source(machine_worker_thread_cap)) {}
    ~MachineCapScope() { set_worker_thread_cap_source(previous_); }
    MachineCapScope(const MachineCapScope&) = delete;
    MachineCapScope& operator=(const MachineCapScope&) = delete;

private:
    WorkerThreadCapSource previous_;
};

std::string limits_text(const std::string& max_processes) {
    return "Limit                     Soft Limit           Hard Limit           Units     \n"
           "Max cpu time              unlimited            unlimited            seconds   \n"
           "Max processes             " +
           max_processes +
           "                processes \n"
           "Max open files            1024                 1048576              files     \n";
}

void write_machine(const test::FixtureTree& tree, const std::string& cores, const std::string& threads_max,
                   const std::string& pid_max, const std::string& max_processes) {
    tree.write("/proc/self/status", "Name:\tkalvenor\nCpus_allowed:\t3c\nCpus_allowed_list:\t" + cores +
                                        "\nMems_allowed_list:\t0\n");
    tree.write("/proc/sys/kernel/threads-max", threads_max + "\n");
    tree.write("/proc/sys/kernel/pid_max", pid_max + "\n");
    tree.write("/proc/self/limits", limits_text(max_processes));
}

TEST(ThreadLimits, ReadsTheAllowedCoresAndTheSmallestLimit) {
    test::FixtureTree tree("thread-limits");
    write_machine(tree, "2-5,8", "192665", "32768", "96332");
    ThreadLimits limits = read_thread_limits();
    EXPECT_EQ(limits.allowed_cores, 5u);
    EXPECT_EQ(limits.system_threads, 32768u);

    // "unlimited" is no limit; the others still count.
    write_machine(tree, "0", "500", "32768", "unlimited");
    limits = read_thread_limits();
    EXPECT_EQ(limits.allowed_cores, 1u);
    EXPECT_EQ(limits.system_threads, 500u);

    EXPECT_EQ(parse_max_processes(limits_text("96332")), 96332u);
    EXPECT_EQ(parse_max_processes(limits_text("unlimited")), 0u);
    EXPECT_EQ(parse_max_processes("Max open files 1024\n"), 0u);
}

// The allowed cores name the processors the program sizes its defaults for
// (the source the start-up step installs); a list that cannot be read, or
// names none, leaves the online processors.
TEST(ThreadLimits, TheAllowedCoresAreTheUsableProcessors) {
    test::FixtureTree tree("allowed-cores");
    struct Case {
        const char* list;
        std::set<uint64_t> cores;
    };
    const Case cases[] = {
        {"8-14", {8, 9, 10, 11, 12, 13, 14}},
        {"0,2,4-5", {0, 2, 4, 5}},
        {"3", {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        tree.allow_cores(c.list);
        const std::optional<std::set<uint64_t>> cores = read_allowed_cores();
        ASSERT_TRUE(cores.has_value());
        EXPECT_EQ(*cores, c.cores);
        EXPECT_EQ(allowed_processors(), c.cores.size());
        EXPECT_EQ(usable_processors(), c.cores.size());
        EXPECT_TRUE(core_allowed(cores, *c.cores.begin()));
        EXPECT_FALSE(core_allowed(cores, 1));
    }
    tree.write("/proc/self/status", "Name:\tkalvenor\nCpus_allowed_list:\t\n");
    EXPECT_FALSE(read_allowed_cores().has_value());
    EXPECT_EQ(usable_processors(), online_processors());
    test::FixtureTree empty("allowed-cores-missing");
    EXPECT_FALSE(read_allowed_cores().has_value());
    EXPECT_TRUE(core_allowed(std::nullopt, 1));
    EXPECT_EQ(usable_processors(), online_processors());
}

TEST(ThreadLimits, CapIsEightPerAllowedCoreOrHalfTheSystemLimit) {
    test::FixtureTree tree("thread-cap");
    struct Case {
        const char* cores;
        const char* pid_max;
        uint64_t threads;
        std::string reason;
    };
    const Case cases[] = {
        {"2-5", "32768", 32, "8 per allowed core"},
        {"0-255", "32768", 2048, "8 per allowed core"},
        {"0-7", "100", 50, "half the system's limit of 100 threads"},
        {"0-9999", "4194304", 65536, "8 per allowed core"},  // never above the settings' own cap
    };
    MachineCapScope scope;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cores);
        write_machine(tree, c.cores, "1000000", c.pid_max, "unlimited");
        const WorkerThreadCap cap = worker_thread_cap();
        EXPECT_EQ(cap.threads, c.threads);
        EXPECT_EQ(cap.reason, c.reason);
    }
    // Without the files: eight per online processor, and no system limit.
    test::FixtureTree empty("thread-cap-empty");
    const WorkerThreadCap fallback = machine_worker_thread_cap();
    EXPECT_EQ(fallback.threads, 8 * online_processors());
    EXPECT_EQ(fallback.reason, "8 per online processor");
}

// "WorkerThreads : 100000" on a machine of 4 allowed cores: 32 workers, and
// the console says so once; counts within the cap, and 0, stay as they are.
TEST(ThreadLimits, AFileAskingForTooManyWorkersIsCappedWithOneLine) {
    test::FixtureTree tree("thread-file");
    write_machine(tree, "2-5", "192665", "32768", "96332");
    MachineCapScope scope;
    struct Case {
        int64_t asked;
        uint64_t workers;
        std::string line;
    };
    const Case cases[] = {
        {100000, 32, "WorkerThreads: 100,000 asked, capped at 32 (8 per allowed core).\n"},
        {65536, 32, "WorkerThreads: 65,536 asked, capped at 32 (8 per allowed core).\n"},
        {33, 32, "WorkerThreads: 33 asked, capped at 32 (8 per allowed core).\n"},
        {32, 32, ""},
        {0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        auto object = Object::create();
        object->add_integer("WorkerThreads", c.asked);
        object->add_bool("Randomization", true);
        object->add_integer("MaxSequentialDispatch", 64);
        test::ConsoleCapture console("", false);
        std::unique_ptr<ParallelFramework> pool = create_framework("pushpool", *object);
        EXPECT_EQ(pool->WorkerThreads, c.workers);
        EXPECT_EQ(console.output(), c.line);
        // Saved again, the settings hold the count the pool runs with.
        EXPECT_EQ(pool->settings_object()->get_uint("WorkerThreads"), c.workers);
    }
}

}  // namespace
}  // namespace kvp
