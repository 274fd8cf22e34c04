// The tests' scalar passes are the oracles of the vector passes to come, so
// they are held here against textbook transforms built from the root
// ladders, not from the column tables the passes read.
#include "transforms/ntt32/ntt32_scalar_passes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "transforms/ntt/ntt_bit_reverse.h"
#include "transforms/ntt32/ntt32_oracle.h"

namespace kvp {
namespace {

using namespace ntt32_test;
using test::Ntt32BuiltPair;
namespace sp = test::ntt32_scalar_pass;

// Words in 32-byte rows, filled with residues below p (or anything), so that
// what a pass must leave alone can be compared afterwards.
struct Words {
    std::vector<u32> w;
    explicit Words(u64 count) : w(count) {}
    u32* data() { return w.data(); }
    void fill(std::mt19937_64& rng, u32 p) {
        for (u32& x : w) x = u32(rng() % p);
    }
};

// Levels 0 .. k - 1 of the textbook 2^c-point DIF network on one residue
// track, with twiddles r_(c-l)^u from the ladder.
void textbook_dif(const Ntt32PrimeRecord& prime, std::vector<u64>& a, u32 c, u32 k) {
    const u64 p = prime.prime;
    for (u32 l = 0; l < k; l++) {
        const u64 d = u64(1) << (c - 1 - l);
        const u64 root = prime.ladder_r[c - l].value;
        for (u64 j = 0; j < a.size(); j++) {
            if ((j & d) != 0) continue;
            const u64 x = a[j], y = a[j + d];
            a[j] = (x + y) % p;
            a[j + d] = mul_mod((x + p - y) % p, pow_mod(root, j % d, p), p);
        }
    }
}

// w^(u (P C + r)) of the twist, w = w_E from the ladder.
u32 twist_of(const Ntt32PrimeRecord& prime, u32 E, u64 u, u64 position, int sign) {
    const u64 order = u64(prime.base) << E;
    u64 e = u * position % order;
    if (sign < 0) e = (order - e) % order;
    return u32(pow_mod(prime.ladder_w[E].value, e, prime.prime));
}

struct Pair33 {
    Ntt32BuiltPair pair{3, 3, {7, 10}};
    Ntt32Plan plan = pair.plan(3);  // C = 24, e = 3, f = 4
    u64 e = plan.kernel_vectors, f = plan.row_units, n = 3;
};

// The column pass on points m s' f vectors apart, prime 1 of a three-prime
// layout: the points t + m 2^(c-k) of the textbook network, nothing else
// written; the inverse gives 2^k times the input back, below 2p.
TEST(Ntt32ScalarPasses, ColumnPassIsTheNetworksLevelsAtItsOffset) {
    const Pair33 s;
    const Ntt32PrimeRecord& prime = s.pair.prime(1);
    const u64 p = prime.prime, C = s.plan.kernel_length;
    struct Case {
        u32 k, c;
        u64 t;
    };
    std::mt19937_64 rng(72);
    for (Case k : {Case{2, 2, 0}, Case{3, 3, 0}, Case{5, 5, 0}, Case{1, 4, 2}, Case{3, 6, 5}, Case{4, 7, 3},
                   Case{2, 9, 100}, Case{6, 8, 0}}) {
        const u64 stride = 2 * s.n;  // in f vectors: every other block
        const u64 points = u64(1) << k.k;
        Words work(points * stride * s.f * 8 + s.n * s.f * 8);
        work.fill(rng, u32(p));
        const std::vector<u32> before = work.w;
        u32* x = work.data() + 1 * s.f * 8;
        sp::column_fwd(prime, s.plan, k.k, stride, x, k.c, k.t);

        std::vector<bool> touched(work.w.size(), false);
        for (u64 r = 0; r < C; r++) {
            std::vector<u64> a(u64(1) << k.c, 0);
            for (u64 m = 0; m < points; m++) a[k.t + (m << (k.c - k.k))] = before[(x - work.data()) + m * stride * s.f * 8 + r];
            textbook_dif(prime, a, k.c, k.k);
            for (u64 m = 0; m < points; m++) {
                const u64 at = (x - work.data()) + m * stride * s.f * 8 + r;
                touched[at] = true;
                ASSERT_EQ(work.w[at], a[k.t + (m << (k.c - k.k))]) << "k " << k.k << " c " << k.c << " t " << k.t
                                                                   << " point " << m << " residue " << r;
            }
        }
        for (u64 i = 0; i < work.w.size(); i++)
            if (!touched[i]) {
                ASSERT_EQ(work.w[i], before[i]) << "word " << i << " k " << k.k;
            }

        sp::column_inv(prime, s.plan, k.k, stride, x, k.c, k.t);
        for (u64 i = 0; i < work.w.size(); i++) {
            if (!touched[i]) continue;
            ASSERT_LT(work.w[i], 2 * p);
            ASSERT_EQ(work.w[i] % p, mul_mod(before[i], points, p)) << "inverse, k " << k.k << " word " << i;
        }
    }
}

// The whole network is the transform: position bitrev(m) holds
// sum x_j r_k^(j m). This pins the textbook network the other cases use.
TEST(Ntt32ScalarPasses, WholeColumnPassIsTheTransform) {
    const Pair33 s;
    const Ntt32PrimeRecord& prime = s.pair.prime(2);
    const u64 p = prime.prime;
    std::mt19937_64 rng(5);
    for (u32 k : {2u, 4u, 6u}) {
        const u64 points = u64(1) << k;
        Words work(points * s.f * 8);
        work.fill(rng, u32(p));
        const std::vector<u32> before = work.w;
        sp::column_fwd(prime, s.plan, k, 1, work.data(), k, 0);
        const u64 root = prime.ladder_r[k].value;
        for (u64 m = 0; m < points; m++)
            for (u64 r = 0; r < s.plan.kernel_length; r += 7) {
                u64 sum = 0;
                for (u64 j = 0; j < points; j++)
                    sum = (sum + mul_mod(before[j * s.f * 8 + r], pow_mod(root, j * m, p), p)) % p;
                ASSERT_EQ(work.w[ntt_bit_reverse(u32(m), k) * s.f * 8 + r], sum) << "k " << k << " m " << m;
            }
    }
}

// The strided pass over compact blocks s apart: the transform across the
// blocks, then residue r of storage row o times w^(u (O C + r)); lambda is
// left one block column on; the other blocks stay; the inverse pass with the
// inverse record gives 2^c times the input.
TEST(Ntt32ScalarPasses, StridedPassIsTheTransformTimesTheTwist) {
    const Pair33 s;
    const Ntt32Tables& tables = s.pair.tables();
    const u32 I = 4, c = 3;
    const u64 C = s.plan.kernel_length, rows = u64(1) << c, block = s.n * s.e * 8, stride = 2;
    struct Case {
        bool odd;
        u64 O;
    };
    std::mt19937_64 rng(9);
    for (Case k : {Case{false, 0}, Case{false, 5}, Case{true, 3}, Case{true, 0}}) {
        Words data(rows * stride * block);
        data.fill(rng, 0x40000001u);  // below every prime of the pair
        const std::vector<u32> before = data.w;
        std::vector<Ntt32TwiddleRow> fwd_area(s.n << c), inv_area(s.n << c);
        Ntt32TwiddleRecord fwd, inv;
        (k.odd ? ntt32_twist_fwd_odd : ntt32_twist_fwd)(fwd, fwd_area.data(), tables, s.plan, I, c, k.O);
        (k.odd ? ntt32_twist_inv_odd : ntt32_twist_inv)(inv, inv_area.data(), tables, s.plan, I, c, k.O);
        Words work(s.plan.row_units * 8 * (rows + 1) * s.n);
        sp::pass_fwd_top(tables, s.plan, c, work.data(), data.data(), stride, fwd);

        const u32 E = I + s.plan.kernel_levels + (k.odd ? 1 : 0);
        for (u32 i = 0; i < s.n; i++) {
            const Ntt32PrimeRecord& prime = s.pair.prime(i);
            const u64 p = prime.prime;
            for (u64 r = 0; r < C; r++) {
                std::vector<u64> a(rows);
                for (u64 j = 0; j < rows; j++) a[j] = before[j * stride * block + i * s.e * 8 + r];
                textbook_dif(prime, a, c, c);
                for (u64 o = 0; o < rows; o++) {
                    const u64 t = ntt_bit_reverse(u32(o), c), u = k.odd ? 2 * t + 1 : t;
                    const u64 want = mul_mod(a[o], twist_of(prime, E, u, k.O * C + r, 1), p);
                    ASSERT_EQ(data.w[o * stride * block + i * s.e * 8 + r], want)
                        << "odd " << k.odd << " O " << k.O << " prime " << i << " row " << o << " residue " << r;
                }
            }
            for (u64 o = 0; o < rows; o++) {
                const u64 t = ntt_bit_reverse(u32(o), c), u = k.odd ? 2 * t + 1 : t;
                for (u32 j = 0; j < 8; j++)
                    ASSERT_EQ(fwd.prime_entries(i)[o].current[j], twist_of(prime, E, u, (k.O + 1) * C + j, 1))
                        << "lambda, prime " << i << " row " << o << " lane " << j;
            }
        }
        for (u64 j = 0; j < rows * stride; j++)
            if (j % stride != 0) {
                for (u64 w = 0; w < block; w++) ASSERT_EQ(data.w[j * block + w], before[j * block + w]) << j;
            }

        sp::pass_inv_top(tables, s.plan, c, work.data(), data.data(), stride, inv);
        for (u64 j = 0; j < rows; j++)
            for (u32 i = 0; i < s.n; i++) {
                const u64 p = s.pair.prime(i).prime;
                for (u64 r = 0; r < C; r++) {
                    const u64 at = j * stride * block + i * s.e * 8 + r;
                    ASSERT_LT(data.w[at], 2 * p);
                    ASSERT_EQ(data.w[at] % p, mul_mod(before[at], rows, p)) << "inverse, block " << j;
                }
            }
    }
}

// The row pass on runs of 2^g work points: each run's transform, position
// i 2^g + m twisted by its entry and stored at y + pos di n e, lambda written
// back; the spare vectors, the other primes and the blocks between stay; the
// inverse row pass brings 2^g times the points back into the work area.
TEST(Ntt32ScalarPasses, RowPassIsTheRunsTransformTwistedIntoTheSpectrum) {
    const Pair33 s;
    const Ntt32Tables& tables = s.pair.tables();
    const u32 I = 3, c = 4, g = 2;
    const u64 C = s.plan.kernel_length, count = u64(1) << (c - g), points = u64(1) << c, di = 3, O = 2;
    const u64 work_stride = s.n * s.f * 8, compact_block = s.n * s.e * 8;
    std::mt19937_64 rng(11);
    for (u32 j = 0; j < s.n; j++) {
        const Ntt32PrimeRecord& prime = s.pair.prime(j);
        const u64 p = prime.prime;
        Words work(points * work_stride), y(points * di * compact_block);
        work.fill(rng, u32(p));
        y.fill(rng, u32(p));
        const std::vector<u32> work_before = work.w, y_before = y.w;
        std::vector<Ntt32TwiddleRow> fwd_area(s.n << c), inv_area(s.n << c);
        Ntt32TwiddleRecord fwd, inv;
        ntt32_twist_fwd(fwd, fwd_area.data(), tables, s.plan, I, c, O);
        ntt32_twist_inv(inv, inv_area.data(), tables, s.plan, I, c, O);
        u32* xj = work.data() + j * s.f * 8;
        u32* yj = y.data() + j * s.e * 8;
        sp::row_fwd(tables, s.plan, prime, g, count, xj, s.n, yj, di, fwd.prime_entries(j));

        const u32 E = I + s.plan.kernel_levels;
        std::vector<bool> written(y.w.size(), false);
        for (u64 i = 0; i < count; i++)
            for (u64 r = 0; r < C; r++) {
                std::vector<u64> a(u64(1) << g);
                for (u64 m = 0; m < a.size(); m++)
                    a[m] = work_before[(xj - work.data()) + (i * a.size() + m) * work_stride + r];
                textbook_dif(prime, a, g, g);
                for (u64 m = 0; m < a.size(); m++) {
                    const u64 pos = i * a.size() + m, u = ntt_bit_reverse(u32(pos), c);
                    const u64 at = (yj - y.data()) + pos * di * compact_block + r;
                    written[at] = true;
                    ASSERT_EQ(y.w[at], mul_mod(a[m], twist_of(prime, E, u, O * C + r, 1), p))
                        << "prime " << j << " run " << i << " point " << m << " residue " << r;
                }
            }
        for (u64 w = 0; w < y.w.size(); w++)
            if (!written[w]) {
                ASSERT_EQ(y.w[w], y_before[w]) << "spectrum word " << w;
            }
        for (u64 pos = 0; pos < points; pos++) {
            const u64 u = ntt_bit_reverse(u32(pos), c);
            for (u32 l = 0; l < 8; l++)
                ASSERT_EQ(fwd.prime_entries(j)[pos].current[l], twist_of(prime, E, u, (O + 1) * C + l, 1));
        }
        // The work area's other primes and spare vectors stay as they were.
        for (u64 pt = 0; pt < points; pt++)
            for (u64 w = 0; w < work_stride; w++) {
                const u64 at = pt * work_stride + w;
                const bool mine = w >= j * s.f * 8 && w < j * s.f * 8 + C;
                if (!mine) {
                ASSERT_EQ(work.w[at], work_before[at]) << "work word " << at;
            }
            }

        sp::row_inv(tables, s.plan, prime, g, count, xj, s.n, y.data() + j * s.e * 8, di, inv.prime_entries(j));
        for (u64 pt = 0; pt < points; pt++)
            for (u64 r = 0; r < C; r++) {
                const u64 at = (xj - work.data()) + pt * work_stride + r;
                ASSERT_LT(work.w[at], 2 * p);
                ASSERT_EQ(work.w[at] % p, mul_mod(work_before[at], u64(1) << g, p)) << "inverse, point " << pt;
            }
        for (u64 w = 0; w < y.w.size(); w++)
            if (!written[w]) {
                ASSERT_EQ(y.w[w], y_before[w]) << "spectrum word after the inverse " << w;
            }
    }
}

// The scope puts the scalar passes in place and back what it found, nested
// scopes included; null means the program's set, which is complete.
TEST(Ntt32ScalarPasses, ScopeInstallsTheSetAndPutsBackWhatItFound) {
    const Ntt32PassSet* program = &ntt32_passes();
    EXPECT_TRUE(ntt32_passes_complete());
    EXPECT_NE(program, &test::ntt32_scalar_passes());
    {
        test::Ntt32PassScope scope;
        EXPECT_TRUE(ntt32_passes_complete());
        EXPECT_EQ(&ntt32_passes(), &test::ntt32_scalar_passes());
        Ntt32PassSet partial = test::ntt32_scalar_passes();
        partial.pass_inv_top = nullptr;
        {
            test::Ntt32PassScope inner(partial);
            EXPECT_FALSE(ntt32_passes_complete());
        }
        EXPECT_TRUE(ntt32_passes_complete());
    }
    EXPECT_EQ(&ntt32_passes(), program);
    EXPECT_TRUE(ntt32_passes_complete());
    const Ntt32PassSet* before = ntt32_install_passes(&test::ntt32_scalar_passes());
    EXPECT_EQ(before, program);
    EXPECT_EQ(ntt32_install_passes(nullptr), &test::ntt32_scalar_passes());
    EXPECT_EQ(&ntt32_passes(), program);
}

}  // namespace
}  // namespace kvp
