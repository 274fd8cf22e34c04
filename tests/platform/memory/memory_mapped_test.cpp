/*
 * Checks how MmapAllocator turns an alignment exponent and a byte count into a mapped region, and
 * how that region is described on the screen. The MemoryMapped tests swap the map, lock and advise
 * calls for fakes that log what they were asked and can refuse; a test sets the refusal flags,
 * allocates, then compares the region and its report with the logs. Logs and flags are globals
 * shared by fakes and tests, and SetUp readies them before a test body runs. The plain TEST cases
 * install no fakes: they cover report text, settings, and a process stripped of its lock rights.
 */
#include "platform/memory/mapped_memory.h"

#include <linux/capability.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/object.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "support/child_process.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

using test::ConsoleCapture;
using test::run_in_child;

constexpr uint64_t MiB = 1 << 20;
// Escape sequence that sets the default text and background colors. The fatal exit ends with it
// even when color_enabled is false, so the exact comparison of the child's output has to include
// it.
const std::string kReset = "\x1b[39;49m";
const std::string kLockWarning =
    "This process does not have \"CAP_IPC_LOCK\". Page locking will not be possible.\n"
    "Please run Kalvenor with elevation to enable page locking.\n";

// One request as the allocator made it: length is the size asked for, without the slack that
// fake_map adds for its own alignment.
struct MapCall {
    uint64_t length;
    bool large;
};
// Requests in the order they arrived, refused ones included. The order matters to the fallback
// tests, where a large request must come before the normal one.
std::vector<MapCall> map_calls;
// These flags are read at the time of the call, so a test can change them between two allocations.
bool refuse_large = false;
bool refuse_lock = false;
uint64_t lock_calls = 0;

