// What the block-kernel tests of every length share: guarded aligned blocks,
// real prime records with vector tables, the smallest and largest primes of
// a spec, the one table of lengths and primes, random residues, a fenced
// stored spectrum, the "congruent and below 2p" comparison and the round trip's;
// for the passes between dense rows and the work block, their layout, lazy
// inputs and canary-filled stores.
#pragma once

#include <gtest/gtest.h>
#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/guarded_block.h"
#include "transforms/ntt64/ntt64_kernel_oracle.h"
#include "transforms/ntt64/ntt64_kernels.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_primes.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp::test {

struct alignas(32) Vec4 {
    uint64_t w[4];
};

// L words, 32-byte aligned, with two guard vectors behind them.
class Words : public GuardedArray<uint64_t> {
public:
    static constexpr uint64_t guard = 0xa5a5a5a5a5a5a5a5u;
    explicit Words(uint32_t length) : GuardedArray<uint64_t>(length, guard, 0, 8, 32) { fill(0); }
    std::vector<uint64_t> get() const { return values(); }
};

// A prime record of base b with vector twiddle tables up to `vector_levels`.
struct KernelRecord {
    std::unique_ptr<Ntt64PrimeRecord> record = std::make_unique<Ntt64PrimeRecord>();
    std::vector<Ntt64ShoupLanes> area;
    uint64_t p = 0;

    KernelRecord(int32_t prime_count, int32_t index, int32_t base = 1, uint32_t vector_levels = 7) {
        const Ntt64TableSpec& spec = *ntt64_find_spec(prime_count, base);
        ntt64_build_prime_record(record.get(), spec, index);
        const Ntt64TableLevels levels{vector_levels, 2};
        area.resize(ntt64_table_bytes(base, levels) / sizeof(Ntt64ShoupLanes) + 1);
        ntt64_roots_init(record.get(), area.data(), levels);
        p = record->prime;
    }
    // The root of order L, straight from the record's root of its full length.
    uint64_t root(uint32_t length) const {
        const uint64_t top = record->root[record->levels].value;
        return oracle_pow(top, (uint64_t(record->base) << record->levels) / length, p);
    }
};

// Index into a prime set's primes of the smallest and the largest prime.
inline int32_t extreme_prime(int32_t prime_count, bool largest, int32_t base = 1) {
    const Ntt64TableSpec& spec = *ntt64_find_spec(prime_count, base);
    int32_t best = 0;
    for (int32_t i = 1; i < prime_count; i++)
        if ((spec.primes[i] > spec.primes[best]) == largest) best = i;
    return best;
}

// One length with one prime: the smallest or the largest of a prime count.
struct KernelRow {
    uint32_t base;
    uint32_t levels;
    int32_t prime_count;
    bool largest;
    uint32_t length() const { return base << levels; }
};

inline std::string row_name(const KernelRow& r) {
    return "L=" + std::to_string(r.length()) + " P=" + std::to_string(r.prime_count) +
           (r.largest ? " largest" : " smallest");
}

// The ten lengths 32, 64, 128, 48, 96, 192, 80, 160, 112, 224, each with the
// smallest and largest primes of 3, 7 and 11.
inline const std::vector<KernelRow>& kernel_rows() {
    static const std::vector<KernelRow> table = [] {
        std::vector<KernelRow> t;
        for (auto [b, k] : {std::pair{1u, 5u}, std::pair{1u, 6u}, std::pair{1u, 7u}, std::pair{3u, 4u},
                            std::pair{3u, 5u}, std::pair{3u, 6u}, std::pair{5u, 4u}, std::pair{5u, 5u},
                            std::pair{7u, 4u}, std::pair{7u, 5u}})
            for (int32_t pc : {3, 7, 11})
                for (bool largest : {false, true}) t.push_back({b, k, pc, largest});
        return t;
    }();
    return table;
}

inline const Ntt64BlockKernel& kernel_of(const KernelRow& r) {
    return *ntt64_kernel(int32_t(r.base), int32_t(r.levels));
}

