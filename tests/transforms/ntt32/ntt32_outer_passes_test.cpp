// The outer row passes and their run kernels against the tests' scalar
// network: every word equal, guards, spare vectors and other primes' vectors
// of the compact rows untouched, the data left alone by the forward passes.
#include "transforms/ntt32/ntt32_outer_passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ntt32_pass_rig.h"

namespace kvp {
namespace {

using u32 = uint32_t;
using u64 = uint64_t;
using test::Ntt32BuiltPair;
namespace sp = test::ntt32_scalar_pass;

using ntt32_test::Input;
using ntt32_test::PassArea;

// Pairs (3 primes, b = 3) and (9 primes, b = 7, prime 0 = 0x7FF80001), blocks
// of e = 12 and 28 vectors.
const ntt32_test::PassRig& built(u32 which) {
    static const ntt32_test::PassRig small(3, 3, 5), large(9, 7, 5);
    return which == 0 ? small : large;
}

// One prime's work rows (f vectors, the spare last) and its share of a set
// of compact rows (n e vectors holding every prime; the others foreign).
struct Rig {
    const ntt32_test::PassRig& pass;
    const Ntt32Plan& plan;
    u32 prime;
    const Ntt32PrimeRecord& rec;
    u64 e, f, ne;
    PassArea work, data;