// Plays the system's mapping calls: large pages come 2 MiB aligned, as the
// kernel gives them, but are backed by normal pages so that the test runs on
// any machine. Refusals play a machine without large pages or lock rights.
void* fake_map(uint64_t length, bool large) {
    // Logged before the refusal below, so that a failed attempt still counts as a call.
    map_calls.push_back({length, large});
    if (large && refuse_large) return nullptr;
    // mmap promises no more than normal page alignment, so one extra large page is mapped to be
    // sure that an aligned start lies inside.
    const uint64_t slack = large ? large_page_size : 0;
    void* p = mmap(nullptr, length + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    if (!large) return p;
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    // Rounds start up to the next 2 MiB boundary and leaves it alone if it is already on one. With
    // length 4 MiB and a start 1 MiB past a boundary, 6 MiB are mapped, aligned is start + 1 MiB,
    // and 1 MiB is cut off at each end.
    const uintptr_t aligned = (start + large_page_size - 1) & ~uintptr_t{large_page_size - 1};
    if (aligned > start) munmap(p, aligned - start);
    // After both cuts exactly length bytes stay mapped from the returned address, so the caller
    // can unmap the range knowing just that address and the length it asked for.
    if (start + slack > aligned) munmap(reinterpret_cast<void*>(aligned + length), start + slack - aligned);
    return reinterpret_cast<void*>(aligned);
}

// The range of one hint, kept so that a test can compare it with the mapping's own start and
// length.
struct AdviseCall {
    void* p;
    uint64_t bytes;
};
std::vector<AdviseCall> advise_calls;

// Records the hint and does nothing else; whether the pages would really become large plays no
// part in these tests.
void fake_advise(void* p, uint64_t bytes) { advise_calls.push_back({p, bytes}); }

// The first word of every locked range at the time of its lock.
std::vector<uint32_t> first_words_at_lock;

// Locks nothing, and answers according to refuse_lock. It reads the first four bytes of the range,
// so the range must be mapped and readable when the lock is asked for.
bool fake_lock(void* p, uint64_t bytes) {
    lock_calls++;
    uint32_t word;
    // Copying the word out avoids reading the memory through a pointer of another type.
    std::memcpy(&word, p, sizeof word);
    first_words_at_lock.push_back(word);
    return !refuse_lock;
}

// Installs the fakes around each test. The setters are static, so the fakes apply to whichever
// allocator a test creates, not to one object.
class MemoryMapped : public testing::Test {
protected:
    void SetUp() override {
        // SetUp does not clear first_words_at_lock; a test that compares that list has to empty it
        // first.
        map_calls.clear();
        advise_calls.clear();
        refuse_large = false;
        refuse_lock = false;
        lock_calls = 0;
        MappedMemorySystem::set_map_call(fake_map);
        MappedMemorySystem::set_lock_call(fake_lock);
        MappedMemorySystem::set_advise_call(fake_advise);
    }
    void TearDown() override {
        // Takes the fakes out again, so that the tests without this fixture do not run against
        // them.
        MappedMemorySystem::set_map_call(nullptr);
        MappedMemorySystem::set_lock_call(nullptr);
        MappedMemorySystem::set_advise_call(nullptr);
    }

    // Modes are 0 for disabled, 1 for attempt and 2 for forced. An attempt may fall back to plain
    // pages, while forced gives a region without a pointer when the system refuses.
    static MmapAllocator allocator_with(int32_t large, int32_t locked) {
        MmapAllocator allocator;
        allocator.LargePages.mode = large;
        allocator.LockedPages.mode = locked;
        return allocator;
    }

    // Gives access to mapping and mapping_length, which the tests need besides the base class
    // members. The cast throws std::bad_cast if the region is of another type.
    static MappedRegion& mapped(std::unique_ptr<MemoryRegion>& region) {
        return dynamic_cast<MappedRegion&>(*region);
    }

    // Takes the second segment of the report line, the one after the size. The region must have a
    // report, so this cannot be used on a failed allocation, where report is null.
    static std::string items_of(const MemoryRegion& region) {
        return allocation_report(*region.report)[1].text;
    }

    AllocationContext context_;
};

TEST_F(MemoryMapped, NormalPagesSizeLengthAndAlignment) {
    struct Case {
        uint32_t e;
        uint64_t bytes;
        uint64_t size;
        uint64_t length;
    };
    // The size is rounded up to whole pages. Above page alignment the mapping also needs room to
    // move the pointer: for exponent 13, 4096 + 8191 = 12287 bytes round up to 12288, three pages.
    // For exponent 16, 100000 becomes 102400, and 102400 + 65535 rounds up to 167936, which is
    // 102400 + 65536.
    const Case cases[] = {
        {12, 1, 4096, 4096},                // one page, pointer at the mapping start
        {13, 4096, 4096, 3 * 4096},          // one page plus 2^13 - 1, rounded up
        {0, 5000, 8192, 8192},               // alignment raised to a page
        {16, 100000, 102400, 102400 + 65536},
    };
    MmapAllocator allocator = allocator_with(0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.e);
        map_calls.clear();
        auto region = allocator.allocate(context_, c.e, c.bytes);
        MappedRegion& r = mapped(region);
        ASSERT_NE(r.pointer, nullptr);
        EXPECT_EQ(r.size, c.size);
        EXPECT_EQ(r.mapping_length, c.length);
        ASSERT_EQ(map_calls.size(), 1u);
        EXPECT_FALSE(map_calls[0].large);
        const uintptr_t p = reinterpret_cast<uintptr_t>(r.pointer);
        const uintptr_t start = reinterpret_cast<uintptr_t>(r.mapping);
        // An exponent below 12 still gives page alignment, hence the lower bound of 12 in the
        // check.
        EXPECT_EQ(p % (uint64_t{1} << std::max(c.e, 12u)), 0u);
        EXPECT_GE(p, start);
        // The whole usable range, not just its first byte, must lie inside the mapping once the
        // pointer has been moved up.
        EXPECT_LE(p + r.size, start + r.mapping_length);
        if (c.e == 12) {
            EXPECT_EQ(p, start);
        }
        EXPECT_EQ(r.report->total, c.size);
        EXPECT_EQ(r.report->large, 0u);
        EXPECT_EQ(r.report->locked, 0u);
        // An empty node map means that the placement is not known, which the screen line shows as
        // "spread: ?".
        EXPECT_TRUE(r.report->node_bytes.empty());
        EXPECT_EQ(lock_calls, 0u);
    }
}