inline KernelRecord record_of(const KernelRow& r) {
    return KernelRecord(r.prime_count, extreme_prime(r.prime_count, r.largest, int32_t(r.base)), int32_t(r.base));
}

inline std::vector<uint64_t> random_words(uint32_t length, uint64_t p, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<uint64_t> v(length);
    for (auto& x : v) x = rng() % p;
    return v;
}

// forward_store of x into a fresh spectrum, fenced.
inline std::vector<uint64_t> stored_spectrum(const Ntt64BlockKernel& kernel, const KernelRecord& kr,
                                             const std::vector<uint64_t>& x) {
    const uint32_t length = uint32_t(x.size());
    Words block(length), dest(length);
    block.set(x);
    kernel.forward_store(*kr.record, block.data(), dest.data());
    _mm_sfence();
    return dest.get();
}

inline void expect_congruent_below_2p(const std::vector<uint64_t>& got, const std::vector<uint64_t>& want, uint64_t p,
                                      const std::string& what) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t m = 0; m < got.size(); m++) {
        ASSERT_LT(got[m], 2 * p) << what << " word " << m;
        ASSERT_EQ(got[m] % p, want[m] % p) << what << " word " << m;
    }
}

// A round trip's lazy result: every word below 2p and congruent to scale * x,
// and some at or above p (nothing reduced it on the way out).
inline void expect_scaled_round_trip(const std::vector<uint64_t>& got, const std::vector<uint64_t>& x, uint64_t scale,
                                     uint64_t p) {
    ASSERT_EQ(got.size(), x.size());
    bool some_unreduced = false;
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_LT(got[i], 2 * p) << i;
        ASSERT_EQ(got[i] % p, oracle_mul(x[i], scale, p)) << i;
        some_unreduced |= got[i] >= p;
    }
    EXPECT_TRUE(some_unreduced);
}

// What the passes read of a layout: kernel b * 2^levels, `primes` slices of
// a dense row.
inline Ntt64Layout sliced_layout(uint32_t base, uint32_t levels, uint32_t primes) {
    Ntt64Layout l;
    l.pick_kernel(base, levels);
    l.prime_count = primes;
    l.stored_block = l.kernel_vectors;
    l.stored_row = l.kernel_vectors * primes;
    return l;
}

// Lazy residues below 2p: p and 2p - 1 among them, every third at or above p.
inline std::vector<uint64_t> lazy_words(uint64_t length, uint64_t p, uint64_t seed) {
    std::vector<uint64_t> x = random_words(uint32_t(length), p, seed);
    for (size_t i = 0; i < x.size(); i += 3) x[i] += p;
    x[0] = 2 * p - 1;
    x[1] = p;
    return x;
}

// Aligned vectors filled with a canary, for a work block or a dense array
// of which a test maps some words.
class CanaryVectors {
public:
    static constexpr uint64_t canary = 0x5a5a5a5a5a5a5a5au;
    explicit CanaryVectors(size_t vectors) : store_(vectors) {
        for (Vec4& v : store_)
            for (uint64_t& w : v.w) w = canary;
    }
    uint64_t* words() { return store_.data()->w; }
    std::vector<uint64_t> all_words() const {
        return std::vector<uint64_t>(store_.data()->w, store_.data()->w + store_.size() * 4);
    }
    // Every word but word_at(i), i < count, holds the canary (word_at may
    // give null for an i it does not map).
    template <class WordAt>
    bool others_hold(uint64_t count, WordAt word_at) const {
        std::vector<bool> mapped(store_.size() * 4, false);
        for (uint64_t i = 0; i < count; ++i)
            if (const uint64_t* w = word_at(i)) mapped[size_t(w - store_.data()->w)] = true;
        for (size_t i = 0; i < mapped.size(); ++i)
            if (!mapped[i] && store_.data()->w[i] != canary) return false;
        return true;
    }

private:
    std::vector<Vec4> store_;
};

}  // namespace kvp::test
