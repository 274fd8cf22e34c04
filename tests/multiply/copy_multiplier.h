// A test multiplier whose "spectrum" is a copy of the operand and whose
// products come from GMP, exact over any window. Its parameters step in
// powers of two of the length, so multipliers built for nearby lengths share
// spectra as transforms do. It counts forward transforms and build lengths,
// records the last window and scribbles over every spectrum an operation may
// consume, so a caller that reuses a spent spectrum gets a wrong product.
// A test may set a tamper function that alters each window before it is
// handed back, as a failing machine would.
#pragma once

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <vector>

#include "multiply/algorithm_table.h"
#include "multiply/bkt_algorithm.h"
#include "numbers/compute_context.h"
#include "numbers/numbers_fixture.h"
#include "product_table_scope.h"
#include "reference_algorithm.h"

namespace kvp::test {

// Updated under its lock: products of the halves of a split run in
// parallel threads.
struct CopyStats {
    uint64_t forwards = 0;
    std::vector<uint64_t> builds;  // product lengths asked of the algorithm
    uint64_t last_s = 0, last_e = 0;  // last window, in 32-bit words
    // Called with each inverse's window [s, e) of 32-bit words, out[0] at s,
    // and its operands' lengths in 32-bit words.
    std::function<void(uint32_t* out, uint64_t s, uint64_t e, uint64_t na, uint64_t nb)> tamper;
    std::mutex lock;
    void reset() {
        std::lock_guard<std::mutex> hold(lock);
        forwards = 0;
        builds.clear();
        last_s = last_e = 0;
        tamper = nullptr;
    }
};
inline CopyStats& copy_stats() {
    static CopyStats stats;
    return stats;
}

class CopyMultiplier final : public SizedMultiplier {
public:
    uint64_t words32;  // operand room in 32-bit words

    explicit CopyMultiplier(uint64_t length32) {
        words32 = 32;
        while (words32 < length32) words32 *= 2;
        bits = words32 * 32;
        spectrum_bytes = (8 + 4 * words32 + 63) / 64 * 64;
        work_bytes = 128;
    }
    const char* tag() const override { return "CPY"; }

    using SizedMultiplier::forward;
    using SizedMultiplier::inverse_fmul;
    using SizedMultiplier::inverse_fsqr;

    void forward(const TransformContext&, void*, void* spectrum, const uint32_t* in, uint64_t len) override {
        EXPECT_LE(len, words32) << "operand longer than the multiplier";
        {
            std::lock_guard<std::mutex> hold(copy_stats().lock);
            copy_stats().forwards++;
        }
        uint64_t* head = static_cast<uint64_t*>(spectrum);
        head[0] = len;
        std::memmove(head + 1, in, 4 * len);
    }
    void inverse_fsqr(const TransformContext&, void*, void* W, const void* S, uint32_t* out, uint64_t s,
                      uint64_t e) override {
        product(S, S, out, s, e);
        scribble(W);
    }
    void inverse_fmul(const TransformContext&, void*, void* W, const void* K, uint32_t* out, uint64_t s,
                      uint64_t e) override {
        product(W, K, out, s, e);
        scribble(W);
    }
    bool same_parameters(const SizedMultiplier& other) const override {
        const auto* o = dynamic_cast<const CopyMultiplier*>(&other);
        return o != nullptr && o->words32 == words32;
    }

private:
    static void product(const void* a, const void* b, uint32_t* out, uint64_t s, uint64_t e) {
        const uint64_t* ha = static_cast<const uint64_t*>(a);
        const uint64_t* hb = static_cast<const uint64_t*>(b);
        const uint64_t na = ha[0], nb = hb[0];
        EXPECT_LT(s, e);
        EXPECT_LE(e, na + nb);
        {
            std::lock_guard<std::mutex> hold(copy_stats().lock);
            copy_stats().last_s = s;
            copy_stats().last_e = e;
        }
        Mpz x, y;
        mpz_from_words(x, reinterpret_cast<const uint32_t*>(ha + 1), na);
        mpz_from_words(y, reinterpret_cast<const uint32_t*>(hb + 1), nb);
        mpz_mul(x, x, y);
        const std::vector<uint32_t> all = words_from_mpz<uint32_t>(x, na + nb);
        for (uint64_t i = s; i < e; i++) out[i - s] = all[i];
        std::lock_guard<std::mutex> hold(copy_stats().lock);
        if (copy_stats().tamper) copy_stats().tamper(out, s, e, na, nb);
    }
    // W need not hold a spectrum (a square keeping its operand's spectrum
    // elsewhere): at most the multiplier's room is scribbled over.
    void scribble(void* W) const {
        uint64_t* head = static_cast<uint64_t*>(W);
        uint32_t* words = reinterpret_cast<uint32_t*>(head + 1);
        const uint64_t n = std::min<uint64_t>(head[0], words32);
        for (uint64_t i = 0; i < n; i++) words[i] = 0xdeadbeefu;
    }
};
static_assert(sizeof(CopyMultiplier) <= multiplier_buffer_bytes);

template <typename W>
class CopyAlgorithm final : public MulAlgorithm<W> {
public:
    static constexpr uint64_t kRatio = sizeof(W) / 4;