TEST_F(MemoryMapped, LargePagesOverMapOnlyFromExponent22) {
    struct Case {
        uint32_t e;
        uint64_t bytes;
        uint64_t length;
    };
    // Large pages already start on a 2 MiB boundary, so exponents up to 21 need no extra room: 3
    // MiB simply rounds up to 4 MiB. Exponent 22 asks for 4 MiB alignment, and 2 MiB + 4 MiB - 1
    // rounds up to 6 MiB.
    const Case cases[] = {{21, 3 * MiB, 4 * MiB}, {12, 1, 2 * MiB}, {22, 2 * MiB, 6 * MiB}};
    MmapAllocator allocator = allocator_with(2, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.e);
        map_calls.clear();
        auto region = allocator.allocate(context_, c.e, c.bytes);
        MappedRegion& r = mapped(region);
        ASSERT_NE(r.pointer, nullptr);
        ASSERT_EQ(map_calls.size(), 1u);
        EXPECT_TRUE(map_calls[0].large);
        EXPECT_EQ(r.mapping_length, c.length);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(r.pointer) % (uint64_t{1} << std::max(c.e, 21u)), 0u);
        EXPECT_EQ(r.size % large_page_size, 0u);
        EXPECT_EQ(r.report->large, r.size);
        // A page size of 0 stands for unknown, so the line below says "large pages" instead of
        // naming a size.
        EXPECT_EQ(r.report->page_size, 0u);
        EXPECT_EQ(items_of(*region), "  (large pages, spread: ?)");
    }
}

TEST_F(MemoryMapped, LargePagesAttemptFallsBackToNormalPages) {
    refuse_large = true;
    MmapAllocator allocator = allocator_with(1, 0);
    // 10000 bytes become three normal pages, 12288 bytes. Rounding to large pages would give 2
    // MiB, so the size also shows that it was worked out again for the fallback.
    auto region = allocator.allocate(context_, 12, 10000);
    ASSERT_NE(region->pointer, nullptr);
    ASSERT_EQ(map_calls.size(), 2u);
    EXPECT_TRUE(map_calls[0].large);
    EXPECT_FALSE(map_calls[1].large);
    EXPECT_EQ(region->size, 12288u);
    EXPECT_EQ(items_of(*region), "  (spread: ?)");
}

// Only normal pages that stand in for asked-for large ones are hinted, over
// the whole mapping; a user who turned large pages off gets none.
TEST_F(MemoryMapped, OnlyTheFallbackOfAskedForLargePagesIsHintedTowardThem) {
    struct Case {
        int32_t mode;
        bool machine_has_large;
        bool hinted;
    };
    // Only mode 1 on a machine that refuses large pages reaches the fallback. Mode 0 never asks
    // for them, and mode 2 fails without mapping normal pages.
    const Case cases[] = {{0, true, false}, {1, true, false}, {1, false, true}, {2, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", large pages " << c.machine_has_large);
        map_calls.clear();
        advise_calls.clear();
        refuse_large = !c.machine_has_large;
        MmapAllocator allocator = allocator_with(c.mode, 0);
        auto region = allocator.allocate(context_, 16, 3 * MiB);
        ASSERT_EQ(advise_calls.size(), c.hinted ? 1u : 0u);
        if (c.hinted) {
            // Exponent 16 makes the mapping longer than the region, so the aligned pointer may lie
            // past the mapping's start. The hint has to carry the start and length of the mapping
            // itself.
            EXPECT_EQ(advise_calls[0].p, mapped(region).mapping);
            EXPECT_EQ(advise_calls[0].bytes, mapped(region).mapping_length);
            // A hint is no proof of large pages, so the report must not claim them.
            EXPECT_EQ(items_of(*region), "  (spread: ?)");
        }
    }
}

