// The outer row passes and their run kernels against the tests' scalar
// network: every word equal, guards, spare vectors and other primes' vectors
// of the compact rows untouched, the data left alone by the forward passes.
#include "transforms/ntt32/ntt32_outer_passes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ntt32_scalar_passes.h"

namespace kvp {
namespace {

using u32 = uint32_t;
using u64 = uint64_t;
using test::Ntt32BuiltPair;
namespace sp = test::ntt32_scalar_pass;

constexpr u32 guard = 0xA5A5A5A5u, spare = 0x5A5A5A5Au, foreign = 0x3C3C3C3Cu;
constexpr u64 guard_words = 16;

// 32-byte aligned words between two guard runs.
struct Words {
    std::vector<u32> v;
    u64 offset, size;
    Words(u64 words, u32 fill) : v(words + 2 * guard_words + 8, guard), size(words) {
        const u64 skew = (32 - reinterpret_cast<uintptr_t>(v.data()) % 32) % 32 / 4;
        offset = skew + guard_words;
        std::fill(v.begin() + offset, v.begin() + offset + words, fill);
    }
    u32* data() { return v.data() + offset; }
    // The words with their guards, wherever the allocation put them.
    std::vector<u32> guarded() const {
        return std::vector<u32>(v.begin() + offset - guard_words, v.begin() + offset + size + guard_words);
    }
};

// Pairs (3 primes, b = 3) and (9 primes, b = 7, prime 0 = 0x7FF80001), blocks
// of e = 12 and 28 vectors; root tables to level 13.
const Ntt32BuiltPair& built(u32 which) {
    static const Ntt32BuiltPair small(3, 3, {0, 13}), large(9, 7, {0, 13});
    return which == 0 ? small : large;
}

enum class Fill { random, top };  // top: p - 1 forward, 2p - 1 inverse

// One prime's share of a set of compact rows and its work rows: rows of f
// vectors (spare last) and compact rows of n e vectors holding every prime.
struct Rig {
    const Ntt32BuiltPair& pair;
    Ntt32Plan plan;
    u32 prime;
    const Ntt32PrimeRecord& rec;
    u64 e, f, ne;
    u64 work_rows, data_rows;
    Words work, data;

    Rig(u32 which, u32 prime_index, u64 wrows, u64 drows)
        : pair(built(which)),
          plan(pair.plan(5)),
          prime(prime_index),
          rec(pair.prime(prime_index)),
          e(plan.kernel_vectors),
          f(plan.row_units),
          ne(plan.compact_row),
          work_rows(wrows),
          data_rows(drows),
          work(wrows * f * 8, spare),
          data(drows * ne * 8, foreign) {}

    u32* work_row(u64 r) { return work.data() + 8 * r * f; }
    u32* data_row(u64 r) { return data.data() + 8 * (r * ne + prime * e); }