    CopyAlgorithm() : MulAlgorithm<W>(~uint64_t(0), "CPY", "Copy", nullptr, nullptr) {}

    uint64_t memory_sizes(uint64_t& spectrum_bytes, uint64_t& work_bytes, uint64_t length,
                          uint64_t) const override {
        const CopyMultiplier m(length * kRatio);
        spectrum_bytes = m.spectrum_bytes;
        work_bytes = m.work_bytes;
        return work_bytes + 2 * spectrum_bytes;
    }
    SizedMultiplier* build(void* buffer, uint64_t length, uint64_t) const override {
        {
            std::lock_guard<std::mutex> hold(copy_stats().lock);
            copy_stats().builds.push_back(length);
        }
        return new (buffer) CopyMultiplier(length * kRatio);
    }
    void sqr(const ComputeContext&, W* out, const W* in, uint64_t n) const override {
        const auto p = gmp_product_window(in, n, in, n, 0, 2 * n);
        std::copy(p.begin(), p.end(), out);
    }
    void mul(const ComputeContext&, W* out, const W* a, uint64_t na, const W* b, uint64_t nb) const override {
        const auto p = gmp_product_window(a, na, b, nb, 0, na + nb);
        std::copy(p.begin(), p.end(), out);
    }
    void sqr_truncated(const ComputeContext&, W* out, uint64_t s, uint64_t e, const W* in,
                       uint64_t n) const override {
        const auto p = gmp_product_window(in, n, in, n, s, e);
        std::copy(p.begin(), p.end(), out);
    }
    void mul_truncated(const ComputeContext&, W* out, uint64_t s, uint64_t e, const W* a, uint64_t na, const W* b,
                       uint64_t nb) const override {
        const auto p = gmp_product_window(a, na, b, nb, s, e);
        std::copy(p.begin(), p.end(), out);
    }
};

// Every product through the copy algorithm.
template <typename W>
struct CopyTable {
    CopyAlgorithm<W> algorithm;
    AlgorithmTable table{"Copy", sizeof(W) * 8};
    CopyTable() { table.add(~uint64_t(0) / (sizeof(W) * 8), &algorithm); }
};

// Basecase/Karatsuba up to `threshold` words, the copy algorithm above: two
// lengths on either side pick multipliers of different classes.
template <typename W>
struct MixedTable {
    CopyAlgorithm<W> algorithm;
    AlgorithmTable table{"Mixed", sizeof(W) * 8};
    explicit MixedTable(uint64_t threshold) {
        table.add(threshold, &bkt_algorithm<W>());
        table.add(~uint64_t(0) / (sizeof(W) * 8), &algorithm);
    }
};

// Runs a body once under a table where one multiplier serves nearby lengths
// and once under a table whose rows switch class at 40 words.
template <typename W, typename Body>
void under_both_tables(Body&& body) {
    {
        SCOPED_TRACE("one transform class");
        CopyTable<W> table;
        TableScope<W> scope(table.table);
        body();
    }
    {
        SCOPED_TRACE("two table rows");
        MixedTable<W> table(40);
        TableScope<W> scope(table.table);
        body();
    }
}

}  // namespace kvp::test
