// One mode of the Vector Transform's data kernels set up for the benchmarks
// that time them: its tables and the blocks of an operand of a given size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_support.h"
#include "platform/aligned_malloc.h"
#include "transforms/vst/kernels/vst_input_kernels.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp::bench {

// Zeroed, 64-byte aligned bytes.
struct Buffer {
    void* p;
    explicit Buffer(uint64_t bytes) : p(kvp::aligned_malloc(bytes, 64)) { std::memset(p, 0, bytes); }
    ~Buffer() { kvp::aligned_free(p); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    template <typename T>
    T* as() const { return static_cast<T*>(p); }
};

inline double gbs(uint64_t bytes, double seconds) { return double(bytes) / seconds * 1e-9; }

// The stage benchmarks' arguments [MB of words] [block length], defaults 16
// and 128; false, with the message, unless the length is a multiple of
// `multiple`, at least 32.
inline bool block_arguments(int argc, char** argv, uint64_t multiple, uint64_t& bytes, uint64_t& length) {
    bytes = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 16) << 20;
    length = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 128;
    if (length >= 32 && length % multiple == 0) return true;
    std::printf("block length: a multiple of %llu, at least 32\n", static_cast<unsigned long long>(multiple));
    return false;
}


// One mode's tables and the blocks of an operand of about `bytes` of words.
struct VstModeSetup {
    int n;
    uint64_t length;
    uint64_t blocks;
    uint64_t block_words;
    uint64_t word_bytes;
    kvp::VstTables tables{};
    kvp::VstLayout layout;

    VstModeSetup(int n, uint64_t length, uint64_t bytes) : n(n), length(length) {
        block_words = kvp::vst_input_words(n, length);
        blocks = bytes / (block_words * 4);
        word_bytes = blocks * block_words * 4;
        kvp::vst_tables_setup(tables, *kvp::vst_find_spec(n, 1), kvp::VstLevelPair{13, 9});
        kvp::VstTables::allocate(tables);
        layout.kernel_vectors = length / 4;
        layout.block_stride = length / 4 + 1;
    }
    ~VstModeSetup() { kvp::aligned_free(tables.prime_records); }
    VstModeSetup(const VstModeSetup&) = delete;
    VstModeSetup& operator=(const VstModeSetup&) = delete;
    uint64_t row_doubles() const { return 4 * layout.block_stride * n; }
};

// GB/s of a plain copy of `bytes`.
inline double plain_copy_gbs(uint64_t bytes) {
    Buffer from(bytes), to(bytes);
    std::memset(from.p, 0x5A, bytes);
    return gbs(bytes, seconds_per_run([&] { std::memcpy(to.p, from.p, bytes); }));
}

}  // namespace kvp::bench
