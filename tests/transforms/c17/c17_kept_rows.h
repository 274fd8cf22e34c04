// What the row-kernel tests of Code 17 share across lengths: rows of up to
// 224 points and packed rows with a canary behind them, the input patterns
// within [-2p, 2p] with junk above bit 51, packed rows of canonical values
// at the top of [0, p), the output bounds, and records of the smallest and
// the largest prime of each odd factor from the program's builder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "transforms/c17/c17_layer_rig.h"
#include "transforms/c17/c17_reference_kernel.h"
#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/c17/tables/c17_prime_sets.h"

namespace kvp::test::c17_kept {

inline constexpr uint32_t max_points = 224;

struct alignas(64) Row {
    int64_t w[max_points] = {};
};
// A packed row with room behind it, so a write past 6L bytes shows.
struct alignas(64) Packed {
    uint8_t bytes[6 * max_points + 96];
    Packed() { std::memset(bytes, 0xA5, sizeof bytes); }
    int64_t* at() { return reinterpret_cast<int64_t*>(bytes); }
    const int64_t* at() const { return reinterpret_cast<const int64_t*>(bytes); }
    bool operator==(const Packed& o) const { return std::memcmp(bytes, o.bytes, sizeof bytes) == 0; }
};

// |v| < in_p p + plus, or <= when not strict.
struct Bound {
    double in_p;
    double plus;
    bool strict;
    bool holds(int64_t v, uint64_t p) const {
        const double a = double(v < 0 ? -v : v), b = in_p * double(p) + plus;
        return strict ? a < b : a <= b;
    }
};

// The record of the smallest or the largest prime among the sets of one odd
// factor, with vector levels up to the longest row of that factor and pair
// levels to 2.
inline const C17RecordRig& extreme_rig(int odd, bool largest) {
    static std::unique_ptr<C17RecordRig> rigs[8][2];
    std::unique_ptr<C17RecordRig>& rig = rigs[odd][largest];
    if (rig == nullptr) {
        int at_count = 0, at_index = 0;
        uint64_t best = 0;
        for (int count = 4; count <= 9; ++count) {
            const C17PrimeSet* set = c17_prime_set(count, odd);
            for (int i = 0; i < set->count; ++i)
                if (best == 0 || (largest ? set->primes[i] > best : set->primes[i] < best))
                    best = set->primes[i], at_count = count, at_index = i;
        }
        const uint32_t depth = odd == 1 ? 7 : odd == 3 ? 6 : 5;
        rig = std::make_unique<C17RecordRig>(at_count, odd, at_index, depth, 2, C17RecordSource::builder);
    }
    return *rig;
}

// Input rows within [-2p, 2p], junk above bit 51 unless asked otherwise.
struct Pattern {
    const char* name;
    std::function<int64_t(uint32_t n, uint32_t L, int64_t p, std::mt19937_64& rng)> value;
};
inline const std::vector<Pattern>& patterns() {
    static const std::vector<Pattern> all = {
        {"zeros", [](uint32_t, uint32_t, int64_t, std::mt19937_64&) { return int64_t{0}; }},
        {"impulse at 0", [](uint32_t n, uint32_t, int64_t, std::mt19937_64&) { return int64_t{n == 0}; }},
        {"impulse at 1", [](uint32_t n, uint32_t, int64_t, std::mt19937_64&) { return int64_t{n == 1}; }},
        {"ones", [](uint32_t, uint32_t, int64_t, std::mt19937_64&) { return int64_t{1}; }},
        {"all 2p", [](uint32_t, uint32_t, int64_t p, std::mt19937_64&) { return 2 * p; }},
        {"all -2p", [](uint32_t, uint32_t, int64_t p, std::mt19937_64&) { return -2 * p; }},
        {"all p - 1", [](uint32_t, uint32_t, int64_t p, std::mt19937_64&) { return p - 1; }},
        {"all 2p - 1", [](uint32_t, uint32_t, int64_t p, std::mt19937_64&) { return 2 * p - 1; }},
        {"alternating", [](uint32_t n, uint32_t, int64_t p, std::mt19937_64&) { return n % 2 ? -2 * p + 1 : 2 * p - 1; }},
        {"halves", [](uint32_t n, uint32_t L, int64_t p, std::mt19937_64&) { return n < L / 2 ? 2 * p : -2 * p; }},
        {"rows alternating", [](uint32_t n, uint32_t, int64_t p, std::mt19937_64&) { return n / 16 % 2 ? -2 * p : 2 * p; }},
        {"random", [](uint32_t, uint32_t, int64_t p, std::mt19937_64& rng) {
             return std::uniform_int_distribution<int64_t>(-2 * p, 2 * p)(rng);
         }},
    };
    return all;
}
inline const Pattern& random_pattern() { return patterns().back(); }

inline Row make_row(const Pattern& pattern, uint32_t L, int64_t p, uint64_t seed, bool junk) {
    std::mt19937_64 rng(seed);
    Row row;
    for (uint32_t n = 0; n < L; ++n) row.w[n] = c17_lane_word(pattern.value(n, L, p, rng), junk ? c17_junk[n % 4] : 0);
    return row;
}

// A row as a slot finds it on entry when it must not read it.
inline Row junk_row() {
    Row row;
    for (uint32_t n = 0; n < max_points; ++n)
        row.w[n] = int64_t(0x5A5A5A5A5A5A5A5Aull ^ (uint64_t(n) * 0x9E3779B97F4A7C15ull));
    return row;
}

inline std::string where(const std::string& length, uint64_t p, const std::string& what) {
    return "L=" + length + " p=" + std::to_string(p) + " " + what;
}

// Point by point: the same residue.
inline void expect_residues(const Row& got, const Row& want, uint32_t L, uint64_t p, const std::string& at) {
    for (uint32_t n = 0; n < L; ++n)
        EXPECT_EQ(c17_word_residue(uint64_t(got.w[n]), p), c17_word_residue(uint64_t(want.w[n]), p))
            << at << " point " << n;
}
// Every point inside the bound.
inline void expect_within(const Row& got, uint32_t L, const Bound& bound, uint64_t p, const std::string& at) {
    for (uint32_t n = 0; n < L; ++n)
        EXPECT_TRUE(bound.holds(c17_signed52(got.w[n]), p)) << at << " point " << n << " " << c17_signed52(got.w[n]);
}

// What forward_f of `in` packs; the bytes past 6L stay 0xA5.
inline Packed packed_of(const C17Kernel& kernel, const C17Prime* record, Row in) {
    Packed out;
    kernel.forward_f(record, in.w, out.at());
    return out;
}
inline Packed packed_values(const uint64_t* values, uint32_t L) {
    Packed packed;
    c17_pack_values(values, L, packed.at());
    return packed;
}
// The unpacked values of a packed row, as words.
inline Row unpacked(const Packed& packed, uint32_t L) {
    Row row;
    c17_unpack_values(packed.bytes, L, reinterpret_cast<uint64_t*>(row.w));
    return row;
}

// Packed rows of canonical values the forward does not easily reach: every
// value p - 1, 1 and p - 1 alternating, and random values just under p,
// which put the lanes near 2^48 for the largest prime.
inline std::vector<std::pair<std::string, Packed>> edge_spectra(uint32_t L, uint64_t p) {
    std::vector<std::pair<std::string, Packed>> out;
    std::mt19937_64 rng(p);
    uint64_t v[max_points];
    for (int kind = 0; kind < 3; ++kind) {
        for (uint32_t n = 0; n < L; ++n)
            v[n] = kind == 0 ? p - 1 : kind == 1 ? (n % 2 ? p - 1 : 1) : p - 1 - rng() % 4096;
        out.emplace_back(kind == 0 ? "all p - 1" : kind == 1 ? "1 and p - 1" : "just under p", packed_values(v, L));
    }
    return out;
}

}  // namespace kvp::test::c17_kept
