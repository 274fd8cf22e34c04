/*
 * Checks the aligned allocator through the words it keeps around a block: the system pointer at p
 * - 24, the size at p - 16, a front guard at p - 8 and a back guard right after the last byte.
 * Tests allocate, inspect or damage the block, then free it, and the free is itself a check
 * because it throws when a guard has changed. Paths that end the process run in a child, whose
 * exit code and output the parent reads. A replaced system allocation call stays in force until it
 * is set again, so its test restores it.
 */
#include "platform/aligned_malloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string>

#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "platform/memory/memory_allocator.h"
#include "support/child_process.h"
#include "support/expect_exception.h"

namespace kvp {
namespace {

using test::run_in_child;

// Copies with memcpy because a back guard can start at any byte, such as p + 13, where reading
// through a uint64_t pointer would be undefined.
uint64_t word_at(const void* p) {
    uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

unsigned char* bytes_of(void* p) { return static_cast<unsigned char*>(p); }

// Plain output, no pause, so a child's text can be compared whole.
void quiet_console() {
    Console::color_enabled = false;
    pause_level = -2;
    pause_on_exit = false;
}

TEST(MemoryAlignedMalloc, SmallAlignmentsAreRaisedToEight) {
    // 3, 5, 6 and 7 are not powers of two yet are accepted, so the raise to 8 has to come before
    // the power-of-two check; 0 takes the same path.
    for (uint64_t alignment : {0, 1, 2, 3, 4, 5, 6, 7, 8}) {
        SCOPED_TRACE(alignment);
        void* p = aligned_malloc(24, alignment);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        aligned_free(p);
    }
}

TEST(MemoryAlignedMalloc, AlignmentThatIsNotAPowerOfTwoIsRefused) {
    for (uint64_t alignment : {12, 24, 4097}) {
        SCOPED_TRACE(alignment);
        test::expect_string_exception<InvalidParametersException>([&] { aligned_malloc(16, alignment); },
                                                            "aligned_malloc()", "Alignment must be a power of two.");
    }
}

TEST(MemoryAlignedMalloc, HeaderAndGuardsSurroundTheBlock) {
    struct Case {
        uint64_t bytes;
        uint64_t alignment;
    };
    // The size 5000 puts the back guard on a multiple of 8 and the other three do not; the
    // alignment 4096 allows the widest gap in front of p.
    for (const Case c : {Case{13, 8}, Case{100, 64}, Case{5000, 4096}, Case{1, 32}}) {
        SCOPED_TRACE(c.bytes);
        unsigned char* p = bytes_of(aligned_malloc(c.bytes, c.alignment));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.alignment, 0u);
        const uintptr_t base = static_cast<uintptr_t>(word_at(p - 24));
        // At least the header before p, at most alignment + 24 bytes skipped.
        EXPECT_GE(reinterpret_cast<uintptr_t>(p) - base, 24u);
        EXPECT_LE(reinterpret_cast<uintptr_t>(p) - base, c.alignment + 24);
        EXPECT_EQ(word_at(p - 16), c.bytes);
        EXPECT_EQ(word_at(p - 8), aligned_front_guard);
        // The back guard sits at the exact end, aligned or not, and inside
        // the size + alignment + 32 bytes taken from the system.
        EXPECT_EQ(word_at(p + c.bytes), aligned_back_guard);
        // With the gap at its limit of alignment + 24, the guard's 8 bytes end exactly where the
        // system block ends, since 24 + 8 = 32.
        EXPECT_LE(reinterpret_cast<uintptr_t>(p) + c.bytes + 8, base + c.bytes + c.alignment + 32);
        std::memset(p, 0xFF, c.bytes);
        aligned_free(p);
    }
}

TEST(MemoryAlignedMalloc, ZeroBytesHasItsBackGuardAtThePointer) {
    for (uint64_t alignment : {8, 64, 4096}) {
        unsigned char* p = bytes_of(aligned_malloc(0, alignment));
        ASSERT_NE(p, nullptr);
        // p + 0 is where the back guard starts, so the two guards meet at p and the caller has no
        // byte to write.
        EXPECT_EQ(word_at(p), aligned_back_guard);
        EXPECT_EQ(word_at(p - 8), aligned_front_guard);
        EXPECT_NO_THROW(aligned_free(p));
    }
}

TEST(MemoryAlignedMalloc, SizeThatOverflowsIsBadAlloc) {
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    // Adding the alignment and 32 would wrap: max - 20 + 40 is 19 in 64 bits, and a request for 19
    // bytes would succeed.
    EXPECT_THROW(aligned_malloc(max - 20, 8), std::bad_alloc);
    EXPECT_THROW(aligned_malloc(uint64_t{1} << 62, 8), std::bad_alloc);
}

// The system's refusal, through the seam: a bare std::bad_alloc from
// aligned_malloc, the named failure with the size from aligned_malloc_named.
void* no_memory(uint64_t) { return nullptr; }

TEST(MemoryAlignedMalloc, RefusedMemoryIsNamedWithItsSize) {
    const MallocCall previous = set_malloc_call(&no_memory);
    EXPECT_THROW(aligned_malloc(4096, 64), std::bad_alloc);
    std::string type;
    uint64_t size = 0;
    std::string message;
    try {
        aligned_malloc_named(123456789, 64, "", "Working Tables");
    } catch (const MemoryAllocationFailedException& e) {
        type = e.allocation_type;
        size = e.allocation_size;
        message = e.message;
    }
    // Put back before anything below allocates; with no_memory still in place the allocation at
    // the end of this test would be refused.
    set_malloc_call(previous);
    EXPECT_EQ(type, "Working Tables");
    EXPECT_EQ(size, 123456789u);
    // 123456789 / 1048576 is 117.7, shown rounded as 118.
    EXPECT_EQ(message, "Allocation Type:  Working Tables\nAllocation Size:  123,456,789 ( 118 MiB)");
    // The system's allocation again.
    void* p = aligned_malloc_named(100, 64, "", "Small");
    EXPECT_NE(p, nullptr);
    aligned_free(p);
}

TEST(MemoryAlignedFree, DamagedGuardsRaiseAndFrontIsCheckedFirst) {
    struct Case {
        const char* name;
        bool before;
        bool after;
        const char* message;
    };
    // The last row fixes the order of the checks: with the back guard read first it would report
    // an overrun.
    const Case cases[] = {
        {"one byte past", false, true, "Memory buffer has been overrun."},
        {"one byte before", true, false, "Memory buffer has been underrun."},
        {"both ends", true, true, "Memory buffer has been underrun."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t size = 13;  // the back guard starts at an unaligned byte
        unsigned char* p = bytes_of(aligned_malloc(size, 16));
        // p[-1] is the last byte of the front guard and p[size] the first of the back guard.
        // Flipping one bit always changes the byte, and flipping it again further down restores
        // it.
        if (c.before) p[-1] ^= 1;
        if (c.after) p[size] ^= 1;
        // A damaged block is never given back; mend the guards and free it.
        test::expect_string_exception<AlgorithmFailedException>([&] { aligned_free(p); }, "aligned_free()", c.message);
        if (c.before) p[-1] ^= 1;
        if (c.after) p[size] ^= 1;
        aligned_free(p);
    }
}

TEST(MemoryAlignedFree, NullDoesNothing) {
    EXPECT_NO_THROW(aligned_free(nullptr));
    EXPECT_NO_THROW(default_buffer_allocator().release(nullptr));
    EXPECT_NO_THROW(padded_scratch_release(nullptr));
}

// Owners free their blocks in destructors, where a failure cannot escape: it
// is reported and the program ends with exit code 1.
TEST(MemoryAlignedFree, DamageFoundInADestructorEndsWithExitCodeOne) {
    struct Case {
        const char* name;
        long offset;  // from p, p + size for the back
        bool back;
        const char* message;
    };
    const Case cases[] = {
        {"past the end", 0, true, "Memory buffer has been overrun."},
        {"before the start", -1, false, "Memory buffer has been underrun."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = run_in_child([&] {
            quiet_console();
            struct Owner {
                unsigned char* block = bytes_of(aligned_malloc(10, 8));
                // A destructor is noexcept by default, so an exception leaving it would call
                // std::terminate and the child would not end with exit code 1.
                ~Owner() { aligned_free_or_exit(block); }
            };
            {
                // The inner scope closes before the print, so the free runs first and "survived"
                // appears only if it returned.
                Owner owner;
                // Index 10 + 0 is the first byte of the back guard and index -1 the last byte of
                // the front guard. A stored 0 is damage only where the guard byte is not 0
                // already.
                owner.block[c.back ? 10 + c.offset : c.offset] = 0;
            }
            Console::print("survived");
        });
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.term_signal, 0);
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("aligned_free()"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("survived"), std::string::npos);
    }
}

TEST(MemoryAlignedFree, ReleaseThroughTheBufferAllocatorInADestructor) {
    auto result = run_in_child([] {
        quiet_console();
        BufferAllocator& allocator = default_buffer_allocator();
        unsigned char* p = bytes_of(allocator.allocate(7, 64));
        p[7] = 0;
        release_or_exit(allocator, p);
        Console::print("survived");
    });
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.output.find("Memory buffer has been overrun."), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("survived"), std::string::npos);
}

TEST(MemoryBufferAllocator, StandardAllocatorIsAlignedMalloc) {
    AlignedBufferAllocator& allocator = default_buffer_allocator();
    EXPECT_EQ(&allocator, &default_buffer_allocator());
    unsigned char* p = bytes_of(allocator.allocate(100, 128));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 128, 0u);
    EXPECT_EQ(word_at(p - 16), 100u);
    EXPECT_EQ(word_at(p + 100), aligned_back_guard);
    // Either way of giving it back is the same.
    aligned_free(p);
    release_or_exit(allocator, allocator.allocate(1, 8));
}

TEST(MemoryPaddedScratch, UserPointerIs64BytesIntoAnAlignedBlock) {
    unsigned char* p = bytes_of(padded_scratch_allocate(1000));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    // The 64 bytes before p and the 1000 asked for make 1064, and the caller may write all of
    // them.
    std::memset(p - 64, 0, 1064);
    padded_scratch_release(p);
}

}  // namespace
}  // namespace kvp
