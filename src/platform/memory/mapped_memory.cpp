/*
 * Provides memory through mmap with optional large and locked pages, and reports how it was
 * placed. MmapAllocator::allocate makes one or two tries with map_region, which maps, aligns,
 * locks, fills and then measures, in that order, because locking works best on fresh pages and a
 * page has no node before it is touched. System calls go through replaceable function pointers
 * that the interleave allocator shares. Failure travels as a region with a null pointer until
 * allocate_or_null turns it into a null region and allocate_or_fail into the end of the program.
 */
#include "platform/memory/mapped_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string_view>

#include "config/object.h"
#include "core/console.h"
#include "core/console_printers.h"
#include "core/fatal.h"
#include "platform/memory/can_lock_pages.h"
#include "platform/parallel/parallel_framework.h"

namespace kvp {

// ---------------------------------------------------------------------------
// System calls

namespace MappedMemorySystem {

namespace {

// The 2 MiB page size of a large-page mapping, also where the C library's
// headers lack the flag.
#ifdef MAP_HUGE_2MB
constexpr int kMapHuge2MB = MAP_HUGE_2MB;
#else
// The flag carries the base-2 logarithm of the page size from bit 26 up: 2 MiB is 2 to the power
// 21.
constexpr int kMapHuge2MB = 21 << 26;
#endif

// Not populated: the first-touch fill faults the pages in on the workers,
// in parallel, instead of the calling thread clearing them all first.
void* system_map(uint64_t length, bool large_pages) {
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
    if (large_pages) flags |= MAP_HUGETLB | kMapHuge2MB;
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, flags, -1, 0);
    // Callers test only for null, so the MAP_FAILED value must not get past this point.
    return p == MAP_FAILED ? nullptr : p;
}

// Locks what is resident and marks the rest to be locked as it is faulted
// in, so that locking a fresh range before its fill costs no walk over its
// pages. A system without the on-fault form locks at once.
bool system_lock(void* p, uint64_t bytes) {
    if (mlock2(p, bytes, MLOCK_ONFAULT) == 0) return true;
    // Only these two errors mean that the on-fault form is missing. Others, such as an exceeded
    // lock limit, are a real refusal and are not retried.
    if (errno != EINVAL && errno != ENOSYS) return false;
    return mlock(p, bytes) == 0;
}

// Normal pages where large ones were asked for: the system's transparent
// large pages, where it has them, spare the fill most of its faults and the
// transforms most of their page-table misses.
void system_advise(void* p, uint64_t bytes) { madvise(p, bytes, MADV_HUGEPAGE); }

// Plain pointers without a lock: exchange them only while no other thread is allocating.
MapCall map_call = system_map;
LockCall lock_call = system_lock;
AdviseCall advise_call = system_advise;

}  // namespace

// Returns the call that was in force so that the caller can put it back later; null selects the
// system's own call. The other two setters work alike.
MapCall set_map_call(MapCall call) {
    MapCall previous = map_call;
    map_call = call != nullptr ? call : system_map;
    return previous;
}

LockCall set_lock_call(LockCall call) {
    LockCall previous = lock_call;
    lock_call = call != nullptr ? call : system_lock;
    return previous;
}

AdviseCall set_advise_call(AdviseCall call) {
    AdviseCall previous = advise_call;
    advise_call = call != nullptr ? call : system_advise;
    return previous;
}

void* map(uint64_t length, bool large_pages) { return map_call(length, large_pages); }
bool lock(void* p, uint64_t bytes) { return lock_call(p, bytes); }
void advise_large_pages(void* p, uint64_t bytes) { advise_call(p, bytes); }

}  // namespace MappedMemorySystem

// ---------------------------------------------------------------------------
// Regions

void MappedRegion::release() {
    if (mapping != nullptr) {
        // Unmaps from the start of the mapping over its full length, since pointer may lie further
        // in after alignment. A failure only warns, because the destructor comes through here too.
        if (munmap(mapping, mapping_length) != 0) {
            // Saved at once, before building the message can change errno.
            const int error = errno;
            Console::print_warning("Unable to free memory: munmap() - errno = " + std::to_string(error));
        }
    }
    // Clearing both makes a second release, such as the destructor's after a failed try, do
    // nothing, and marks the region as empty.
    mapping = nullptr;
    pointer = nullptr;
}

MappedRegion::~MappedRegion() { release(); }

