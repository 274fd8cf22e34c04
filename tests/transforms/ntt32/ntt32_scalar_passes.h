// The tests' own passes for the 32-bit NTT's pass layers: plain C++ with one
// 64-bit product per residue, over the column tables and the twist entries.
// They are the oracles of the program's vector passes, which must give these
// words exactly; a test that runs products on them installs them with
// Ntt32PassScope, which puts back the set it found.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#if __has_include("transforms/ntt32/ntt32_passes.h") && __has_include("transforms/ntt32/ntt32_twiddle_records.h")
#define KVP_TEST_NTT32_PASS_SET 1
#include "platform/aligned_malloc.h"
#include "transforms/ntt32/ntt32_passes.h"
#include "transforms/ntt32/ntt32_plan.h"
#include "transforms/ntt32/ntt32_records.h"
#include "transforms/ntt32/ntt32_tables.h"
#include "transforms/ntt32/ntt32_twiddle_records.h"
#endif

#ifdef KVP_TEST_NTT32_PASS_SET

namespace kvp::test {

namespace ntt32_scalar_pass {

inline uint32_t mul(uint32_t a, uint32_t b, uint32_t p) { return uint32_t(uint64_t(a) * b % p); }
inline uint32_t reduce(uint32_t a, uint32_t p) { return a >= p ? a - p : a; }

// Canonical in and out: (a + b, (a - b) w).
inline void dif(uint32_t& a, uint32_t& b, uint32_t w, uint32_t p) {
    const uint32_t d = a + p - b;
    a = reduce(a + b, p);
    b = mul(d, w, p);
}

// Below 2p in and out: (a + b w, a - b w).
inline void dit(uint32_t& a, uint32_t& b, uint32_t w, uint32_t p) {
    const uint32_t t = mul(b, w, p);
    const uint32_t u = reduce(a, p);
    a = u + t;
    b = u + p - t;
}

// Levels 0 .. k - 1 of the 2^c-point network at offset t (forward), or the
// inverse levels from k - 1 down, on the 2^k points at x + m stride words,
// each `words` residues long.
template <bool Inverse>
void network(const Ntt32PrimeRecord& prime, uint32_t k, uint64_t stride, uint32_t* x, uint64_t words, uint32_t c,
             uint64_t t) {
    const uint32_t p = prime.prime;
    for (uint32_t step = 0; step < k; step++) {
        const uint32_t l = Inverse ? k - 1 - step : step;
        const uint64_t d = uint64_t(1) << (k - 1 - l);
        const Ntt32ShoupPair* table = (Inverse ? prime.scalar_twiddles_inv : prime.scalar_twiddles_fwd)[c - l];
        for (uint64_t g = 0; g < (uint64_t(1) << k); g += 2 * d) {
            for (uint64_t u = 0; u < d; u++) {
                const uint32_t w = table[t + (u << (c - k))].value;
                uint32_t* a = x + (g + u) * stride;
                uint32_t* b = x + (g + u + d) * stride;
                for (uint64_t r = 0; r < words; r++) (Inverse ? dit : dif)(a[r], b[r], w, p);
            }
        }
    }
}

// Vector q of the block times current s^q, lane by lane; current is left
// times s^e.
inline void twist(uint32_t* block, uint64_t e, Ntt32TwiddleRow& entry, uint32_t p) {
    const uint32_t s = entry.step.value[0];
    for (uint64_t q = 0; q < e; q++) {
        for (uint32_t j = 0; j < 8; j++) {
            block[8 * q + j] = mul(block[8 * q + j], entry.current[j], p);
            entry.current[j] = mul(entry.current[j], s, p);
        }
    }
}

inline void column_fwd(const Ntt32PrimeRecord& prime, const Ntt32Plan& plan, uint32_t k, uint64_t s, uint32_t* x,
                       uint32_t c, uint64_t t) {
    network<false>(prime, k, s * plan.row_units * 8, x, plan.kernel_length, c, t);
}

inline void column_inv(const Ntt32PrimeRecord& prime, const Ntt32Plan& plan, uint32_t k, uint64_t s, uint32_t* x,
                       uint32_t c, uint64_t t) {
    network<true>(prime, k, s * plan.row_units * 8, x, plan.kernel_length, c, t);
}

// The work area is not needed here: the blocks are transformed where they lie.
template <bool Inverse>
void strided(const Ntt32Tables& tables, const Ntt32Plan& plan, uint32_t c, uint32_t* x, uint64_t s,
             const Ntt32TwiddleRecord& record) {
    const uint64_t e = plan.kernel_vectors, n = tables.prime_count;
    for (uint32_t i = 0; i < tables.prime_count; i++) {
        const Ntt32PrimeRecord& prime = tables.prime_records[i];
        uint32_t* column = x + i * e * 8;
        const uint64_t stride = s * n * e * 8;
        Ntt32TwiddleRow* entries = record.prime_entries(i);
        if (Inverse)
            for (uint64_t o = 0; o < (uint64_t(1) << c); o++) twist(column + o * stride, e, entries[o], prime.prime);
        network<Inverse>(prime, c, stride, column, plan.kernel_length, c, 0);
        if (!Inverse)
            for (uint64_t o = 0; o < (uint64_t(1) << c); o++) twist(column + o * stride, e, entries[o], prime.prime);
    }
}

inline void pass_fwd_top(const Ntt32Tables& tables, const Ntt32Plan& plan, uint32_t c, uint32_t*, uint32_t* x,
                         uint64_t s, const Ntt32TwiddleRecord& record) {
    strided<false>(tables, plan, c, x, s, record);
}

inline void pass_inv_top(const Ntt32Tables& tables, const Ntt32Plan& plan, uint32_t c, uint32_t*, uint32_t* x,
                         uint64_t s, const Ntt32TwiddleRecord& record) {
    strided<true>(tables, plan, c, x, s, record);
}

// The runs' levels stay in the work area (work stride n blocks); the twisted
// blocks go to y, di compact rows apart.
inline void row_fwd(const Ntt32Tables&, const Ntt32Plan& plan, const Ntt32PrimeRecord& prime, uint32_t g,
                    uint64_t count, uint32_t* x, uint64_t n, uint32_t* y, uint64_t di, Ntt32TwiddleRow* entries) {
    const uint64_t e = plan.kernel_vectors, stride = n * plan.row_units * 8, points = uint64_t(1) << g;
    std::vector<uint32_t> block(e * 8);
    for (uint64_t i = 0; i < count; i++) {
        uint32_t* run = x + i * points * stride;
        network<false>(prime, g, stride, run, plan.kernel_length, g, 0);
        for (uint64_t m = 0; m < points; m++) {
            const uint64_t pos = i * points + m;
            std::memcpy(block.data(), run + m * stride, e * 32);
            twist(block.data(), e, entries[pos], prime.prime);
            std::memcpy(y + pos * di * plan.compact_row * 8, block.data(), e * 32);
        }
    }
}

inline void row_inv(const Ntt32Tables&, const Ntt32Plan& plan, const Ntt32PrimeRecord& prime, uint32_t g,
                    uint64_t count, uint32_t* x, uint64_t n, const uint32_t* y, uint64_t di,
                    Ntt32TwiddleRow* entries) {
    const uint64_t e = plan.kernel_vectors, stride = n * plan.row_units * 8, points = uint64_t(1) << g;
    for (uint64_t i = 0; i < count; i++) {
        uint32_t* run = x + i * points * stride;
        for (uint64_t m = 0; m < points; m++) {
            const uint64_t pos = i * points + m;
            std::memcpy(run + m * stride, y + pos * di * plan.compact_row * 8, e * 32);
            twist(run + m * stride, e, entries[pos], prime.prime);
        }
        network<true>(prime, g, stride, run, plan.kernel_length, g, 0);
    }
}

}  // namespace ntt32_scalar_pass

inline const Ntt32PassSet& ntt32_scalar_passes() {
    static const Ntt32PassSet set{ntt32_scalar_pass::column_fwd,   ntt32_scalar_pass::column_inv,
                                  ntt32_scalar_pass::pass_fwd_top, ntt32_scalar_pass::pass_inv_top,
                                  ntt32_scalar_pass::row_fwd,      ntt32_scalar_pass::row_inv};
    return set;
}

// Installs the scalar passes (or `set`) for its lifetime and puts back the
// set it found.
class Ntt32PassScope {
public:
    explicit Ntt32PassScope(const Ntt32PassSet& set = ntt32_scalar_passes())
        : previous_(ntt32_install_passes(&set)) {}
    ~Ntt32PassScope() { ntt32_install_passes(previous_); }
    Ntt32PassScope(const Ntt32PassScope&) = delete;
    Ntt32PassScope& operator=(const Ntt32PassScope&) = delete;

private:
    const Ntt32PassSet* previous_;
};

// One pair's built tables for the tests, in an area of their own.
class Ntt32BuiltPair {
public:
    Ntt32BuiltPair(int32_t n, int32_t b, Ntt32TableLevels levels) {
        const Ntt32TableSpec& spec = *ntt32_find_spec(n, b);
        const uint64_t bytes = Ntt32Tables::bytes(spec, levels);
        block_ = aligned_malloc(bytes, 64);
        ntt32_tables_setup(tables_, spec, &levels);
        Ntt32Tables::build(tables_, block_);
    }
    ~Ntt32BuiltPair() { aligned_free(block_); }
    Ntt32BuiltPair(const Ntt32BuiltPair&) = delete;
    Ntt32BuiltPair& operator=(const Ntt32BuiltPair&) = delete;

    const Ntt32Tables& tables() const { return tables_; }
    const Ntt32PrimeRecord& prime(uint32_t i) const { return tables_.prime_records[i]; }

    // A plan with a kernel of `a` levels and no in-cache limits beyond it:
    // the passes read only the block fields.
    Ntt32Plan plan(uint32_t a) const {
        Ntt32Plan plan{};
        plan.kernel_levels = a;
        plan.kernel_length = uint64_t(tables_.base) << a;
        plan.kernel_vectors = plan.kernel_length / 8;
        plan.row_units = plan.kernel_vectors + 1;
        plan.row_stride = tables_.prime_count * plan.row_units;
        plan.compact_block = plan.kernel_vectors;
        plan.compact_row = tables_.prime_count * plan.kernel_vectors;
        plan.compact_row_bytes = plan.compact_row * 32;
        return plan;
    }

private:
    alignas(32) Ntt32Tables tables_{};
    void* block_ = nullptr;
};

}  // namespace kvp::test

#endif
