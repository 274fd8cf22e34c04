/*
 * Wraps each system allocation in a small header and two guard words, so that the release can find
 * the original block and notice writes just outside the requested bytes. aligned_malloc stores the
 * start and size below the pointer it returns, and aligned_free reads them back after checking the
 * front guard. The noexcept releases turn a library exception into a report and program exit. The
 * padded scratch pair is separate: it has no guards, and its blocks must not be mixed with the
 * others.
 */
#include "platform/aligned_malloc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/raise.h"

namespace kvp {

namespace {

// Goes through memcpy because the back guard sits at p + bytes, which need not be a multiple of 8.
uint64_t load_u64(const unsigned char* at) {
    uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void store_u64(unsigned char* at, uint64_t value) { std::memcpy(at, &value, sizeof value); }

void* system_malloc(uint64_t bytes) { return std::malloc(bytes); }

// Shared by all threads. Blocks from a replacement still end in std::free, so it must return
// memory that std::free accepts.
std::atomic<MallocCall> malloc_call{&system_malloc};

[[noreturn]] [[gnu::cold]] [[gnu::noinline]] void throw_guard_damaged(const char* message) {
    throw AlgorithmFailedException("aligned_free()", message);
}

// A release failure inside a destructor cannot propagate; report it as the
// top-level guard would and end the run.
[[noreturn]] [[gnu::cold]] [[gnu::noinline]] void report_and_exit(const Exception& failure) noexcept {
    failure.print();
    exit_program(1);
}

}  // namespace

void* aligned_malloc(uint64_t bytes, uint64_t alignment) {
    const uint64_t a = alignment < 8 ? 8 : alignment;
    if ((a & (a - 1)) != 0) throw_invalid_parameters("aligned_malloc()", "Alignment must be a power of two.");

    uint64_t total;
    // The extra 32 bytes are three header words and the back guard; a covers the rounding.
    if (__builtin_add_overflow(bytes, a, &total) || __builtin_add_overflow(total, uint64_t{32}, &total)) {
        throw std::bad_alloc();
    }
    void* base = malloc_call.load(std::memory_order_relaxed)(total);
    if (base == nullptr) throw std::bad_alloc();

    const uintptr_t start = reinterpret_cast<uintptr_t>(base);
    // Rounding down and then adding a puts p strictly above start + 24, so the header fits. With
    // start 0x1028, a 64 and 100 bytes, p is 0x1080 and the back guard ends at 0x10ec, exactly
    // start + 196.
    unsigned char* p = reinterpret_cast<unsigned char*>(((start + 24) & ~static_cast<uintptr_t>(a - 1)) + a);
    store_u64(p - 24, static_cast<uint64_t>(start));
    store_u64(p - 16, bytes);
    write_guard_words(p, bytes);
    return p;
}

void write_guard_words(unsigned char* p, uint64_t bytes) {
    store_u64(p - 8, aligned_front_guard);
    store_u64(p + bytes, aligned_back_guard);
}

const char* damaged_guard_words(const unsigned char* p, uint64_t bytes) {
    if (load_u64(p - 8) != aligned_front_guard) return "Memory buffer has been underrun.";
    if (load_u64(p + bytes) != aligned_back_guard) return "Memory buffer has been overrun.";
    return nullptr;
}

void* aligned_malloc_named(uint64_t bytes, uint64_t alignment, const char* function, const char* what) {
    try {
        return aligned_malloc(bytes, alignment);
    } catch (const std::bad_alloc&) {
        throw MemoryAllocationFailedException(function, what, bytes);
    }
}

MallocCall set_malloc_call(MallocCall call) {
    return malloc_call.exchange(call != nullptr ? call : &system_malloc, std::memory_order_acq_rel);
}

void aligned_free(void* pointer) {
    if (pointer == nullptr) return;
    unsigned char* p = static_cast<unsigned char*>(pointer);
    // Checked before the size is read: an underrun may have changed the size too, and the back
    // guard would then be sought at a wrong address.
    if (load_u64(p - 8) != aligned_front_guard) throw_guard_damaged("Memory buffer has been underrun.");
    if (const char* damage = damaged_guard_words(p, load_u64(p - 16))) throw_guard_damaged(damage);
    std::free(reinterpret_cast<void*>(static_cast<uintptr_t>(load_u64(p - 24))));
}

void aligned_free_or_exit(void* p) noexcept {
    try {
        aligned_free(p);
    } catch (const Exception& failure) {
        report_and_exit(failure);
    }
}

AlignedBufferAllocator& default_buffer_allocator() {
    // Never destroyed: owners may release through it during static destruction.
    static AlignedBufferAllocator* const instance = new AlignedBufferAllocator();
    return *instance;
}

// An exception not derived from Exception leaves this noexcept function through std::terminate,
// without the report.
void release_or_exit(BufferAllocator& allocator, void* p) noexcept {
    try {
        allocator.release(p);
    } catch (const Exception& failure) {
        report_and_exit(failure);
    }
}

void* padded_scratch_allocate(uint64_t bytes) {
    uint64_t total;
    if (__builtin_add_overflow(bytes, uint64_t{64}, &total)) throw std::bad_alloc();
    void* block = nullptr;
    if (posix_memalign(&block, 64, total) != 0) throw std::bad_alloc();
    // The offset equals the alignment, so the user pointer stays 64-byte aligned.
    return static_cast<unsigned char*>(block) + 64;
}

void padded_scratch_release(void* user_pointer) {
    if (user_pointer == nullptr) return;
    std::free(static_cast<unsigned char*>(user_pointer) - 64);
}

}  // namespace kvp