// Sets locked to either 0 or the full size, never a part. A refused lock gives true in mode 1,
// where the caller carries on unlocked, and false in mode 2, where it must give up the mapping.
bool lock_fresh_pages(void* p, uint64_t size, int32_t mode, uint64_t& locked) {
    locked = 0;
    if (mode == 0 || size == 0) return true;
    can_lock_pages();
    if (MappedMemorySystem::lock(p, size)) locked = size;
    return locked == size || mode < 2;
}

// Warns on each call that finds locking refused, although the kernel is asked just once per
// process.
bool page_lock_check() {
    const bool allowed = can_lock_pages();
    if (!allowed) {
        Console::print_warning(
            "This process does not have \"CAP_IPC_LOCK\". Page locking will not be possible.\n"
            "Please run Kalvenor with elevation to enable page locking.\n");
    }
    return allowed;
}

// ---------------------------------------------------------------------------
// "mmap"

namespace {

// x rounded up to a multiple of the power of two m; false on overflow.
bool round_up(uint64_t x, uint64_t m, uint64_t& out) {
    // For x = 5000 and m = 4096 the sum is 9095, and clearing the low 12 bits leaves 8192. Zero
    // stays zero, and out is not written on overflow.
    uint64_t sum;
    if (__builtin_add_overflow(x, m - 1, &sum)) return false;
    out = sum & ~(m - 1);
    return true;
}

// One try at a mapping of normal or large pages into the empty region; the
// region is left empty when the try fails. A hinted normal mapping asks for
// transparent large pages before its pages are touched.
bool map_region(MappedRegion& region, AllocationContext& context, uint32_t e, uint64_t bytes, bool large,
                bool hinted, int32_t lock_mode) {
    const uint64_t page = large ? large_page_size : normal_page_size;
    // A mapping is already aligned to its own page size, 2^21 or 2^12, so padding is needed only
    // from the next exponent on.
    const uint32_t overmap_from = large ? 22 : 13;
    const uint32_t alignment_exponent = std::max<uint32_t>(e, large ? 21 : 12);
    // Shifting a 64-bit one by 64 or more is undefined, so such an alignment fails before any
    // shift.
    if (alignment_exponent >= 64) return false;

    uint64_t size;
    if (!round_up(bytes, page, size)) return false;
    uint64_t length = size;
    if (e >= overmap_from) {
        uint64_t padded;
        // Room for the largest possible move of the start. With 4096-byte pages, e = 16 and 5000
        // bytes, size is 8192, padded is 73727 and length is 73728; the start moves by at most
        // 61440, so the 8192 bytes still fit.
        if (__builtin_add_overflow(size, (uint64_t{1} << e) - 1, &padded)) return false;
        if (!round_up(padded, page, length)) return false;
    }
    // No bytes and no padding: mmap refuses an empty length.
    if (length == 0) return false;

    void* mapping = MappedMemorySystem::map(length, large);
    if (mapping == nullptr) return false;
    // Stored before anything else can fail, so that release or the destructor can unmap it.
    region.mapping = mapping;
    region.mapping_length = length;
    if (hinted) MappedMemorySystem::advise_large_pages(mapping, length);
    const uint64_t alignment = uint64_t{1} << alignment_exponent;
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapping);
    region.pointer = reinterpret_cast<void*>((start + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1));

    uint64_t locked = 0;
    // Comes before the fill so that the on-fault lock takes hold as the workers touch the pages.
    if (!lock_fresh_pages(region.pointer, size, lock_mode, locked)) {
        // Released here and not left to the destructor, because the caller may use the same region
        // for a second try.
        region.release();
        return false;
    }

    // A failure while filling leaves the mapping to the region's destructor.
    touch_pages(region.pointer, size, context.parallelizer, context.tasks);
    PlacementReport& report = region.make_report(size);
    if (large) {
        report.large = size;
        // Zero makes pages_item write "large" instead of a size in bytes.
        report.page_size = 0;
    }
    // Has to follow the fill: an untouched page is on no node yet.
    report.node_bytes = tally_page_nodes(region.pointer, size, context.parallelizer, context.tasks);
    report.locked = locked;
    region.size = size;
    return true;
}

class MmapAllocatorType final : public MemoryAllocatorType {
public:
    const char* label() const override { return "POSIX mmap()"; }
    std::unique_ptr<MemoryAllocator> create() const override { return std::make_unique<MmapAllocator>(); }
    std::unique_ptr<MemoryAllocator> create_from_object(const ConfigNode& node) const override {
        const Object& object = node.expect_object("Memory Allocator");
        auto allocator = std::make_unique<MmapAllocator>();
        allocator->LargePages.read(object);
        allocator->LockedPages.read(object);
        return allocator;
    }
};

}  // namespace