TEST_F(MemoryMapped, LargePagesForcedOnAMachineWithoutThemGivesNothing) {
    refuse_large = true;
    MmapAllocator allocator = allocator_with(2, 1);
    auto region = allocator.allocate(context_, 12, 4096);
    EXPECT_EQ(region->pointer, nullptr);
    EXPECT_EQ(region->report, nullptr);
    // One call means that forced mode did not go on to try normal pages.
    EXPECT_EQ(map_calls.size(), 1u);
}

TEST_F(MemoryMapped, ForcedLargePagesStopTheAllocationScreen) {
    refuse_large = true;
    // The failure ends the process, so it has to happen in a child. If allocate_or_fail came back,
    // "returned" would appear in the output and break the comparison.
    auto result = run_in_child([this] {
        Console::color_enabled = false;
        pause_on_exit = false;
        MmapAllocator allocator = allocator_with(2, 0);
        std::vector<ColorString> segments;
        allocate_or_fail(allocator, context_, segments, 12, 4096);
        Console::print("returned");
    });
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.output,
              "\n\nLarge heap allocation failed.\n\nFailed Allocation   4,096 (4.00 KiB)\n\n" + kReset);
}

TEST_F(MemoryMapped, TheLockIsTakenBeforeTheFill) {
    // The fill's faults lock the pages: the range is still untouched (zero)
    // when it is locked, and filled afterwards.
    first_words_at_lock.clear();
    MmapAllocator allocator = allocator_with(0, 1);
    auto region = allocator.allocate(context_, 12, 8192);
    ASSERT_NE(region->pointer, nullptr);
    // Exactly one lock, and a word of zero: fresh anonymous memory reads as zero until something
    // writes to it. If the fill ran first, the word checked below would show up here.
    EXPECT_EQ(first_words_at_lock, std::vector<uint32_t>{0});
    uint32_t word;
    std::memcpy(&word, region->pointer, sizeof word);
    // Unsigned subtraction wraps modulo 2^32, so the expected first word is 0xC857661B.
    EXPECT_EQ(word, static_cast<uint32_t>(0u - 0x37A899E5u));
    EXPECT_EQ(region->report->locked, 8192u);
}

TEST_F(MemoryMapped, LockedPagesAttemptAndForced) {
    {
        MmapAllocator allocator = allocator_with(0, 1);
        auto region = allocator.allocate(context_, 12, 8192);
        EXPECT_EQ(region->report->locked, 8192u);
        EXPECT_EQ(items_of(*region), "  (locked, spread: ?)");
    }
    refuse_lock = true;
    {
        MmapAllocator allocator = allocator_with(0, 1);
        auto region = allocator.allocate(context_, 12, 8192);
        ASSERT_NE(region->pointer, nullptr);
        // In attempt mode a refused lock costs nothing but the lock: the region stays usable and
        // reports 0 locked bytes.
        EXPECT_EQ(region->report->locked, 0u);
        EXPECT_EQ(items_of(*region), "  (spread: ?)");
    }
    {
        MmapAllocator allocator = allocator_with(0, 2);
        auto region = allocator.allocate(context_, 12, 8192);
        EXPECT_EQ(region->pointer, nullptr);
        EXPECT_EQ(region->report, nullptr);
        // A null mapping shows that the refused region holds on to no mapping, besides having no
        // pointer to hand out.
        EXPECT_EQ(mapped(region).mapping, nullptr);
    }
    {
        // Large pages that cannot be locked are given up for normal pages.
        MmapAllocator allocator = allocator_with(1, 2);
        map_calls.clear();
        auto region = allocator.allocate(context_, 12, 8192);
        EXPECT_EQ(region->pointer, nullptr);
        // The first call is the large attempt and the second the normal one. The lock is refused
        // for both, and because it is forced the result is still no region.
        EXPECT_EQ(map_calls.size(), 2u);
    }
    // The same refusal seen through allocate_with_report: the title is already on the screen when
    // the failure text follows it.
    auto result = run_in_child([this] {
        Console::color_enabled = false;
        pause_on_exit = false;
        MmapAllocator allocator = allocator_with(0, 2);
        allocate_with_report("Allocating... ", allocator, context_, 12, 8192);
    });
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.output.find("Allocating... \n\nLarge heap allocation failed.\n\nFailed Allocation   8,192"),
              std::string::npos)
        << result.output;
}

