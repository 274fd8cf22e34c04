/*
 * Checks what the program learns about its machine: memory figures and limits, clock source,
 * board, core masks and operating system. Tests plant kernel files in a FixtureTree and call the
 * readers, which find them through the redirected root. Figures that come from system calls are
 * replaced through PageFiguresScope, MemoryLimitsScope or set_uname_call, so the expected byte
 * counts are exact. The root and these replacements are shared state, so they are tied to a scope
 * or put back by hand before real values are compared.
 */
#include "platform/system/system_info.h"
#include "platform/system/uname_fixture.h"

#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "numa_fixture.h"
#include "child_process.h"
#include "console_capture.h"
#include "core/options.h"
#include "platform/system/system_files.h"

namespace kvp {
namespace {

constexpr const char* meminfo_path = "/proc/meminfo";
constexpr const char* clocksource_path = "/sys/devices/system/clocksource/clocksource0/current_clocksource";
constexpr const char* cpuinfo_path = "/proc/cpuinfo";
// Ends in a slash because the board tests append bare file names to it.
constexpr const char* dmi = "/sys/devices/virtual/dmi/id/";

TEST(SystemInfoFilesTest, ListAndLineReadersThroughTheRoot) {
    test::FixtureTree tree("sysinfo-files");
    using Ids = std::set<uint64_t>;
    const std::pair<const char*, Ids> lists[] = {
        {"0-3,8-11\n", {0, 1, 2, 3, 8, 9, 10, 11}},
        {"5", {5}},
        {"3-1", {3}},
        {"1,,2", {1}},
        {"", {}},
    };
    for (const auto& [text, expected] : lists) {
        tree.write("/sys/devices/system/node/online", text);
        EXPECT_EQ(read_id_list("/sys/devices/system/node/online"), expected) << text;
    }
    EXPECT_EQ(read_id_list("/sys/devices/system/node/absent"), Ids{});

    // The old content shows that a successful read replaces the string instead of appending to it.
    // The later read of an absent file must clear it too, so a caller never mistakes earlier text
    // for the file's.
    std::string text = "left over";
    tree.write("/proc/some", "first\nsecond\n");
    EXPECT_EQ(read_system_file_status("/proc/some", text), SystemFileStatus::ok);
    EXPECT_EQ(text, "first\nsecond\n");
    EXPECT_EQ(read_system_first_line("/proc/some"), std::optional<std::string>("first"));
    EXPECT_EQ(read_system_file_status("/proc/absent", text), SystemFileStatus::missing);
    EXPECT_EQ(text, "");
    EXPECT_FALSE(read_system_first_line("/proc/absent").has_value());
    // A folder in place of a file gives the unreadable status, which is distinct from missing. The
    // first-line reader folds both into an empty optional.
    tree.make_folder("/proc/folder");
    EXPECT_EQ(read_system_file_status("/proc/folder", text), SystemFileStatus::unreadable);
    EXPECT_FALSE(read_system_first_line("/proc/folder").has_value());
    // An empty file has no first line at all, while a lone newline has one that is empty. The
    // board reader depends on this difference when it decides whether to overwrite a field.
    tree.write("/proc/empty", "");
    EXPECT_FALSE(read_system_first_line("/proc/empty").has_value());
    tree.write("/proc/blank", "\n");
    EXPECT_EQ(read_system_first_line("/proc/blank"), std::optional<std::string>(""));
}

// 1000 physical pages of 4096 bytes, 500 of them available.
PageFigures small_machine() {
    return {1000, 500, 4096};
}
// Zero stands for a figure that could not be found, not for a machine without memory. The checks
// below skip a zero figure instead of comparing a request with it.
PageFigures unknown_machine() {
    return {0, 0, 0};
}

TEST(SystemInfoTest, MeminfoReadsMemAvailable) {
    test::FixtureTree tree("sysinfo-meminfo");
    test::PageFiguresScope pages(&small_machine);
    // The available pages times the page size, 500 * 4096 = 2048000 bytes. It differs from every
    // figure in the table, so a case that expects it proves that the file's value was not used.
    const uint64_t fallback = 500 * 4096;
    struct Case {
        const char* text;
        uint64_t expected;
    };
    // The file's figure is in kB and the result in bytes, so 16 becomes 16384. A zero or a missing
    // number counts as no answer and leads to the fallback. The two oversized numbers differ but
    // give the same result, so a value too large to represent ends at a fixed ceiling instead of
    // wrapping round.
    const Case cases[] = {
        {"MemTotal:       32768 kB\nMemFree:  100 kB\nMemAvailable:   16 kB\n", 16 * 1024},
        {"MemAvailable:16 kB\n", 16 * 1024},
        {"MemAvailable:       0 kB\n", fallback},
        {"MemAvailable:\t16 kB\n", fallback},           // only blanks are skipped
        {"MemAvailable:   kB\n", fallback},
        {"MemTotal:       32768 kB\nMemFree:  100 kB\n", fallback},
        {"", fallback},
        {"XMemAvailable: 5 kB\nMemAvailable: 7 kB\n", 5 * 1024},  // anywhere in the line, first line wins
        {"MemAvailable: 0 kB\nMemAvailable: 7 kB\n", fallback},    // only the first line counts
        {"MemAvailable: 8 kB", 8 * 1024},
        {"MemAvailable: 999999999999999999 kB\n", 0x6ffffffffffffff9},
        {"MemAvailable: 99999999999999999999999999 kB\n", 0x6ffffffffffffff9},
    };
    for (const Case& c : cases) {
        tree.write(meminfo_path, c.text);
        EXPECT_EQ(read_meminfo(), c.expected) << c.text;
    }
}

TEST(SystemInfoTest, MeminfoFallsBackToPageCounts) {
    test::FixtureTree tree("sysinfo-meminfo-missing");
    {
        test::PageFiguresScope pages(&small_machine);
        EXPECT_EQ(read_meminfo(), 500u * 4096);
    }
    {
        test::PageFiguresScope pages(&unknown_machine);
        // With neither the file nor the page counts to go by, the result is 0, which callers take
        // as unknown.
        EXPECT_EQ(read_meminfo(), 0u);
    }
    // The real figures: this machine has memory.
    EXPECT_GT(page_figures().page_size, 0u);
    EXPECT_GT(page_figures().physical_pages, 0u);
}

TEST(SystemInfoTest, CheckPhysicalMemory) {
    test::FixtureTree tree("sysinfo-check");
    test::PageFiguresScope pages(&small_machine);
    // Physical memory is 4096000 bytes and the available memory set below is 2048000, so the two
    // thresholds lie far enough apart to tell which test produced a message.
    const uint64_t physical = 1000 * 4096;
    tree.write(meminfo_path, "MemAvailable: 2000 kB\n");
    const uint64_t available = 2000 * 1024;
    const std::string physical_text = "There is insufficient physical memory.";
    const std::string available_text = "There is insufficient available physical memory.";

    EXPECT_EQ(check_physical_memory(0), nullptr);
    // Both bounds are inclusive: a request of exactly the available bytes passes, and one byte
    // more is refused.
    EXPECT_EQ(check_physical_memory(available), nullptr);
    EXPECT_EQ(check_physical_memory(available + 1), available_text);
    EXPECT_EQ(check_physical_memory(physical), available_text);
    // This request breaks both bounds, yet the physical message is the one returned, so that test
    // has to run before the one for available memory.
    EXPECT_EQ(check_physical_memory(physical + 1), physical_text);

    // Available larger than physical: only the physical test can fail.
    tree.write(meminfo_path, "MemAvailable: 8000 kB\n");
    // 8000 kB is 8192000 bytes, twice the physical memory, so a request for all 4096000 physical
    // bytes now passes both tests.
    EXPECT_EQ(check_physical_memory(physical), nullptr);
    EXPECT_EQ(check_physical_memory(physical + 1), physical_text);
}

TEST(SystemInfoTest, CheckPhysicalMemoryWithUnknownFiguresNeverComplains) {
    test::FixtureTree tree("sysinfo-check-unknown");
    test::PageFiguresScope pages(&unknown_machine);
    // The tree holds no meminfo yet, so the available figure falls back to the page counts and is
    // 0 as well. With both unknown, even the largest request passes.
    EXPECT_EQ(check_physical_memory(UINT64_MAX), nullptr);
    // Only the available figure known.
    tree.write(meminfo_path, "MemAvailable: 1 kB\n");
    EXPECT_EQ(check_physical_memory(1024), nullptr);
    EXPECT_EQ(check_physical_memory(1025), std::string("There is insufficient available physical memory."));
}

// The first member is the address-space limit and the second the data limit, both in bytes. Zero
// means that no limit is set, as in the page figures.
MemoryLimits no_limits() { return {}; }
MemoryLimits address_space_limit() { return {3000 * 1024, 0}; }
MemoryLimits data_limit() { return {0, 2000 * 1024}; }
// The address-space limit is 3686400 bytes and the data limit 12288000. Only the first lies below
// the 4096000 physical bytes, so it decides the usable memory.
MemoryLimits both_limits() { return {900 * 4096, 3000 * 4096}; }

// The usable memory is the smallest ceiling the process has: the machine's
// pages, its soft address-space and data limits, and the memory.max of its
// cgroup or an ancestor; each unknown one is skipped.
TEST(SystemInfoUsableMemoryTest, TheSmallestOfThePagesTheLimitsAndTheCgroup) {
    const uint64_t physical = 1000 * 4096;
    struct Case {
        const char* what;
        MemoryLimitsCall limits;
        PageFiguresSource pages;
        const char* cgroup;    // /proc/self/cgroup; null: none
        const char* leaf_max;  // memory.max of /sys/fs/cgroup/a/b; null: none
        const char* mid_max;   // memory.max of /sys/fs/cgroup/a
        uint64_t usable;
    };
    // In "an ancestor's" the line for another hierarchy is passed over, "max" in the leaf sets no
    // limit, and the walk up to /sys/fs/cgroup/a finds 2097152. In "a limit below the cgroup" the
    // data limit of 2048000 beats the group's 3145728. A result of 0 means that no ceiling is
    // known.
    const Case cases[] = {
        {"pages only", &no_limits, &small_machine, nullptr, nullptr, nullptr, physical},
        {"address space", &address_space_limit, &small_machine, nullptr, nullptr, nullptr, 3000 * 1024},
        {"data", &data_limit, &small_machine, nullptr, nullptr, nullptr, 2000 * 1024},
        {"the smaller limit", &both_limits, &small_machine, nullptr, nullptr, nullptr, 900 * 4096},
        {"a limit above the pages", &data_limit, &unknown_machine, nullptr, nullptr, nullptr, 2000 * 1024},
        {"nothing known", &no_limits, &unknown_machine, nullptr, nullptr, nullptr, 0},
        {"the cgroup's own", &no_limits, &small_machine, "0::/a/b\n", "1048576\n", "max\n", 1048576},
        {"an ancestor's", &no_limits, &small_machine, "1:name=x:/\n0::/a/b\n", "max\n", "2097152\n", 2097152},
        {"the smaller of both", &no_limits, &small_machine, "0::/a/b\n", "3145728\n", "2097152\n", 2097152},
        {"no limit set", &no_limits, &small_machine, "0::/a/b\n", "max\n", "max\n", physical},
        {"above the pages", &no_limits, &small_machine, "0::/a/b\n", "99999999999\n", nullptr, physical},
        {"a limit below the cgroup", &data_limit, &small_machine, "0::/a/b\n", "3145728\n", nullptr, 2000 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new tree for each case keeps a memory.max written for one case from limiting the next,
        // since null entries write nothing and rely on the file being absent.
        test::FixtureTree fresh("sysinfo-usable");
        if (c.cgroup != nullptr) fresh.write("/proc/self/cgroup", c.cgroup);
        if (c.leaf_max != nullptr) fresh.write("/sys/fs/cgroup/a/b/memory.max", c.leaf_max);
        if (c.mid_max != nullptr) fresh.write("/sys/fs/cgroup/a/memory.max", c.mid_max);
        test::PageFiguresScope pages(c.pages);
        test::MemoryLimitsScope limits(c.limits);
        EXPECT_EQ(usable_memory_bytes(), c.usable);
    }
}

// cgroup v1 keeps the memory controller's limit in its own hierarchy; the
// kernel writes no limit as a huge page-rounded figure. With both
// hierarchies the smaller limit holds.
TEST(SystemInfoUsableMemoryTest, TheCgroupLimitOfEitherHierarchy) {
    constexpr const char* v1_leaf = "/sys/fs/cgroup/memory/a/b/memory.limit_in_bytes";
    constexpr const char* v1_mid = "/sys/fs/cgroup/memory/a/memory.limit_in_bytes";
    constexpr const char* v1_root = "/sys/fs/cgroup/memory/memory.limit_in_bytes";
    // This is 2^63 - 4096, the largest signed 64-bit value rounded down to a 4096-byte page. It
    // has to be read as no limit, so a group whose files all hold it reports 0.
    constexpr const char* unlimited = "9223372036854771712\n";
    struct File {
        const char* path;
        const char* text;
    };
    struct Case {
        const char* what;
        const char* cgroup;
        std::vector<File> files;
        uint64_t limit;
    };
    // Controller names are split at commas and compared whole, so "cpu,memory" matches but
    // "memoryx" does not. The v1 walk includes the hierarchy's root, as the namespace case shows.
    // The path "/a/../.." yields 0 although the root file holds a limit: a group path with parent
    // steps is not followed. The order of the lines in /proc/self/cgroup makes no difference.
    const Case cases[] = {
        {"v1's own", "4:memory:/a/b\n", {{v1_leaf, "1048576\n"}, {v1_mid, unlimited}}, 1048576},
        {"v1's ancestor", "4:memory:/a/b\n", {{v1_leaf, unlimited}, {v1_mid, "2097152\n"}}, 2097152},
        {"v1 unlimited", "4:memory:/a/b\n", {{v1_leaf, unlimited}, {v1_root, unlimited}}, 0},
        {"v1 at a namespace's root", "4:memory:/\n", {{v1_root, "3145728\n"}}, 3145728},
        {"controllers mounted together", "5:cpu,memory:/a/b\n", {{v1_leaf, "1048576\n"}}, 1048576},
        {"another controller's group", "3:cpuset:/a/b\n", {{v1_leaf, "1048576\n"}}, 0},
        {"a name like memory's", "3:memoryx:/a/b\n", {{v1_leaf, "1048576\n"}}, 0},
        {"v2 below v1", "4:memory:/a/b\n0::/a/b\n",
         {{v1_leaf, "3145728\n"}, {"/sys/fs/cgroup/a/b/memory.max", "1048576\n"}}, 1048576},
        {"v1 below v2", "0::/a/b\n4:memory:/a/b\n",
         {{v1_leaf, "1048576\n"}, {"/sys/fs/cgroup/a/b/memory.max", "3145728\n"}}, 1048576},
        {"a path that climbs out", "4:memory:/a/../..\n", {{v1_root, "1048576\n"}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::FixtureTree tree("sysinfo-cgroup-v1");
        tree.write("/proc/self/cgroup", c.cgroup);
        for (const File& file : c.files) tree.write(file.path, file.text);
        EXPECT_EQ(cgroup_memory_limit(), c.limit);
    }
}

// 3072000 bytes, which is less than the physical memory, so that the limit under test is reached
// before the machine's own bound.
MemoryLimits stack_sized_limits() { return {3000 * 1024, 0}; }
MemoryLimits stack_sized_data_limit() { return {0, 3000 * 1024}; }

// A run is refused only past what it cannot get: the address-space and data
// limits with the stacks its threads map, the cgroup's limit, and the
// physical memory with the swap space. Between the physical memory and that
// it is the warning's.
TEST(SystemInfoUsableMemoryTest, AShortfallIsOnlyWhatTheProcessCannotGet) {
    const uint64_t physical = 1000 * 4096;
    const uint64_t swap = 4000 * 1024;
    const uint64_t limit = 3000 * 1024;
    struct Case {
        const char* what;
        MemoryLimitsCall limits;
        PageFiguresSource pages;
        const char* meminfo;
        const char* cgroup_max;  // memory.max of the group "/a"; null: none
        uint64_t bytes;
        // Bytes the process maps besides the request, such as thread stacks. They count towards
        // the address-space and data limits but not towards the cgroup's.
        uint64_t reserved;
        // Empty when the request can be met. Otherwise it names the bound that was passed, the
        // bytes needed, with the reserved ones where that bound counts them, and the bound's size.
        std::optional<MemoryShortfall> shortfall;
    };
    const char* with_swap = "MemAvailable: 100 kB\nSwapTotal:  4000 kB\n";
    const char* no_swap = "MemAvailable: 100 kB\nSwapTotal:  0 kB\n";
    using B = MemoryBound;
    // "The stacks pass it" needs 2048000 + 1024001 = 3072001 bytes against a limit of 3072000, and
    // the shortfall reports that sum. In "the address space first" the 12288000 bytes also exceed
    // the physical memory with swap, 8192000, but the address-space limit is the one reported. A
    // missing SwapTotal line counts as no swap.
    const Case cases[] = {
        {"within the physical memory", &no_limits, &small_machine, no_swap, nullptr, physical, 0, std::nullopt},
        {"above it without swap", &no_limits, &small_machine, no_swap, nullptr, physical + 1, 0,
         MemoryShortfall{B::physical_and_swap, physical + 1, physical}},
        {"above it within the swap", &no_limits, &small_machine, with_swap, nullptr, physical + swap, 0,
         std::nullopt},
        {"above both", &no_limits, &small_machine, with_swap, nullptr, physical + swap + 1, 0,
         MemoryShortfall{B::physical_and_swap, physical + swap + 1, physical + swap}},
        {"no meminfo line", &no_limits, &small_machine, "MemAvailable: 100 kB\n", nullptr, physical + 1, 0,
         MemoryShortfall{B::physical_and_swap, physical + 1, physical}},
        {"the stacks fill the address space", &stack_sized_limits, &small_machine, no_swap, nullptr, 2000 * 1024,
         1000 * 1024, std::nullopt},
        {"the stacks pass it", &stack_sized_limits, &small_machine, with_swap, nullptr, 2000 * 1024,
         1000 * 1024 + 1, MemoryShortfall{B::address_space, limit + 1, limit}},
        {"the stacks pass the data limit", &stack_sized_data_limit, &small_machine, with_swap, nullptr,
         2000 * 1024, 1000 * 1024 + 1, MemoryShortfall{B::data, limit + 1, limit}},
        {"the address space first", &both_limits, &small_machine, with_swap, nullptr, 3000 * 4096, 0,
         MemoryShortfall{B::address_space, 3000 * 4096, 900 * 4096}},
        {"the cgroup counts no stacks", &no_limits, &small_machine, with_swap, "2097152\n", 2097152, physical,
         std::nullopt},
        {"above the cgroup", &no_limits, &small_machine, with_swap, "2097152\n", 2097153, 0,
         MemoryShortfall{B::cgroup, 2097153, 2097152}},
        {"nothing known", &no_limits, &unknown_machine, "", nullptr, UINT64_MAX, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::FixtureTree tree("sysinfo-shortfall");
        tree.write(meminfo_path, c.meminfo);
        if (c.cgroup_max != nullptr) {
            tree.write("/proc/self/cgroup", "0::/a\n");
            tree.write("/sys/fs/cgroup/a/memory.max", c.cgroup_max);
        }
        test::PageFiguresScope pages(c.pages);
        test::MemoryLimitsScope limits(c.limits);
        const std::optional<MemoryShortfall> found = memory_shortfall(c.bytes, c.reserved);
        // This has to stop the test on a mismatch, because the lines below dereference both
        // optionals.
        ASSERT_EQ(found.has_value(), c.shortfall.has_value());
        if (!found) continue;
        EXPECT_EQ(found->bound, c.shortfall->bound);
        EXPECT_EQ(found->needed, c.shortfall->needed);
        EXPECT_EQ(found->limit, c.shortfall->limit);
    }
    // Above the physical memory within the swap: warned about, not refused.
    test::FixtureTree tree("sysinfo-shortfall-warning");
    tree.write(meminfo_path, with_swap);
    test::PageFiguresScope pages(&small_machine);
    // 4000 kB of swap is 4096000 bytes, so physical + 1 is well within the combined 8192000 and
    // only the softer check speaks up.
    EXPECT_EQ(swap_space_bytes(), swap);
    EXPECT_EQ(check_physical_memory(physical + 1), std::string("There is insufficient physical memory."));
}

// A limit lowers what a request is checked against as well.
TEST(SystemInfoUsableMemoryTest, ARequestAboveALimitIsBeyondThePhysicalMemory) {
    test::FixtureTree tree("sysinfo-usable-check");
    // 8192000 available bytes keep the test for available memory out of play. The limit of 3072000
    // then stands in for the 4096000 physical bytes, and the message is still the one for physical
    // memory.
    tree.write(meminfo_path, "MemAvailable: 8000 kB\n");
    test::PageFiguresScope pages(&small_machine);
    test::MemoryLimitsScope limits(&address_space_limit);
    EXPECT_EQ(check_physical_memory(3000 * 1024), nullptr);
    EXPECT_EQ(check_physical_memory(3000 * 1024 + 1), std::string("There is insufficient physical memory."));
}

// The real getrlimit: a soft limit the process lowers is read as it is.
TEST(SystemInfoUsableMemoryTest, TheRealLimitsAreTheSoftOnes) {
    // The limit is changed in a child process so that the lowered value ends with it and cannot
    // affect later tests. Exit code 2 means that the limit could not be set, and 1 that
    // memory_limits() read something else.
    const test::ChildResult child = test::run_in_child([] {
        rlimit limit{};
        getrlimit(RLIMIT_DATA, &limit);
        // Only the soft limit changes. The hard one keeps the value getrlimit returned, so a
        // reader that reported the hard limit would fail here unless the two were equal. 1 TiB
        // also leaves the child ample room to finish.
        limit.rlim_cur = 1ull << 40;
        if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(2);
        // _exit ends the child at once, without running exit handlers or flushing stdio buffers.
        _exit(memory_limits().data == (1ull << 40) ? 0 : 1);
    });
    EXPECT_EQ(child.exit_code, 0) << child.output;
}

TEST(SystemInfoTest, ClockSourceNames) {
    test::FixtureTree tree("sysinfo-clock");
    EXPECT_EQ(read_clocksource(), "");  // missing
    struct Case {
        const char* text;
        const char* expected;
    };
    // Three kernel names are translated and other text passes through as it is. Only the first
    // line counts and the match is exact: "tsc " with a trailing blank is neither trimmed nor
    // translated.
    const Case cases[] = {
        {"tsc\n", "TSC"},         {"hpet\n", "HPET"},     {"acpi_pm\n", "ACPI"},
        {"kvm-clock\n", "kvm-clock"}, {"tsc", "TSC"},     {"tsc\nhpet\n", "TSC"},
        {"TSC\n", "TSC"},         {" tsc\n", " tsc"},     {"tsc \n", "tsc "},
        {"", ""},                 {"\n", ""},
    };
    for (const Case& c : cases) {
        tree.write(clocksource_path, c.text);
        EXPECT_EQ(read_clocksource(), c.expected) << "\"" << c.text << "\"";
    }
}

// The opt-in flag is global, so it is saved before each test and restored after it, even when an
// assertion ends the test early.
class SystemInfoBoardTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = pii_opt_in; }
    void TearDown() override { pii_opt_in = saved_; }

private:
    bool saved_ = false;
};

TEST_F(SystemInfoBoardTest, SerialIsSuppressedWithoutOptIn) {
    test::FixtureTree tree("sysinfo-board");
    tree.write(std::string(dmi) + "board_vendor", "Sample Boards Inc.\n");
    tree.write(std::string(dmi) + "board_name", "SB-9000\nsecond line\n");
    tree.write(std::string(dmi) + "board_version", "Rev 1.02");
    tree.write(std::string(dmi) + "board_serial", "SN123456789\n");

    // The serial file is readable here, so the suppressed text can come only from the flag. The
    // other fields do not depend on it.
    pii_opt_in = false;
    BoardInfo info;
    read_board_info(info);
    EXPECT_EQ(info.vendor, "Sample Boards Inc.");
    EXPECT_EQ(info.name, "SB-9000");
    EXPECT_EQ(info.version, "Rev 1.02");
    EXPECT_EQ(info.serial, "Suppressed - Personally identifiable information is opt-in only.");

    pii_opt_in = true;
    BoardInfo shown;
    read_board_info(shown);
    EXPECT_EQ(shown.vendor, "Sample Boards Inc.");
    EXPECT_EQ(shown.serial, "SN123456789");
}

TEST_F(SystemInfoBoardTest, UnreadableFilesLeaveTextsOrExplainTheSerial) {
    test::FixtureTree tree("sysinfo-board-missing");
    tree.write(std::string(dmi) + "board_name", "");        // empty: no first line
    tree.write(std::string(dmi) + "board_version", "\n");   // an empty first line
    tree.make_folder(std::string(dmi) + "board_serial");    // opens, cannot be read

    pii_opt_in = true;
    // The old values make it visible which fields are left alone. Vendor has no file and name has
    // no first line, so both stay. Version has an empty first line and is overwritten with it. The
    // serial never keeps its old value: a failed read puts an explanation there.
    BoardInfo info{"old vendor", "old name", "old version", "old serial"};
    read_board_info(info);
    EXPECT_EQ(info.vendor, "old vendor");
    EXPECT_EQ(info.name, "old name");
    EXPECT_EQ(info.version, "");
    EXPECT_EQ(info.serial, "Unable to read serial number. Please run with elevation.");

    // The serial is still unreadable, but without the opt-in the suppressed text takes precedence
    // over the read error.
    pii_opt_in = false;
    read_board_info(info);
    EXPECT_EQ(info.serial, "Suppressed - Personally identifiable information is opt-in only.");
}

// ---- /proc/cpuinfo ----

std::string cpuinfo_block(int processor) {
    // The core id is 0 in every block, so distinct cores in the result can come only from the
    // processor lines.
    return "processor\t: " + std::to_string(processor) +
           "\nvendor_id\t: GenuineIntel\nmodel name\t: Sample Processor\ncore id\t\t: 0\n\n";
}

// Looks at every bit the mask can hold, so a stray extra core is caught as well as a missing one.
// The core must lie within the mask's size, because a bit outside it is never looked at.
bool mask_holds_only(const CoreSet& mask, uint64_t core) {
    for (uint64_t c = 0; c < mask.bytes() * 8; c++) {
        if (mask.test(c) != (c == core)) return false;
    }
    return true;
}

TEST(SystemInfoCpuinfoTest, OneHandlePerProcessor) {
    test::FixtureTree tree("sysinfo-cpuinfo");
    std::string text;
    // 128 processors take the masks past one 64-bit word, and their unbroken run is printed as the
    // single range 0-127.
    for (int p = 0; p < 128; p++) text += cpuinfo_block(p);
    tree.write(cpuinfo_path, text);

    test::ConsoleCapture console("", false);
    CoreHandleMappings mappings;
    parse_proc_cpuinfo(mappings);
    EXPECT_EQ(console.output(), "Parsing Core -> Handle Mappings...\n    Cores:  0-127 \n");

    ASSERT_EQ(mappings.core_to_handle.size(), 128u);
    ASSERT_EQ(mappings.handle_to_core.size(), 128u);
    for (const auto& [core, handle] : mappings.core_to_handle) {
        EXPECT_EQ(handle.core, core);
        // A mask is only as long as its core needs, in whole 64-bit words: core 63 gets 8 bytes
        // and core 64 gets (64 / 64 + 1) * 8 = 16.
        EXPECT_EQ(handle.mask.bytes(), (core / 64 + 1) * 8) << core;
        EXPECT_TRUE(mask_holds_only(handle.mask, core)) << core;
        // Looking the core up again by its mask shows that the two maps are inverses of each
        // other.
        auto back = mappings.handle_to_core.find(handle.mask);
        ASSERT_NE(back, mappings.handle_to_core.end());
        EXPECT_EQ(back->second, core);
    }
    EXPECT_TRUE(mask_holds_only(mappings.core_to_handle.at(64).mask, 64));
    EXPECT_TRUE(mask_holds_only(mappings.core_to_handle.at(127).mask, 127));
}

TEST(SystemInfoCpuinfoTest, OnlyProcessorLinesWithColonBlankCount) {
    test::FixtureTree tree("sysinfo-cpuinfo-lines");
    tree.write(cpuinfo_path,
               "processor\t: 7\n"
               "model name\t: processor 3\n"     // another word
               " processor : 4\n"                // does not begin with it
               "processor\t:5\n"                 // no ": "
               "processor\n"
               "processor : 2\n"
               "processor : 2\n"                 // repeated: the first entry stays
               "processor : 12abc\n"             // leading number only
               "processor : -1\n"                // no processor has a negative number
               "processor : x\n"                 // no number reads as 0
               "processors : 9");                // begins with the word, last line unterminated
    test::ConsoleCapture console("", false);
    CoreHandleMappings mappings;
    // An entry from before the call. It must be gone afterwards, since parsing replaces the
    // mappings rather than adding to them.
    mappings.core_to_handle.emplace(100, CoreHandle{CoreSet(101), 100});
    parse_proc_cpuinfo(mappings);
    // The cores come out sorted, whatever their order in the file. The 0 comes from "processor :
    // x" and the 12 from "12abc", while none of the five has a neighbour to form a range with.
    EXPECT_EQ(console.output(), "Parsing Core -> Handle Mappings...\n    Cores:  0 2 7 9 12 \n");
    std::set<uint64_t> cores;
    for (const auto& entry : mappings.core_to_handle) cores.insert(entry.first);
    EXPECT_EQ(cores, (std::set<uint64_t>{0, 2, 7, 9, 12}));
    EXPECT_EQ(mappings.handle_to_core.size(), 5u);
}

TEST(SystemInfoCpuinfoTest, MissingFileGivesNoCoresAndNoWarning) {
    test::FixtureTree tree("sysinfo-cpuinfo-missing");
    test::ConsoleCapture console("", false);
    CoreHandleMappings mappings;
    parse_proc_cpuinfo(mappings);
    // A missing file is treated as an empty list, so there is neither a warning nor a pause that
    // would wait for input.
    EXPECT_EQ(console.output(), "Parsing Core -> Handle Mappings...\n    Cores:  (none)\n");
    EXPECT_TRUE(mappings.core_to_handle.empty());
    EXPECT_TRUE(mappings.handle_to_core.empty());
}

TEST(SystemInfoCpuinfoTest, UnreadableFileWarnsAndPauses) {
    test::FixtureTree tree("sysinfo-cpuinfo-unreadable");
    // A folder at this path exists but cannot be read as a file, which leads to the warning that a
    // missing file does not cause.
    tree.make_folder(cpuinfo_path);
    // The newline is the input that answers the ENTER prompt. It is not echoed into the captured
    // output, which is why the Cores line follows the prompt directly.
    test::ConsoleCapture console("\n", false);
    CoreHandleMappings mappings;
    parse_proc_cpuinfo(mappings);
    EXPECT_EQ(console.output(),
              "Parsing Core -> Handle Mappings...\n"
              "\nUnable to read or parse \"/proc/cpuinfo\".\n"
              "Thread affinities may not function correctly.\n"
              "\n"
              "Press ENTER to continue . . ."
              "    Cores:  (none)\n");
}

TEST(SystemInfoCpuinfoTest, CoreMaskOrder) {
    // Builds a mask with room for the given number of cores and just one of them set.
    auto single = [](uint64_t core, uint64_t cores) {
        CoreSet mask(cores);
        mask.toggle(core);
        return mask;
    };
    CoreSet both(128);
    both.toggle(0);
    both.toggle(64);

    // Equal sizes: bytes compare unsigned, lowest address first.
    EXPECT_TRUE(core_mask_less(single(8, 64), single(0, 64)));
    // Core 8 is the lowest bit of the second byte, so its first byte is 0x00 against 0x01 for core
    // 0. The higher core therefore sorts first, unlike in a numeric comparison.
    EXPECT_FALSE(core_mask_less(single(0, 64), single(8, 64)));
    EXPECT_TRUE(core_mask_less(single(0, 64), single(7, 64)));  // 0x01 < 0x80
    EXPECT_FALSE(core_mask_less(single(3, 64), single(3, 64)));
    // Different sizes: the shared bytes decide first ...
    EXPECT_TRUE(core_mask_less(single(64, 128), single(0, 64)));
    // The first eight bytes of the longer mask are all zero because its only core is 64. It is
    // therefore less than the shorter mask for core 0, whose first byte is 0x01.
    EXPECT_FALSE(core_mask_less(single(0, 64), single(64, 128)));
    // ... then the number of cores.
    EXPECT_TRUE(core_mask_less(single(0, 64), both));
    // The shared eight bytes are equal here, so the count decides: one core against two.
    EXPECT_FALSE(core_mask_less(both, single(0, 64)));
    // Length alone does not order masks. The same single core in 64 and in 128 bits is less in
    // neither direction, so an ordered container would treat the two as one key.
    EXPECT_FALSE(core_mask_less(single(0, 64), single(0, 128)));
    EXPECT_FALSE(core_mask_less(single(0, 128), single(0, 64)));
}

using test::failing_uname;
using test::fixed_uname;

TEST(SystemInfoTest, OperatingSystemIsNameReleaseAndVersion) {
    // The call is global, so the previous one is kept and put back below. The checks in between
    // are EXPECTs, which carry on after a failure, so the restore is still reached.
    UnameCall previous = set_uname_call(fixed_uname);
    EXPECT_EQ(describe_operating_system(), "Linux 6.1.0-18-amd64 #1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)");
    set_uname_call(failing_uname);
    EXPECT_EQ(describe_operating_system(), "Unable to Detect");
    // This has to come before the last check, which compares the description with what the real
    // uname reports.
    set_uname_call(previous);

    // The system's own call gives its three fields.
    utsname name{};
    ASSERT_EQ(::uname(&name), 0);
    EXPECT_EQ(describe_operating_system(),
              std::string(name.sysname) + " " + name.release + " " + name.version);
}

}  // namespace
}  // namespace kvp