bool MmapAllocator::usable() const {
    if (LockedPages.mode == 0) return true;
    return page_lock_check();
}

// Mode 0 maps normal pages, mode 1 tries large pages and then hinted normal ones, and mode 2 stops
// after the large try. The fallback also runs when large pages were mapped but a forced lock was
// refused. If no try succeeds, the region comes back with a null pointer.
std::unique_ptr<MemoryRegion> MmapAllocator::allocate(AllocationContext& context, uint32_t alignment_exponent,
                                                      uint64_t bytes) {
    auto region = std::make_unique<MappedRegion>();
    const int32_t large = LargePages.mode;
    const int32_t locked = LockedPages.mode;
    if (large == 0) {
        map_region(*region, context, alignment_exponent, bytes, false, false, locked);
    } else if (!map_region(*region, context, alignment_exponent, bytes, true, false, locked) && large == 1) {
        // Not reported as large pages: the system may give them or not.
        map_region(*region, context, alignment_exponent, bytes, false, true, locked);
    }
    return region;
}

std::unique_ptr<Object> MmapAllocator::settings_object() const {
    auto object = Object::create();
    object->add_node("LargePages", LargePages.to_config_node());
    object->add_node("LockedPages", LockedPages.to_config_node());
    return object;
}

std::unique_ptr<MemoryAllocator> MmapAllocator::clone() const { return std::make_unique<MmapAllocator>(*this); }

std::unique_ptr<Object> MmapAllocator::allocator_object() const {
    auto object = MemoryAllocator::allocator_object();
    object->add_node("LargePages", LargePages.selector_object());
    object->add_node("LockedPages", LockedPages.selector_object());
    return object;
}

int MmapAllocator::print_settings(int first_item) const {
    // The labels alone fill 32 columns here, after the number.
    const auto print_flag = [](int item, std::string_view label, const ColorString& shown) {
        Console::print_right(4, static_cast<int64_t>(item), ' ');
        Console::print_labeled_line(32, label, shown.text, shown.color);
    };
    print_flag(first_item, "    Large Pages:", LargePages.display());
    print_flag(first_item + 1, "    Lock Pages in Memory:", LockedPages.display());
    return first_item + 2;
}

// Items count from 0 here, so item 0 is the line that print_settings numbered first_item.
void MmapAllocator::settings_menu(int item) {
    if (item == 0) LargePages.cycle();
    if (item == 1) LockedPages.cycle();
}

const MemoryAllocatorType& mmap_allocator_type() {
    static const MmapAllocatorType type;
    return type;
}

// ---------------------------------------------------------------------------
// Reports

namespace {

// The product is formed in 128 bits, as bytes * 100 can exceed 64. Rounds down, so 999 of 1000
// gives "99". The total must not be zero; both callers ensure this by handling a zero part and a
// part not below the total first.
std::string percent_of(uint64_t bytes, uint64_t total) {
    return std::to_string(static_cast<uint64_t>(static_cast<unsigned __int128>(bytes) * 100 / total));
}

// Joins with commas and skips empty items, so the item functions return an empty string for what
// does not apply.
void add_item(std::string& items, const std::string& item) {
    if (item.empty()) return;
    if (!items.empty()) items += ", ";
    items += item;
}

std::string locked_item(const PlacementReport& report) {
    if (report.locked == 0) return {};
    if (report.locked >= report.total) return "locked";
    return percent_of(report.locked, report.total) + "% locked";
}

std::string pages_item(const PlacementReport& report) {
    if (report.large == 0) return {};
    std::string item;
    if (report.large < report.total) item = percent_of(report.large, report.total) + "% ";
    item += report.page_size == 0 ? std::string("large") : to_string_bytes(report.page_size, 2);
    return item + " pages";
}

// Measures how evenly the bytes lie over the nodes: 100% when all shares are equal, 0% when one
// listed node holds everything. The number after the slash is the count of nodes.
std::string spread_item(const PlacementReport& report) {
    const auto& nodes = report.node_bytes;
    if (nodes.empty()) return "spread: ?";
    const double k = static_cast<double>(nodes.size());
    double spread = 1;
    // A single node counts as evenly spread, and this also avoids dividing by k - 1 = 0.
    if (nodes.size() > 1) {
        double sum = 0;
        for (const auto& entry : nodes) sum += static_cast<double>(entry.second);
        const double mean = sum / k;
        double squares = 0;
        for (const auto& entry : nodes) {
            const double d = static_cast<double>(entry.second) - mean;
            squares += d * d;
        }
        // For shares of 300 and 100, sum is 400, mean 200 and squares 20000; the root of 2 * 20000
        // / 1 is 200, and 1 - 200 / 400 gives "spread: 50%/2". The lower bound catches rounding
        // just below zero.
        spread = std::max(0.0, 1 - std::sqrt(k * squares / (k - 1)) / sum);
    }
    return "spread: " + std::to_string(static_cast<int64_t>(spread * 100)) + "%/" + std::to_string(nodes.size());
}

}  // namespace