    Rig(u32 which, u32 prime_index, u64 work_rows, u64 data_rows, Input in, bool inverse, u64 seed)
        : pass(built(which)),
          plan(pass.plan),
          prime(prime_index),
          rec(pass.prime(prime_index)),
          e(plan.kernel_vectors),
          f(plan.row_units),
          ne(plan.compact_row),
          work(work_rows * f),
          data(data_rows * ne) {
        std::mt19937_64 rng(seed);
        const Input lazy = in == Input::random ? Input::random : Input::lazy_top;
        for (u64 r = 0; r < work_rows; r++) {
            work.mark_point(r * f, e, rec.prime, inverse ? lazy : in, rng);
            work.mark_spare(r * f + e);
        }
        for (u64 r = 0; r < data_rows; r++)
            for (u32 i = 0; i < pass.n(); i++)
                if (i == prime) data.mark_point(r * ne + i * e, e, rec.prime, inverse ? lazy : in, rng);
                else for (u64 v = 0; v < e; v++) data.mark_foreign(r * ne + i * e + v);
    }
    u32* work_row(u64 r) { return work.vector(r * f); }
    u32* data_row(u64 r) { return data.vector(r * ne + prime * e); }
};

// The oracle of one group on copies of the areas: work blocks t at w + t c f
// vectors, data blocks at d + t e ne vectors.
void oracle_group(Rig& rig, PassArea& work, PassArea& data, bool inverse, u32 L, u64 w, u64 c, u64 d, u64 e, u32 m,
                  u64 j) {
    const u64 words = 8 * rig.e, points = u64(1) << L;
    if (!inverse) {
        for (u64 t = 0; t < points; t++)
            std::copy_n(data.vector(d + t * e * rig.ne), words, work.vector(w + t * c * rig.f));
        sp::network<false>(rig.rec, L, 8 * c * rig.f, work.vector(w), words, m, j);
    } else {
        std::vector<u32> tmp(points * words);
        for (u64 t = 0; t < points; t++) std::copy_n(work.vector(w + t * c * rig.f), words, tmp.begin() + t * words);
        sp::network<true>(rig.rec, L, words, tmp.data(), words, m, j);
        for (u64 t = 0; t < points; t++) std::copy_n(tmp.begin() + t * words, words, data.vector(d + t * e * rig.ne));
    }
}

struct PassCase {
    u32 which, prime, L;
    u64 count;  // groups; 0: one call of the group layer
    u64 c, e;   // work and data stride multipliers
    u32 m;
    u64 j0;
    u32 z;
    Input fill;
};

std::string name(const PassCase& k) {
    return "pair " + std::to_string(k.which) + " prime " + std::to_string(k.prime) + " L " + std::to_string(k.L) +
           " count " + std::to_string(k.count) + " c " + std::to_string(k.c) + " e " + std::to_string(k.e) + " m " +
           std::to_string(k.m) + " j " + std::to_string(k.j0) + " z " + std::to_string(k.z) +
           " " + ntt32_test::input_name(k.fill);
}

// Groups as the entries lay them out: group g takes rows g, g + count, ...
// (work step 1, data step e), every block of every group inside the areas.
void run_case(const PassCase& k, bool inverse) {
    SCOPED_TRACE(name(k) + (inverse ? " inverse" : " forward"));
    const u64 groups = k.count == 0 ? 1 : k.count, points = u64(1) << k.L;
    const u64 c = k.c * groups, e = k.e * groups;
    Rig rig(k.which, k.prime, points * c, points * e, k.fill, inverse, k.L * 131 + k.m * 7 + k.j0 + groups);
    PassArea work = rig.work, data = rig.data;
    for (u64 g = 0; g < groups; g++)
        oracle_group(rig, work, data, inverse, k.L, g * k.c * rig.f, c, g * k.e * rig.ne + k.prime * rig.e, e, k.m,
                     k.j0 + (g << k.z));
    const Ntt32Tables& tables = rig.pass.tables();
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
    rig.data.expect_same_and_untouched(data, "data rows");
    // the inverse leaves its work blocks as scratch: only the markers count
    PassArea scratch = rig.work;
    rig.work.expect_same_and_untouched(inverse ? scratch : work, "work rows");
}

std::vector<PassCase> pass_cases() {
    std::vector<PassCase> cases;
    for (u32 L = 2; L <= 10; L++) {
        for (u32 m : {L, std::min(L + 3, ntt32_test::pass_rig_levels)}) {
            const u64 last = (u64(1) << (m - L)) - 1;
            for (u64 j : m == L ? std::vector<u64>{0} : std::vector<u64>{0, 1, last}) {
                cases.push_back({0, 1, L, 0, 1, 1, m, j, 0, Input::random});
                cases.push_back({0, 2, L, 0, 2, 2, m, j, 0, Input::random});
            }
        }
        if (L <= 7) {  // the largest table prime, e = 28
            cases.push_back({1, 0, L, 0, 1, 1, L + 2, 3, 0, Input::random});
            cases.push_back({1, 0, L, 0, 1, 2, L, 0, 0, Input::top});
        }
        cases.push_back({0, 0, L, 0, 1, 1, L + 1, 1, 0, Input::top});
        // the pass layer: several groups, columns stepping by 1 or 2
        if (L <= 8) {
            cases.push_back({0, 1, L, 1, 1, 1, L + 3, 5, 0, Input::random});
            cases.push_back({0, 1, L, 3, 1, 2, L + 3, 0, 0, Input::random});
            cases.push_back({0, 2, L, 3, 1, 1, L + 3, 1, 1, Input::random});
            cases.push_back({0, 0, L, 1, 1, 1, L + 2, 0, 0, Input::random});
        }
    }
    return cases;
}

// Levels 2, 3 and 4 are where each group and pass takes the radix-4 kernel,
// the radix-8 kernel and the split; L = 7 splits into 16 radix-8 sub-groups
// and four-level column passes.
TEST(Ntt32OuterPasses, EqualTheScalarOracle) {
    ASSERT_EQ(built(1).prime(0).prime, 0x7FF80001u);
    ASSERT_EQ(built(0).e(), 12u);
    ASSERT_EQ(built(1).e(), 28u);
    for (const PassCase& k : pass_cases()) {
        run_case(k, false);
        run_case(k, true);
    }
}

u64 mulm(u64 a, u64 b, u64 p) { return a * b % p; }

TEST(Ntt32OuterPasses, TwoLevelsAtColumnZeroGiveTheFourSums) {
    Rig rig(0, 1, 4, 4, Input::random, false, 5);
    const u64 p = rig.rec.prime, w = rig.rec.scalar_twiddles_fwd[2][1].value;
    ntt32_outer_fwd4(rig.pass.tables(), rig.plan, rig.rec, rig.work_row(0), 1, rig.data_row(0), 1);
    for (u64 q = 0; q < 8 * rig.e; q++) {
        const u64 x0 = rig.data_row(0)[q], x1 = rig.data_row(1)[q], x2 = rig.data_row(2)[q], x3 = rig.data_row(3)[q];
        const u64 a = (x0 + p - x2) % p, b = mulm((x1 + p - x3) % p, w, p);
        ASSERT_EQ(rig.work_row(0)[q], (x0 + x1 + x2 + x3) % p) << q;
        ASSERT_EQ(rig.work_row(1)[q], (x0 + 2 * p - x1 + x2 - x3) % p) << q;
        ASSERT_EQ(rig.work_row(2)[q], (a + b) % p) << q;
        ASSERT_EQ(rig.work_row(3)[q], (a + p - b) % p) << q;
    }
    // and back: four times the input, below 2p
    ntt32_outer_inv4(rig.pass.tables(), rig.plan, rig.rec, rig.work_row(0), 1, rig.data_row(0), 1);
    Rig again(0, 1, 4, 4, Input::random, false, 5);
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
    Rig a(k.which, 0, M * k.n, M * k.n, Input::random, !k.forward, 99 + k.n);
    Rig b(k.which, 0, M * k.n, M * k.n, Input::random, !k.forward, 99 + k.n);
    const PassArea data_before = a.data;
    const Ntt32Tables& tables = a.pass.tables();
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
    a.work.expect_same_and_untouched(b.work, "work rows");
    a.data.expect_same_and_untouched(b.data, "data rows");
    if (k.forward) {
        PassArea before = data_before;
        a.data.expect_same_and_untouched(before, "a forward run's data");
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
