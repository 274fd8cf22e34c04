// Aligned blocks with a guard word on each side, and the small allocator
// interface that owning objects keep beside their blocks.
//
// Layout around the returned pointer p (64-bit fields):
//   p - 24  start of the underlying system allocation
//   p - 16  requested size
//   p - 8   front guard
//   p + size  back guard (at that exact byte, not necessarily 8-aligned)
#pragma once

#include <cstdint>

namespace kvp {

inline constexpr uint64_t aligned_front_guard = 0xea097be64bd0187dULL;
inline constexpr uint64_t aligned_back_guard = 0xc72bf73f0559cfe4ULL;

// The two guard words around the `bytes` at `p` (at p - 8 and p + bytes),
// and their check: null while both hold, else "Memory buffer has been
// underrun." or "... overrun.", the front guard first. For regions laid out
// by others, such as a run's twiddle tables.
void write_guard_words(unsigned char* p, uint64_t bytes);
const char* damaged_guard_words(const unsigned char* p, uint64_t bytes);

// Alignments below 8 are raised to 8; the result must be a power of two, else
// InvalidParametersException("aligned_malloc()", "Alignment must be a power
// of two."). No memory (or a size that overflows) raises std::bad_alloc.
void* aligned_malloc(uint64_t bytes, uint64_t alignment);

// As aligned_malloc, for the large blocks of a computation: no memory raises
// MemoryAllocationFailedException (function, `what`, bytes), which names the
// block and its size, instead of a bare std::bad_alloc.
void* aligned_malloc_named(uint64_t bytes, uint64_t alignment, const char* function, const char* what);

// The allocation under aligned_malloc, replaceable so that tests can refuse
// memory without exhausting it. Installs `call` (null restores std::malloc)
// and returns the previous one.
using MallocCall = void* (*)(uint64_t bytes);
MallocCall set_malloc_call(MallocCall call);

// Null does nothing. A damaged guard raises AlgorithmFailedException
// ("aligned_free()", "Memory buffer has been underrun." / "... overrun.");
// the front guard is checked first, and a damaged block is never freed.
void aligned_free(void* p);

// For destructors: as aligned_free, but a damaged guard is reported and ends
// the program with exit code 1 instead of escaping the destructor.
void aligned_free_or_exit(void* p) noexcept;

// The deleter of an owned aligned_malloc block: aligned_free_or_exit.
struct AlignedBlockRelease {
    void operator()(void* p) const noexcept { aligned_free_or_exit(p); }
};

class BufferAllocator {
public:
    virtual ~BufferAllocator() = default;
    virtual void* allocate(uint64_t bytes, uint64_t alignment) = 0;
    // Null does nothing.
    virtual void release(void* p) = 0;
};

// The standard allocator: aligned_malloc / aligned_free. Stateless.
class AlignedBufferAllocator final : public BufferAllocator {
public:
    void* allocate(uint64_t bytes, uint64_t alignment) override { return aligned_malloc(bytes, alignment); }
    void release(void* p) override { aligned_free(p); }
};

// Shared instance for the whole run; never destroyed.
AlignedBufferAllocator& default_buffer_allocator();

// For destructors of owning objects: a failure of the release is reported and
// ends the program with exit code 1.
void release_or_exit(BufferAllocator& allocator, void* p) noexcept;

// Padded scratch buffer: 64-byte aligned, the user pointer 64 bytes past the
// start of the block. Release of null does nothing.
void* padded_scratch_allocate(uint64_t bytes);
void padded_scratch_release(void* user_pointer);

}  // namespace kvp
