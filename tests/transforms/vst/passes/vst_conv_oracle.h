// A run of packed rows for the convolution kernels and entries: tables and
// layout of one kernel length, random residues packed prime by prime, and
// the cyclic product of the whole run that the run's transforms give.
#pragma once

#include <gtest/gtest.h>
#include <immintrin.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "platform/aligned_malloc.h"
#include "transforms/vst/kernels/vst_kernel_oracle.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/kernels/vst_packed_form.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp::vst_oracle {

// 64-byte aligned, zeroed bytes.
class Buffer {
public:
    // std::aligned_alloc wants a size that is a multiple of the alignment, so the byte count is
    // rounded up to whole 64-byte lines: 100 bytes allocate 128. Zeroing and comparing use the
    // unrounded count.
    explicit Buffer(uint64_t bytes) : bytes_(bytes), data_(std::aligned_alloc(64, (bytes + 63) / 64 * 64)) {
        std::memset(data_, 0, bytes);
    }
    ~Buffer() { std::free(data_); }
    // Makes a deep copy by way of the sizing constructor, so both objects free their own memory.
    // Assignment is deleted, which leaves construction as the one way to duplicate a buffer.
    Buffer(const Buffer& other) : Buffer(other.bytes_) { std::memcpy(data_, other.data_, bytes_); }
    Buffer& operator=(const Buffer&) = delete;
    void* data() const { return data_; }
    double* doubles() const { return static_cast<double*>(data_); }
    // Compares bits, not numbers: 0.0 and -0.0 count as different.
    bool operator==(const Buffer& other) const {
        return bytes_ == other.bytes_ && !std::memcmp(data_, other.data_, bytes_);
    }

private:
    uint64_t bytes_;
    void* data_;
};

// The tables of one (primes, base) with three levels (or log2 blocks, if
// more) above kernel level k, and a layout of that kernel; a run of `blocks`
// packed rows.
class ConvRun {
public:
    ConvRun(int primes, int base, int k, int blocks) : blocks_(blocks) {
        // The smallest level count, at least 3, whose power of two covers the blocks: 5 blocks
        // stay at 3, 16 blocks need 4. The kernel's own k levels are added afterwards.
        uint32_t levels = 3;
        while ((1 << levels) < blocks) ++levels;
        levels += uint32_t(k);
        // The spec lookup is dereferenced unchecked, so primes and base must name an existing
        // spec.
        vst_tables_setup(tables_, *vst_find_spec(primes, base), VstLevelPair{levels, levels});
        VstTables::allocate(tables_);
        // Must come first, since the strides below derive from kernel_vectors. The block stride
        // leaves one spare vector after a block. Packing turns 16 doubles (128 bytes) into 96,
        // hence the factor 3/4: 8 vectors give a stride of 9 and a packed block of 6.
        layout_.pick_kernel(base, k);
        layout_.block_stride = layout_.kernel_vectors + 1;
        layout_.packed_block = layout_.kernel_vectors * 3 / 4;
        layout_.packed_row = uint64_t(primes) * layout_.packed_block;
    }
    ~ConvRun() { aligned_free(tables_.prime_records); }
    ConvRun(const ConvRun&) = delete;
    ConvRun& operator=(const ConvRun&) = delete;

    const VstTables& tables() const { return tables_; }
    // Mutable on purpose of use: buffer sizes and block offsets are read from the layout at call
    // time, so a change belongs before the buffers are made.
    VstLayout& layout() { return layout_; }
    int primes() const { return tables_.primes; }
    uint32_t length() const { return uint32_t(layout_.kernel_length); }
    uint32_t points() const { return length() * uint32_t(blocks_); }
    int64_t p(int i) const { return int64_t(tables_.prime_records[i].prime_scalar); }

    Buffer packed() const { return Buffer(uint64_t(blocks_) * layout_.packed_row * 32); }
    Buffer workspace() const { return Buffer(2 * uint64_t(blocks_) * layout_.block_stride * 32); }
    Buffer scratch() const { return Buffer(uint64_t(length()) * 8); }
    // Layout strides count 32-byte vectors, hence the factor 32. Neither the prime i nor the row r
    // is range-checked.
    const char* block(const Buffer& x, int i, int r) const {
        return static_cast<const char*>(x.data()) + (r * layout_.packed_row + i * layout_.packed_block) * 32;
    }

    // Random balanced residues, prime i's points n = r * L + j in block r.
    std::vector<std::vector<int64_t>> random(std::mt19937_64& rng) const {
        std::vector<std::vector<int64_t>> x(primes());
        for (int i = 0; i < primes(); ++i) {
            // The range is symmetric about zero; a prime of 17 would give -8 to 8.
            std::uniform_int_distribution<int64_t> value(-(p(i) - 1) / 2, (p(i) - 1) / 2);
            for (uint32_t n = 0; n < points(); ++n) x[i].push_back(value(rng));
        }
        return x;
    }
    Buffer pack(const std::vector<std::vector<int64_t>>& x) const {
        Buffer out = packed();
        alignas(32) double v[16];
        for (int i = 0; i < primes(); ++i) {
            const VstPrimeRecord& record = tables_.prime_records[i];
            // Steps by whole groups of 16 points, so the kernel length must be a multiple of 16.
            // With length 32, n = 48 falls in row 1 at byte 96 of the prime's block.
            for (uint32_t n = 0; n < points(); n += 16) {
                for (int t = 0; t < 16; ++t) v[t] = double(x[i][n + t]);
                void* at = const_cast<char*>(block(out, i, int(n / length()))) + (n % length()) / 16 * 96;
                vst_pack_residue_group(_mm256_load_pd(v), _mm256_load_pd(v + 4), _mm256_load_pd(v + 8),
                                       _mm256_load_pd(v + 12), _mm256_load_pd(record.prime.lane),
                                       _mm256_load_pd(record.neg_inverse.lane), at);
            }
        }
        // Orders any non-temporal stores of the packing before whatever follows.
        _mm_sfence();
        return out;
    }
    std::vector<std::vector<int64_t>> unpack(const Buffer& x) const {
        std::vector<std::vector<int64_t>> out(primes());
        alignas(32) double v[16];
        for (int i = 0; i < primes(); ++i)
            for (uint32_t n = 0; n < points(); n += 16) {
                __m256d a, b, c, d;
                vst_unpack_residue_group(block(x, i, int(n / length())) + (n % length()) / 16 * 96, a, b, c, d);
                _mm256_store_pd(v, a), _mm256_store_pd(v + 4, b), _mm256_store_pd(v + 8, c);
                _mm256_store_pd(v + 12, d);
                // Reduces to a common representative, so signed results compare equal to the
                // oracle's integers.
                for (int t = 0; t < 16; ++t) out[i].push_back(residue(v[t], p(i)));
            }
        return out;
    }
    // N * (x (*) y) mod p_i, N the run's points: what the kernels leave.
    std::vector<int64_t> expected(const std::vector<int64_t>& x, const std::vector<int64_t>& y, int i) const {
        return scaled_convolution(x, y, this->p(i));
    }
    void expect_product(const Buffer& result, const std::vector<std::vector<int64_t>>& x,
                        const std::vector<std::vector<int64_t>>& y) const {
        const auto got = unpack(result);
        // A failed ASSERT leaves this helper at the first bad prime but does not stop the calling
        // test, which goes on after the call.
        for (int i = 0; i < primes(); ++i) ASSERT_EQ(got[i], expected(x[i], y[i], i)) << "prime " << i;
    }

private:
    VstTables tables_{};
    VstLayout layout_{};
    int blocks_;
};

}  // namespace kvp::vst_oracle