    // Every prime's vectors of the data rows get residues (this prime's by
    // `fill`); the work rows' vectors get lazy values, the spares stay.
    void fill(Fill kind, bool inverse, u64 seed) {
        std::mt19937_64 rng(seed);
        const u32 p = rec.prime;
        for (u64 r = 0; r < data_rows; r++)
            for (u64 q = 0; q < 8 * e; q++)
                data_row(r)[q] = kind == Fill::top ? (inverse ? 2 * p - 1 : p - 1) : u32(rng() % p);
        for (u64 r = 0; r < work_rows; r++)
            for (u64 q = 0; q < 8 * e; q++)
                work_row(r)[q] = kind == Fill::top ? 2 * p - 1 : u32(rng() % (2 * u64(p)));
    }
    // The words of work row vectors that hold residues.
    std::vector<bool> residue_words() {
        std::vector<bool> used(work.v.size());
        for (u64 r = 0; r < work_rows; r++)
            for (u64 q = 0; q < 8 * e; q++) used[work.offset + 8 * r * f + q] = true;
        return used;
    }
};

// The oracle of one group: work blocks t at w + t c f, data blocks at
// d + t e ne (as word offsets into the rig's areas).
void oracle_group(Rig& rig, std::vector<u32>& work, std::vector<u32>& data, bool inverse, u32 L, u64 w, u64 c,
                  u64 d, u64 e, u32 m, u64 j) {
    const u64 words = 8 * rig.e, points = u64(1) << L;
    if (!inverse) {
        for (u64 t = 0; t < points; t++)
            std::copy_n(data.begin() + d + 8 * t * e * rig.ne, words, work.begin() + w + 8 * t * c * rig.f);
        sp::network<false>(rig.rec, L, 8 * c * rig.f, work.data() + w, words, m, j);
    } else {
        std::vector<u32> tmp(points * words);
        for (u64 t = 0; t < points; t++)
            std::copy_n(work.begin() + w + 8 * t * c * rig.f, words, tmp.begin() + t * words);
        sp::network<true>(rig.rec, L, words, tmp.data(), words, m, j);
        for (u64 t = 0; t < points; t++)
            std::copy_n(tmp.begin() + t * words, words, data.begin() + d + 8 * t * e * rig.ne);
    }
}

struct PassCase {
    u32 which, prime, L;
    u64 count;  // groups; 0: one call of the group layer
    u64 c, e;   // work and data stride multipliers
    u32 m;
    u64 j0;
    u32 z;
    Fill fill;
};

std::string name(const PassCase& k) {
    return "pair " + std::to_string(k.which) + " prime " + std::to_string(k.prime) + " L " + std::to_string(k.L) +
           " count " + std::to_string(k.count) + " c " + std::to_string(k.c) + " e " + std::to_string(k.e) + " m " +
           std::to_string(k.m) + " j " + std::to_string(k.j0) + " z " + std::to_string(k.z) +
           (k.fill == Fill::top ? " top" : "");
}

// Groups as the entries lay them out: group g takes rows g, g + count, ...
// (work step 1, data step e), every block of every group inside the areas.
void run_case(const PassCase& k, bool inverse) {
    SCOPED_TRACE(name(k) + (inverse ? " inverse" : " forward"));
    const u64 groups = k.count == 0 ? 1 : k.count, points = u64(1) << k.L;
    const u64 c = k.c * groups, e = k.e * groups;
    Rig rig(k.which, k.prime, points * c, points * e);
    rig.fill(k.fill, inverse, k.L * 131 + k.m * 7 + k.j0 + groups);
    std::vector<u32> work = rig.work.v, data = rig.data.v;
    for (u64 g = 0; g < groups; g++)
        oracle_group(rig, work, data, inverse, k.L, rig.work.offset + 8 * g * k.c * rig.f, c,
                     rig.data.offset + 8 * (g * k.e * rig.ne + k.prime * rig.e), e, k.m, k.j0 + (g << k.z));
    const Ntt32Tables& tables = rig.pair.tables();
    if (k.count == 0) {
        if (inverse) ntt32_outer_group_inv(tables, rig.plan, rig.rec, k.L, rig.work_row(0), c, rig.data_row(0), e, k.m, k.j0);
        else ntt32_outer_group_fwd(tables, rig.plan, rig.rec, k.L, rig.work_row(0), c, rig.data_row(0), e, k.m, k.j0);
    } else if (inverse) {
        ntt32_outer_pass_inv(tables, rig.plan, rig.rec, k.L, groups, rig.work_row(0), c, k.c, rig.data_row(0), e, k.e,
                             k.m, k.j0, k.z);
    } else {
        ntt32_outer_pass_fwd(tables, rig.plan, rig.rec, k.L, groups, rig.work_row(0), c, k.c, rig.data_row(0), e, k.e,
                             k.m, k.j0, k.z);
    }
    if (!inverse) {
        EXPECT_TRUE(rig.work.v == work) << "work rows, spares or guards differ";
        EXPECT_TRUE(rig.data.v == data) << "the data changed";
        return;
    }
    EXPECT_TRUE(rig.data.v == data) << "data rows, other primes or guards differ";
    const std::vector<bool> used = rig.residue_words();
    u64 touched = 0;
    for (u64 i = 0; i < work.size(); i++) touched += !used[i] && rig.work.v[i] != work[i];
    EXPECT_EQ(touched, 0u) << "a spare vector or guard of the work rows was written";
}

std::vector<PassCase> pass_cases() {
    std::vector<PassCase> cases;
    for (u32 L = 2; L <= 10; L++) {
        for (u32 m : {L, L + 3}) {
            const u64 last = (u64(1) << (m - L)) - 1;
            for (u64 j : m == L ? std::vector<u64>{0} : std::vector<u64>{0, 1, last}) {
                cases.push_back({0, 1, L, 0, 1, 1, m, j, 0, Fill::random});
                cases.push_back({0, 2, L, 0, 2, 2, m, j, 0, Fill::random});
            }
        }
        if (L <= 7) {  // the largest table prime, e = 28
            cases.push_back({1, 0, L, 0, 1, 1, L + 2, 3, 0, Fill::random});
            cases.push_back({1, 0, L, 0, 1, 2, L, 0, 0, Fill::top});
        }
        cases.push_back({0, 0, L, 0, 1, 1, L + 1, 1, 0, Fill::top});
        // the pass layer: several groups, columns stepping by 1 or 2
        if (L <= 8) {
            cases.push_back({0, 1, L, 1, 1, 1, L + 3, 5, 0, Fill::random});
            cases.push_back({0, 1, L, 3, 1, 2, L + 3, 0, 0, Fill::random});
            cases.push_back({0, 2, L, 3, 1, 1, L + 3, 1, 1, Fill::random});
            cases.push_back({0, 0, L, 1, 1, 1, L + 2, 0, 0, Fill::random});
        }
    }
    return cases;
}

// Levels 2, 3 and 4 are where each group and pass takes the radix-4 kernel,
// the radix-8 kernel and the split; L = 7 splits into 16 radix-8 sub-groups
// and four-level column passes.
TEST(Ntt32OuterPasses, EqualTheScalarOracle) {
    ASSERT_EQ(built(1).prime(0).prime, 0x7FF80001u);
    for (const PassCase& k : pass_cases()) {
        run_case(k, false);
        run_case(k, true);
    }
}

u64 mulm(u64 a, u64 b, u64 p) { return a * b % p; }

TEST(Ntt32OuterPasses, TwoLevelsAtColumnZeroGiveTheFourSums) {
    Rig rig(0, 1, 4, 4);
    rig.fill(Fill::random, false, 5);
    const u64 p = rig.rec.prime, w = rig.rec.scalar_twiddles_fwd[2][1].value;
    ntt32_outer_fwd4(rig.pair.tables(), rig.plan, rig.rec, rig.work_row(0), 1, rig.data_row(0), 1);
    for (u64 q = 0; q < 8 * rig.e; q++) {
        const u64 x0 = rig.data_row(0)[q], x1 = rig.data_row(1)[q], x2 = rig.data_row(2)[q], x3 = rig.data_row(3)[q];
        const u64 a = (x0 + p - x2) % p, b = mulm((x1 + p - x3) % p, w, p);
        ASSERT_EQ(rig.work_row(0)[q], (x0 + x1 + x2 + x3) % p) << q;
        ASSERT_EQ(rig.work_row(1)[q], (x0 + 2 * p - x1 + x2 - x3) % p) << q;
        ASSERT_EQ(rig.work_row(2)[q], (a + b) % p) << q;
        ASSERT_EQ(rig.work_row(3)[q], (a + p - b) % p) << q;
    }
    // and back: four times the input, below 2p
    ntt32_outer_inv4(rig.pair.tables(), rig.plan, rig.rec, rig.work_row(0), 1, rig.data_row(0), 1);
    Rig again(0, 1, 4, 4);
    again.fill(Fill::random, false, 5);
    for (u64 t = 0; t < 4; t++)
        for (u64 q = 0; q < 8 * rig.e; q++) {
            ASSERT_LT(rig.data_row(t)[q], 2 * p);
            ASSERT_EQ(rig.data_row(t)[q] % p, 4 * u64(again.data_row(t)[q]) % p);
        }
}

// A run against its one-group calls on a copy of the same rows.
struct RunCase {
    u32 K;
    bool forward;
    u32 r;
    u64 n, column0, step;
    bool interleaved;  // groups one row apart, rows 4 (8) apart
    u32 which;
};

void run_vs_groups(const RunCase& k) {
    SCOPED_TRACE("K " + std::to_string(k.K) + (k.forward ? " fwd" : " inv") + " r " + std::to_string(k.r) + " n " +
                 std::to_string(k.n) + " column0 " + std::to_string(k.column0) + " step " + std::to_string(k.step) +
                 (k.interleaved ? " interleaved" : "") + " pair " + std::to_string(k.which));
    const u64 M = u64(1) << k.K;
    const u64 stride = k.interleaved ? k.n : 1, advance = k.interleaved ? 1 : M;
    Rig a(k.which, 0, M * k.n, M * k.n), b(k.which, 0, M * k.n, M * k.n);
    a.fill(Fill::random, !k.forward, 99 + k.n);
    b.fill(Fill::random, !k.forward, 99 + k.n);
    const Ntt32Tables& tables = a.pair.tables();
    const u64 f = a.f, ne = a.ne;
    using Run = void (*)(const Ntt32PrimeRecord&, const Ntt32Plan&, u64, u32*, u64, u64, u32*, u64, u64, u32, u64,
                         u64);
    if (k.forward) {
        (k.K == 2 ? ntt32_outer_fwd4_run : ntt32_outer_fwd8_run)(a.rec, a.plan, k.n, a.work_row(0), stride * f,
                                                                   advance * f, a.data_row(0), stride * ne,
                                                                   advance * ne, k.r, k.column0, k.step);
    } else {
        const Run run = k.K == 2 ? ntt32_outer_inv4_run : ntt32_outer_inv8_run;
        run(a.rec, a.plan, k.n, a.work_row(0), stride * f, advance * f, a.data_row(0), stride * ne, advance * ne, k.r,
            k.column0, k.step);
    }
    for (u64 g = 0; g < k.n; g++) {
        const u64 j = k.column0 + g * k.step;
        u32* w = b.work_row(g * advance);
        u32* d = b.data_row(g * advance);
        if (k.forward && j == 0) (k.K == 2 ? ntt32_outer_fwd4 : ntt32_outer_fwd8)(tables, b.plan, b.rec, w, stride, d, stride);
        else if (k.forward) (k.K == 2 ? ntt32_outer_fwd4_tw : ntt32_outer_fwd8_tw)(tables, b.plan, b.rec, w, stride, d, stride, k.r, j);
        else if (j == 0) (k.K == 2 ? ntt32_outer_inv4 : ntt32_outer_inv8)(tables, b.plan, b.rec, w, stride, d, stride);
        else (k.K == 2 ? ntt32_outer_inv4_tw : ntt32_outer_inv8_tw)(tables, b.plan, b.rec, w, stride, d, stride, k.r, j);
    }
    EXPECT_TRUE(a.work.guarded() == b.work.guarded()) << "work rows, spares or guards";
    EXPECT_TRUE(a.data.guarded() == b.data.guarded()) << "data rows, other primes or guards";
    if (k.forward) {
        Rig fresh(k.which, 0, M * k.n, M * k.n);
        fresh.fill(Fill::random, false, 99 + k.n);
        EXPECT_TRUE(a.data.guarded() == fresh.data.guarded()) << "a forward run wrote its data";
    }
}

TEST(Ntt32OuterRuns, ARunEqualsItsOneGroupCalls) {
    for (u32 K : {2u, 3u})
        for (bool forward : {true, false})
            for (u32 r : {5u, 9u})
                for (u32 which : {0u, 1u}) {
                    const u64 columns = u64(1) << (r - K);
                    for (RunCase k : {RunCase{K, forward, r, 1, 3, 0, false, which},
                                      RunCase{K, forward, r, 2, 0, 1, false, which},
                                      RunCase{K, forward, r, 5, 1, 2, false, which},
                                      RunCase{K, forward, r, columns, 0, 1, false, which},
                                      RunCase{K, forward, r, 4, 2, 0, true, which}}) {
                        if (k.column0 + (k.n - 1) * k.step >= columns) continue;
                        if (which == 1 && k.n > 16) continue;  // e = 28: the full level once is enough
                        run_vs_groups(k);
                    }
                }
}

}  // namespace
}  // namespace kvp
