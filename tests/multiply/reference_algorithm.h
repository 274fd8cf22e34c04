// Test-only pieces shared by the multiplication tests: a reference algorithm
// that multiplies at any size through the basecase/Karatsuba kernels and
// checks every result against GMP, a table that routes large products to it,
// and small helpers for exact products and guarded buffers.
#pragma once

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "multiply/algorithm_table.h"
#include "multiply/bkt_algorithm.h"
#include "numbers/karatsuba.h"
#include "numbers/compute_context.h"
#include "numbers/numbers_fixture.h"
#include "support/guarded_block.h"

namespace kvp::test {

// Exact product words [s, e) of a * b (no cuts), from GMP.
template <typename W>
std::vector<W> gmp_product_window(const W* a, uint64_t na, const W* b, uint64_t nb, uint64_t s, uint64_t e) {
    Mpz x, y;
    mpz_from_words(x, a, na);
    mpz_from_words(y, b, nb);
    mpz_mul(x, x, y);
    std::vector<W> all = words_from_mpz<W>(x, na + nb);
    return std::vector<W>(all.begin() + s, all.begin() + e);
}

template <typename W>
std::vector<W> gmp_product(const std::vector<W>& a, const std::vector<W>& b) {
    return gmp_product_window(a.data(), a.size(), b.data(), b.size(), 0, a.size() + b.size());
}

// A word buffer with guard words after the `size` words the code may write.
template <typename W>
class Guarded : public GuardedArray<W> {
public:
    static constexpr W guard = static_cast<W>(0x5a5a5a5a5a5a5a5aull);
    static constexpr uint64_t guard_words = 8;

    explicit Guarded(uint64_t size) : GuardedArray<W>(size, guard, 0, guard_words) {}
    std::vector<W> contents() const { return this->values(); }
};

// Scratch of a given byte size, 64-byte aligned, with guard bytes behind.
class GuardedScratch {
public:
    static constexpr unsigned char guard = 0xa5;
    static constexpr uint64_t guard_bytes = 64;

    explicit GuardedScratch(uint64_t bytes) : block_(bytes, guard, 0, guard_bytes) { block_.fill(0xee); }

    void* data() { return block_.data(); }
    bool guards_intact() const { return block_.guards_intact(); }
    ComputeContext context() {
        ComputeContext ctx;
        ctx.scratch = block_.data();
        ctx.scratch_bytes = block_.size();
        return ctx;
    }

private:
    GuardedArray<unsigned char> block_;
};

// Multiplies at any size through the basecase/Karatsuba object (whose kernels
// have no size limit) and checks every full result against GMP. It counts
// its destructions so tables that own it can be checked.
template <typename W>
class ReferenceAlgorithm final : public MulAlgorithm<W> {
public:
    explicit ReferenceAlgorithm(int* destroyed = nullptr)
        : MulAlgorithm<W>(~uint64_t(0), "REF", "Reference", nullptr, nullptr), destroyed_(destroyed) {}
    ~ReferenceAlgorithm() override {
        if (destroyed_) ++*destroyed_;
    }

    uint64_t memory_sizes(uint64_t& spectrum_bytes, uint64_t& work_bytes, uint64_t length,
                          uint64_t tasks) const override {
        return bkt().memory_sizes(spectrum_bytes, work_bytes, length, tasks);
    }
    SizedMultiplier* build(void* buffer, uint64_t length, uint64_t tasks) const override {
        return bkt().build(buffer, length, tasks);
    }
    void sqr(const ComputeContext& ctx, W* out, const W* in, uint64_t n) const override {
        bkt().sqr(ctx, out, in, n);
        check(out, in, n, in, n);
    }
    void mul(const ComputeContext& ctx, W* out, const W* a, uint64_t na, const W* b, uint64_t nb) const override {
        bkt().mul(ctx, out, a, na, b, nb);
        check(out, a, na, b, nb);
    }
    void sqr_truncated(const ComputeContext& ctx, W* out, uint64_t s, uint64_t e, const W* in,
                       uint64_t n) const override {
        bkt().sqr_truncated(ctx, out, s, e, in, n);
    }
    void mul_truncated(const ComputeContext& ctx, W* out, uint64_t s, uint64_t e, const W* a, uint64_t na,
                       const W* b, uint64_t nb) const override {
        bkt().mul_truncated(ctx, out, s, e, a, na, b, nb);
    }

private:
    static const BasecaseKaratsuba<W>& bkt() { return bkt_algorithm<W>(); }
    static void check(const W* out, const W* a, uint64_t na, const W* b, uint64_t nb) {
        const std::vector<W> expected = gmp_product_window(a, na, b, nb, 0, na + nb);
        EXPECT_EQ(std::vector<W>(out, out + na + nb), expected) << "reference product of " << na << " x " << nb;
    }

    int* destroyed_;
};

// "BKT" up to the basecase/Karatsuba row of the start-up tables, then the
// reference algorithm (owned by the table) for every larger product.
template <typename W>
AlgorithmTable make_reference_table(int* destroyed = nullptr) {
    constexpr uint64_t word_bits = sizeof(W) * 8;
    AlgorithmTable table(word_bits == 32 ? "Reference: 32-bit Word" : "Reference: 64-bit Word", word_bits);
    table.add(10368 / word_bits, &bkt_algorithm<W>());
    std::unique_ptr<MulAlgorithmBase> reference = std::make_unique<ReferenceAlgorithm<W>>(destroyed);
    table.add_owned(~uint64_t(0) / word_bits, reference);
    return table;
}

}  // namespace kvp::test