TEST_F(MemoryMapped, ReleaseUnmapsOnce) {
    MmapAllocator allocator = allocator_with(0, 0);
    auto region = allocator.allocate(context_, 12, 4096);
    MappedRegion& r = mapped(region);
    ConsoleCapture capture("", false);
    r.release();
    EXPECT_EQ(r.pointer, nullptr);
    EXPECT_EQ(r.mapping, nullptr);
    // The second release and the destructor run by reset() find mapping already null. Clearing it
    // in the first release is what keeps the address from being unmapped again after the system
    // may have reused it.
    r.release();
    region.reset();
    EXPECT_EQ(capture.output(), "");
}

TEST_F(MemoryMapped, ZeroBytesNeedNoAllocatorCall) {
    class Refusing final : public MemoryAllocator {
    public:
        const char* name() const override { return "refusing"; }
        const char* label() const override { return "Refusing"; }
        std::unique_ptr<MemoryRegion> allocate(AllocationContext&, uint32_t, uint64_t) override {
            ADD_FAILURE() << "allocator called";
            // ADD_FAILURE does not stop the test, so a region must still be returned for the
            // caller to look at.
            return std::make_unique<MemoryRegion>();
        }
        std::unique_ptr<MemoryAllocator> clone() const override { return std::make_unique<Refusing>(); }
    } allocator;
    std::vector<ColorString> segments;
    auto region = allocate_or_fail(allocator, context_, segments, 12, 0);
    EXPECT_EQ(region->pointer, nullptr);
    EXPECT_EQ(region->size, 0u);
    EXPECT_EQ(region->report, nullptr);
    // Zero bytes give one segment with its own color code and leading space, and no placement
    // part, as there is no report to describe.
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].color, 'g');
    EXPECT_EQ(segments[0].text, " 0 bytes");
}

TEST_F(MemoryMapped, ReportLineOnTheScreen) {
    MmapAllocator allocator = allocator_with(0, 1);
    ConsoleCapture capture("", false);
    auto region = allocate_with_report("Allocating Memory... ", allocator, context_, 12, 3 * MiB);
    EXPECT_EQ(capture.output(), "Allocating Memory... 3.00 MiB  (locked, spread: ?)\n");

    ConsoleCapture colored("", true);
    std::vector<ColorString> segments;
    auto other = allocate_or_fail(allocator, context_, segments, 12, 4096);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].color, 'G');
    EXPECT_EQ(segments[0].text, "4.00 KiB");
    EXPECT_EQ(segments[1].color, 'Y');
    EXPECT_EQ(segments[1].text, "  (locked, spread: ?)");
    // allocate_or_fail fills the segments and leaves printing to its caller; allocate_with_report
    // is the one that writes the line.
    EXPECT_EQ(colored.output(), "");
}