std::vector<ColorString> allocation_report(const PlacementReport& report) {
    std::string items;
    add_item(items, locked_item(report));
    add_item(items, pages_item(report));
    add_item(items, spread_item(report));
    // The spread item is never empty, so the parentheses always hold something.
    return {ColorString{'G', to_string_bytes(report.total, 2)}, ColorString{'Y', "  (" + items + ")"}};
}

// Names at most three nodes and writes the word "node" only before the first. With 100 bytes on
// node 0, 300 on node 1 and a total of 400, the node part reads "node 1 (75%), 0 (25%)".
std::string describe_placement(const PlacementReport& report) {
    std::string text;
    add_item(text, locked_item(report));
    add_item(text, pages_item(report));

    std::vector<std::pair<uint64_t, uint64_t>> nodes(report.node_bytes.begin(), report.node_bytes.end());
    // Largest share first; the map's order keeps the lower node first on ties.
    std::stable_sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (nodes.size() > 3) nodes.resize(3);
    bool first = true;
    for (const auto& [node, bytes] : nodes) {
        // A zero total gives "0" instead of a division by zero, and shares are capped at 100.
        std::string share = report.total == 0 ? std::string("0")
                                              : std::to_string(std::min<uint64_t>(
                                                    static_cast<uint64_t>(static_cast<unsigned __int128>(bytes) *
                                                                          100 / report.total),
                                                    100));
        add_item(text, (first ? "node " : "") + std::to_string(node) + " (" + share + "%)");
        first = false;
    }
    return text;
}

std::unique_ptr<MemoryRegion> allocate_or_null(MemoryAllocator& allocator, AllocationContext& context,
                                               std::vector<ColorString>& segments, uint32_t alignment_exponent,
                                               uint64_t bytes) {
    // Answered without the allocator, whose null pointer for zero bytes would look like a failure.
    // The caller gets an empty region, so a null result means failure alone.
    if (bytes == 0) {
        segments = {ColorString{'g', to_string_bytes(0, 2)}};
        return std::make_unique<MemoryRegion>();
    }
    std::unique_ptr<MemoryRegion> region = allocator.allocate(context, alignment_exponent, bytes);
    // The empty region is destroyed on return, and segments keeps what it held.
    if (region->pointer == nullptr) return nullptr;
    if (region->report != nullptr) {
        segments = allocation_report(*region->report);
    } else {
        // Without a report the requested size is shown; with one, it is the report's total, which
        // may be rounded up to whole pages.
        segments = {ColorString{'G', to_string_bytes(bytes, 2)}};
    }
    return region;
}

void fail_allocation(uint64_t bytes) {
    // Ends the line that allocate_with_report may have begun with its message.
    Console::println();
    Console::print_warning("Large heap allocation failed.", true);
    Console::println();
    Console::print_labeled_line("Failed Allocation", to_string_bytes(bytes, 3), 'Y');
    Console::println();
    exit_program(1);
}

std::unique_ptr<MemoryRegion> allocate_or_fail(MemoryAllocator& allocator, AllocationContext& context,
                                               std::vector<ColorString>& segments, uint32_t alignment_exponent,
                                               uint64_t bytes) {
    std::unique_ptr<MemoryRegion> region = allocate_or_null(allocator, context, segments, alignment_exponent, bytes);
    // Ends the program, so callers need not test the result for null.
    if (region == nullptr) fail_allocation(bytes);
    return region;
}

std::unique_ptr<MemoryRegion> allocate_with_report(const char* message, MemoryAllocator& allocator,
                                                   AllocationContext& context, uint32_t alignment_exponent,
                                                   uint64_t bytes) {
    // Printed before the work, so the message stands while memory is being filled; the segments
    // then complete the same line.
    if (message != nullptr) Console::print(message, ' ');
    std::vector<ColorString> segments;
    std::unique_ptr<MemoryRegion> region = allocate_or_fail(allocator, context, segments, alignment_exponent, bytes);
    Console::print_segments(segments);
    return region;
}

}  // namespace kvp
