// What the tests of the fp_ passes share: operands in the tests' in-memory
// far memory, a buffer with a guard after its end, a launcher that counts its
// jobs, the whole product through the entries or through the sequential
// passes alone, and GMP as the oracle of the product.
#pragma once

#include <gmp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "farmemory/in_memory_far.h"
#include "numbers/swap_fixture.h"
#include "platform/parallel/async_launcher.h"
#include "support/guarded_block.h"
#include "transforms/swap/fp_prime_kernel.h"
#include "transforms/swap/fp_swap_passes.h"

namespace kvp::test {

// The shape of a transform: 2^k points as 2^c rows, leaves 2^s, passes of at
// most `limit` levels.
struct FpPlan {
    uint32_t k;
    uint32_t c;
    uint32_t s;
    uint32_t limit;

    uint64_t points() const { return uint64_t{1} << k; }
    uint64_t columns() const { return uint64_t{1} << (k - c); }
    uint64_t transform_bytes() const { return points() * 8; }
};

// A pass buffer of `reserve + usable` bytes with a guard of 256 bytes after
// it that no pass may touch.
class FpTestBuffer {
public:
    static constexpr uint64_t guard_bytes = 256;
    static constexpr unsigned char guard_value = 0xA5;

    FpTestBuffer(uint64_t bytes, AsyncLauncher* launcher = nullptr) : m_bytes(bytes, guard_value, 0, guard_bytes, 8) {
        m_bytes.fill(0);
        buffer.bytes = bytes;
        buffer.data = m_bytes.data();
        buffer.launcher = launcher;
    }
    bool guards_intact() const { return m_bytes.guards_intact(); }