TEST(MemoryReports, ItemsOfTheScreenLineAndThePlacementText) {
    struct Case {
        uint64_t total, large, locked, page_size;
        std::map<uint64_t, uint64_t> nodes;
        const char* line;
        const char* placement;
    };
    // Shares are taken of the total: 100 of 300 bytes is 33%. Nodes are listed by falling share,
    // ties by lower id, three at most, so node 3 drops out of the four-node case. Its 52% agrees
    // with one minus the standard deviation over the largest possible one: 1 - 20.6 / 43.3. A node
    // with more bytes than the total, 150 of 100, is shown as 100%.
    const Case cases[] = {
        {MiB, 0, 0, 0, {}, "  (spread: ?)", ""},
        {MiB, 0, MiB, 0, {}, "  (locked, spread: ?)", "locked"},
        {MiB, 0, MiB / 2, 0, {}, "  (50% locked, spread: ?)", "50% locked"},
        {MiB, MiB, 0, 0, {}, "  (large pages, spread: ?)", "large pages"},
        {MiB, MiB, MiB, large_page_size, {}, "  (locked, 2.00 MiB pages, spread: ?)", "locked, 2.00 MiB pages"},
        {300, 100, 0, 0, {}, "  (33% large pages, spread: ?)", "33% large pages"},
        {100, 0, 0, 0, {{3, 100}}, "  (spread: 100%/1)", "node 3 (100%)"},
        {100, 0, 0, 0, {{0, 50}, {1, 50}}, "  (spread: 100%/2)", "node 0 (50%), 1 (50%)"},
        {100, 0, 0, 0, {{0, 10}, {1, 60}, {2, 20}, {3, 10}}, "  (spread: 52%/4)", "node 1 (60%), 2 (20%), 0 (10%)"},
        {100, 0, 0, 0, {{0, 0}, {1, 100}}, "  (spread: 0%/2)", "node 1 (100%), 0 (0%)"},
        {100, 0, 0, 0, {{5, 150}}, "  (spread: 100%/1)", "node 5 (100%)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        PlacementReport report(c.total);
        report.large = c.large;
        report.locked = c.locked;
        report.page_size = c.page_size;
        report.node_bytes = c.nodes;
        auto segments = allocation_report(report);
        ASSERT_EQ(segments.size(), 2u);
        EXPECT_EQ(segments[0].color, 'G');
        EXPECT_EQ(segments[0].text, to_string_bytes(c.total, 2));
        EXPECT_EQ(segments[1].color, 'Y');
        EXPECT_EQ(segments[1].text, c.line);
        EXPECT_EQ(describe_placement(report), c.placement);
    }
}

TEST(MemoryMmapSettings, ObjectsMenuAndPrintedLines) {
    MmapAllocator allocator;
    EXPECT_EQ(allocator.LargePages.mode, 1);
    EXPECT_EQ(allocator.LockedPages.mode, 1);
    // Each choice moves one setting to the next mode and wraps after forced: item 0 goes from 1 to
    // 2, item 1 from 1 through 2 to 0. Item 7 does not exist and changes nothing.
    allocator.settings_menu(0);
    allocator.settings_menu(1);
    allocator.settings_menu(1);
    allocator.settings_menu(7);
    EXPECT_EQ(allocator.LargePages.mode, 2);
    EXPECT_EQ(allocator.LockedPages.mode, 0);

    auto settings = allocator.settings_object();
    ASSERT_EQ(settings->size(), 2u);
    EXPECT_EQ(settings->entries()[0]->key, "LargePages");
    EXPECT_EQ(settings->get_string("LargePages"), "forced");
    EXPECT_EQ(settings->get_string("LockedPages"), "disabled");

    auto shown = allocator.allocator_object();
    // The displayed object adds an Allocator entry to the two settings, and pairs a stored value
    // such as "forced" with a display text such as "Forced".
    ASSERT_EQ(shown->size(), 3u);
    EXPECT_EQ(shown->get_object("Allocator").get_string("Value"), "mmap");
    EXPECT_EQ(shown->get_object("LargePages").get_string("DisplayText"), "Forced");
    EXPECT_EQ(shown->get_object("LockedPages").get_string("Value"), "disabled");

    // Merging an empty object must leave the settings as they are, so the allocator created from
    // them still has forced large pages.
    settings->merge(*Object::create());
    auto copy = mmap_allocator_type().create_from_object(*settings);
    EXPECT_EQ(static_cast<MmapAllocator&>(*copy).LargePages.mode, 2);
    EXPECT_EQ(static_cast<MmapAllocator&>(*allocator.clone()).LockedPages.mode, 0);

    ConsoleCapture capture("", false);
    // The argument is the number of the first item and the result the next free number: two items
    // starting at 5 give 7.
    EXPECT_EQ(allocator.print_settings(5), 7);
    const std::string out = capture.output();
    const size_t first = out.find("   5");
    const size_t second = out.find("   6");
    ASSERT_NE(first, std::string::npos) << out;
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_LT(out.find("Large Pages:"), out.find("Lock Pages in Memory:"));
    EXPECT_NE(out.find("Forced\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Disabled\n"), std::string::npos) << out;
}

TEST(MemoryMmapSettings, UsableWithoutLockingAsksNothing) {
    MmapAllocator allocator;
    allocator.LockedPages.mode = 0;
    ConsoleCapture capture("", false);
    // With locking disabled there is nothing to test, so no lock warning may appear whatever
    // rights the process has.
    EXPECT_TRUE(allocator.usable());
    EXPECT_EQ(capture.output(), "");
}

// Drops the right to lock pages: no capability and no lock allowance.
bool drop_lock_rights() {
    // The kernel permits locking through either the memory lock limit or CAP_IPC_LOCK, so both
    // have to go. Setting the hard limit to 0 as well keeps the soft one from simply being raised
    // again.
    rlimit none{0, 0};
    if (setrlimit(RLIMIT_MEMLOCK, &none) != 0) return false;
    // Version 3 passes capabilities as two 32-bit words, hence the array of two. The current sets
    // are read first so that the other capabilities are written back unchanged.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    // The capability number is split into word and bit: 14 gives word 0, bit 14. It must leave the
    // permitted set too, or the process could make it effective again.
    data[CAP_IPC_LOCK / 32].effective &= ~(1u << (CAP_IPC_LOCK % 32));
    data[CAP_IPC_LOCK / 32].permitted &= ~(1u << (CAP_IPC_LOCK % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

// The lock test runs once per process, so this runs in a process of its own
// (a death-test child starts the program afresh).
TEST(MemoryMmapSettings, ProcessThatCannotLockIsWarnedAndStillAllocates) {
#if defined(__SANITIZE_ADDRESS__)
    // A lock that does nothing also reports success, so the child would never see the refusal that
    // its expected text depends on.
    GTEST_SKIP() << "the address sanitizer turns page locking into a no-op";
#endif
    EXPECT_EXIT(
        {
            if (!drop_lock_rights()) _exit(3);
            std::string out;
            {
                ConsoleCapture capture("", false);
                MmapAllocator allocator;
                allocator.LargePages.mode = 0;
                Console::print(allocator.usable() ? "usable\n" : "not usable\n");
                Console::print(page_lock_check() ? "lockable\n" : "not lockable\n");
                AllocationContext context;
                auto region = allocator.allocate(context, 12, 4096);
                Console::print(region->pointer != nullptr && region->report->locked == 0 ? "unlocked region\n"
                                                                                         : "?\n");
                allocator.LockedPages.mode = 2;
                Console::print(allocator.allocate(context, 12, 4096)->pointer == nullptr ? "forced refused\n"
                                                                                         : "?\n");
                out = capture.output();
            }
            const std::string expected = "\n" + kLockWarning + "\nnot usable\n\n" + kLockWarning +
                                         "\nnot lockable\nunlocked region\nforced refused\n";
            if (out != expected) {
                // The expected text has the warning twice, once from usable() and once from
                // page_lock_check(), and none from the allocations. The capture has gone out of
                // scope by now, so the differing text is written outside it.
                std::fputs(out.c_str(), stderr);
                // Exit code 4 means different output and 3 that the rights could not be dropped,
                // which tells the two failures apart.
                _exit(4);
            }
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kvp
