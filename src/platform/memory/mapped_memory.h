// The "mmap" allocator (anonymous mappings, optionally on 2 MiB large pages
// and locked; normal pages that stand in for large ones are hinted toward the
// system's transparent large pages), the release of mapped regions, and the
// allocation screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/text_format.h"
#include "platform/memory/memory_allocator.h"

namespace kvp {

inline constexpr uint64_t normal_page_size = 4096;
inline constexpr uint64_t large_page_size = 2097152;

// A region that is one mapping; the usable bytes lie inside it. The
// interleave regions share this release.
class MappedRegion : public MemoryRegion {
public:
    void* mapping = nullptr;      // start of the whole mapping, null when nothing is mapped
    uint64_t mapping_length = 0;  // bytes of the whole mapping

    // Unmaps once; a failed unmap is a warning. Pointer and mapping end null.
    void release();
    ~MappedRegion() override;
};

class MmapAllocator final : public MemoryAllocator {
public:
    OptionalFlagConfig LargePages{"LargePages", 1};
    OptionalFlagConfig LockedPages{"LockedPages", 1};

    const char* name() const override { return "mmap"; }
    const char* label() const override { return "POSIX mmap()"; }
    bool usable() const override;
    std::unique_ptr<MemoryRegion> allocate(AllocationContext& context, uint32_t alignment_exponent,
                                           uint64_t bytes) override;
    std::unique_ptr<Object> settings_object() const override;
    std::unique_ptr<MemoryAllocator> clone() const override;
    std::unique_ptr<Object> allocator_object() const override;
    int print_settings(int first_item) const override;
    void settings_menu(int item) override;
};

const MemoryAllocatorType& mmap_allocator_type();

// The page lock of a fresh region [p, p + size), taken before its fill so
// that the fill's faults lock the pages as they bring them in. Mode 0 (or
// no bytes) locks nothing. locked becomes size when the lock holds, else 0;
// false when it does not hold and the mode is "forced" (2).
bool lock_fresh_pages(void* p, uint64_t size, int32_t mode, uint64_t& locked);

// True when this process may lock pages; otherwise prints the CAP_IPC_LOCK
// warning (on every such call) and answers false.
bool page_lock_check();

// The system calls behind the mapped regions, replaceable so that tests can
// play a machine without large pages or without the right to lock.
namespace MappedMemorySystem {
// Anonymous private read-write mapping, its pages left to the first touch;
// null on failure.
using MapCall = void* (*)(uint64_t length, bool large_pages);
// Locks [p, p + bytes), the pages not yet there as they are faulted in;
// true on success.
using LockCall = bool (*)(void* p, uint64_t bytes);
// Asks that [p, p + bytes) be backed by transparent large pages where the
// system can; a hint it may ignore.
using AdviseCall = void (*)(void* p, uint64_t bytes);
// Each returns the call it replaced; null restores the system's own.
MapCall set_map_call(MapCall call);
LockCall set_lock_call(LockCall call);
AdviseCall set_advise_call(AdviseCall call);
void* map(uint64_t length, bool large_pages);
bool lock(void* p, uint64_t bytes);
void advise_large_pages(void* p, uint64_t bytes);
}  // namespace MappedMemorySystem

// The screen segments of a region: ('G', total) and ('Y', "  (items)").
std::vector<ColorString> allocation_report(const PlacementReport& report);

// The placement text of the stress-test workers; empty when there is nothing to say.
std::string describe_placement(const PlacementReport& report);

// 0 bytes: an empty region and the segment ('g', "0 bytes") without calling
// the allocator. A region the allocator could not give is no region at all
// (null), the segments left as they were.
std::unique_ptr<MemoryRegion> allocate_or_null(MemoryAllocator& allocator, AllocationContext& context,
                                               std::vector<ColorString>& segments, uint32_t alignment_exponent,
                                               uint64_t bytes);

// Prints "Large heap allocation failed." with the size and ends the program
// with exit code 1.
[[noreturn]] void fail_allocation(uint64_t bytes);

// allocate_or_null, whose null ends the program through fail_allocation.
std::unique_ptr<MemoryRegion> allocate_or_fail(MemoryAllocator& allocator, AllocationContext& context,
                                               std::vector<ColorString>& segments, uint32_t alignment_exponent,
                                               uint64_t bytes);

// Prints the message (may be null) without a line feed, allocates and prints
// the screen line.
std::unique_ptr<MemoryRegion> allocate_with_report(const char* message, MemoryAllocator& allocator,
                                                   AllocationContext& context, uint32_t alignment_exponent,
                                                   uint64_t bytes);

}  // namespace kvp