    FpSwapBuffer buffer;

private:
    test::GuardedArray<unsigned char> m_bytes;
};

inline std::vector<uint16_t> fp_random_words(uint64_t n, uint32_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<uint16_t> words(n);
    for (uint16_t& w : words) w = static_cast<uint16_t>(rng());
    if (n != 0) words.back() |= 0x8000;  // full length
    return words;
}

inline std::unique_ptr<InMemoryFarArray> fp_far_words(InMemoryFarAllocator& allocator,
                                                      const std::vector<uint16_t>& words, uint64_t bytes = 0) {
    auto array = allocator.create_array(std::max<uint64_t>(bytes, words.size() * 2));
    std::memcpy(array->data(), words.data(), words.size() * 2);
    return array;
}

// The words' value (little-endian 16-bit words).
inline void fp_mpz_words(mpz_t out, const uint16_t* words, uint64_t n) {
    if (n == 0) {
        mpz_set_ui(out, 0);
        return;
    }
    mpz_import(out, n, -1, sizeof(uint16_t), 0, 0, words);
}

// Whether result words plus the row carries the output state left at the
// start of each row of the transform array make a * b (a * a for a square).
inline bool fp_matches_gmp(const FpPlan& plan, const std::vector<uint16_t>& a, const std::vector<uint16_t>* b,
                           const unsigned char* result, const InMemoryFarArray& transform) {
    mpz_t x, y, expected, got, term;
    mpz_inits(x, y, expected, got, term, nullptr);
    fp_mpz_words(x, a.data(), a.size());
    if (b != nullptr) {
        fp_mpz_words(y, b->data(), b->size());
        mpz_mul(expected, x, y);
    } else {
        mpz_mul(expected, x, x);
    }
    std::vector<uint16_t> words(plan.points());
    std::memcpy(words.data(), result, plan.points() * 2);
    fp_mpz_words(got, words.data(), words.size());
    const uint64_t rows = uint64_t{1} << plan.c;
    for (uint64_t r = 0; r < rows; r++) {
        uint64_t carry;
        std::memcpy(&carry, transform.data() + r * plan.columns() * 8, 8);
        mpz_set_ui(term, carry);
        mpz_mul_2exp(term, term, 16 * (r + 1) * plan.columns());
        mpz_add(got, got, term);
    }
    const bool same = mpz_cmp(got, expected) == 0;
    mpz_clears(x, y, expected, got, term, nullptr);
    return same;
}

// The recursion of the entries, through the sequential passes alone.
inline void fp_sequential_down(const FpSwapKernel& kernel, const FpSwapBuffer& buffer, uint32_t e, uint64_t count,
                               FarMemory& far, uint64_t offset) {
    if (e == kernel.base_exp) return;
    const uint32_t d = get_radix(e, kernel.base_exp, kernel.layer_limit);
    const uint64_t columns = uint64_t{1} << (e - d);
    for (uint64_t i = 0; i < count; i++) {
        const uint64_t segment = offset + i * (kernel.point_bytes << e);
        fp_ss_vrk_sequential(nullptr, kernel, buffer, uint8_t{1}, d, columns, columns, e, 0, 0, far, segment);
        fp_sequential_down(kernel, buffer, e - d, uint64_t{1} << d, far, segment);
    }
}

inline void fp_sequential_up(const FpSwapKernel& kernel, const FpSwapBuffer& buffer, bool multiply, uint32_t e,
                             uint64_t count, FarMemory& far1, uint64_t offset1, FarMemory& far2, uint64_t offset2) {
    if (e == kernel.base_exp) {
        if (multiply) {
            fp_me_vtk_fmul_sequential(nullptr, kernel, buffer, count, far1, offset1, far2, offset2);
        } else {
            fp_me_vtk_fsqr_sequential(nullptr, kernel, buffer, count, far1, offset1, far2, offset2);
        }
        return;
    }
    const uint32_t d = get_radix(e, kernel.base_exp, kernel.layer_limit);
    const uint64_t columns = uint64_t{1} << (e - d);
    for (uint64_t i = 0; i < count; i++) {
        const uint64_t step = i * (kernel.point_bytes << e);
        fp_sequential_up(kernel, buffer, multiply, e - d, uint64_t{1} << d, far1, offset1 + step, far2,
                         offset2 + step);
        fp_ss_vrk_sequential(nullptr, kernel, buffer, uint8_t{0}, d, columns, columns, e, 0, 0, far1,
                             offset1 + step);
    }
}

// One whole product or square: its result words, the transform array of
// operand 1 (holding the row carries) and the flags.
struct FpProductRun {
    std::unique_ptr<InMemoryFarArray> result;
    std::unique_ptr<InMemoryFarArray> transform1;
    std::unique_ptr<InMemoryFarArray> transform2;
    uint64_t flags = 0;
};

// a * b (or a * a without b) through the entries, or through the sequential
// passes; the result window is [lo, hi) of the word-side bytes.
inline FpProductRun fp_run_product(InMemoryFarAllocator& allocator, const FpPlan& plan, const FpSwapKernel& kernel,
                                   const FpSwapBuffer& buffer, const std::vector<uint16_t>& a,
                                   const std::vector<uint16_t>* b, bool sequential, StatusNode* node = nullptr,
                                   uint64_t lo = 0, uint64_t hi = UINT64_MAX) {
    if (hi == UINT64_MAX) hi = plan.points() * 2;
    FpProductRun run;
    auto source1 = fp_far_words(allocator, a);
    run.transform1 = allocator.create_array(plan.transform_bytes());
    run.result = allocator.create_array(hi - lo);
    std::unique_ptr<InMemoryFarArray> source2;
    if (b != nullptr) {
        source2 = fp_far_words(allocator, *b);
        run.transform2 = allocator.create_array(plan.transform_bytes());
    }
    const uint64_t columns = plan.columns();
    auto forward = [&](InMemoryFarArray& source, uint64_t bytes, InMemoryFarArray& transform) {
        if (sequential) {
            fp_rs_vrk_forward_sequential(nullptr, kernel, buffer, 2, 0, bytes, source, 0, plan.c, columns, columns,
                                         plan.k, 0, transform, 0);
            fp_sequential_down(kernel, buffer, plan.k - plan.c, uint64_t{1} << plan.c, transform, 0);
        } else {
            fp_forward_transform(node, kernel, buffer, 2, source, 0, bytes, plan.k, plan.c, transform, 0);
        }
    };
    forward(*source1, a.size() * 2, *run.transform1);
    if (b != nullptr) forward(*source2, b->size() * 2, *run.transform2);
    InMemoryFarArray& operand2 = b != nullptr ? *run.transform2 : *run.transform1;
    if (sequential) {
        fp_sequential_up(kernel, buffer, b != nullptr, plan.k - plan.c, uint64_t{1} << plan.c, *run.transform1, 0,
                         operand2, 0);
        run.flags = fp_rs_vrk_inverse_sequential(nullptr, kernel, buffer, 2, 0, lo, *run.result, 0, hi, plan.c,
                                                 columns, columns, plan.k, 0, *run.transform1, 0);
    } else {
        run.flags = fp_inverse_transform(node, kernel, buffer, b != nullptr ? 1 : 0, 2, lo, *run.result, 0, hi,
                                         plan.k, plan.c, *run.transform1, 0, operand2, 0);
    }
    return run;
}

}  // namespace kvp::test
