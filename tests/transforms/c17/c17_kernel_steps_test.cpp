/*
 * Checks the vector arithmetic steps lane by lane against exact 128-bit integer arithmetic, at the
 * smallest and the largest prime of the prime sets. The parameterised fixture builds a record rig
 * for its prime and loads the lane constants from that record; the arithmetic tests then feed
 * range ends and random values to a step and compare the stored lanes with a scalar result. Lazy
 * and lifted operands carry junk above bit 51, which the steps must ignore. The last test stands
 * apart: it derives its constants straight from each prime and needs no record.
 */
#include "transforms/c17/kernels/c17_kernel_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "transforms/c17/c17_layer_rig.h"
#include "transforms/c17/tables/c17_prime_sets.h"

namespace kvp {
namespace {

using test::c17_junk;
using test::c17_lane_word;
using test::c17_mod;
using test::c17_signed52;
using i128 = __int128;
using u128 = unsigned __int128;

// The smallest and the largest prime of all the sets: the ends of every
// range the steps rely on (16p < 2^52 is tightest at the largest).
struct Extreme {
    const char* name;
    // Picks the direction of the search in find_prime: true takes the maximum, false the minimum.
    bool largest;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the name for a failing
// parameter instead of its raw bytes.
void PrintTo(const Extreme& e, std::ostream* os) { *os << e.name; }

// Coordinates of one prime: the count and odd factor that identify its set, and its index within
// the set. An index of -1 means nothing has been found yet.
struct PrimeAt {
    int count, odd, i;
};

// One scan serves both ends. The comparison is strict, so when a prime occurs in several sets the
// first occurrence is kept.
PrimeAt find_prime(bool largest) {
    PrimeAt best{0, 0, -1};
    // Holds no meaningful value until best.i is set; the test on best.i comes first in the
    // condition, so the first prime is taken whatever this contains.
    uint64_t chosen = 0;
    for (const C17PrimeSet& set : c17_prime_sets)
        for (int i = 0; i < set.count; ++i) {
            const uint64_t p = set.primes[i];
            if (best.i < 0 || (largest ? p > chosen : p < chosen)) {
                best = {set.count, set.odd_factor, i};
                chosen = p;
            }
        }
    return best;
}

// GoogleTest builds a new fixture for each test and parameter, so the generator and the junk
// counter restart and a failing input comes up again on the next run.
class C17KernelSteps : public ::testing::TestWithParam<Extreme> {
protected:
    void SetUp() override {
        const PrimeAt at = find_prime(GetParam().largest);
        // The rig must exist before the lines below: the prime and the lane constants are both
        // read out of it.
        rig = std::make_unique<test::C17RecordRig>(at.count, at.odd, at.i, 5, 2, test::C17RecordSource::builder);
        p = rig->p;
        ip = static_cast<int64_t>(p);
        k = c17_record_lanes(rig->record.get());
    }

    // A lane word for v with junk above bit 51, the junk varying by draw.
    int64_t word(int64_t v) { return c17_lane_word(v, c17_junk[draw++ % 4]); }
    // Both ends are inclusive, so callers with a half-open range pass its limit less one.
    int64_t in(int64_t low, int64_t high) { return std::uniform_int_distribution<int64_t>(low, high)(rng); }
    // Values in [low, high]: the two ends, their neighbours, zero if inside, and random ones.
    std::vector<int64_t> values(int64_t low, int64_t high, int random = 120) {
        // The ends come first, so they are tested on every run whatever the generator draws. Zero
        // is added separately only when it lies strictly inside; for a range that starts at 0 it
        // is already the low end. With 60 random draws, [0, p - 1] gives 64 values and [-4p, 4p -
        // 1] gives 65.
        std::vector<int64_t> v = {low, low + 1, high - 1, high};
        if (low < 0 && high > 0) v.push_back(0);
        for (int i = 0; i < random; ++i) v.push_back(in(low, high));
        return v;
    }
    uint64_t residue(i128 v) const { return c17_mod(v, p); }
    // Computes floor(w * 2^52 / p), the reference for a twiddle's stored quotient. The shift needs
    // 128 bits because w << 52 no longer fits 64 once w reaches 2^12; for w < p the result is
    // below 2^52.
    uint64_t quotient(uint64_t w) const { return static_cast<uint64_t>((u128{w} << 52) / p); }

    // Unaligned load and store, so the tests can use plain local arrays with these two helpers.
    static __m256i vec(const int64_t (&x)[4]) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x)); }
    static void out(__m256i v, int64_t (&x)[4]) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(x), v); }

    std::unique_ptr<test::C17RecordRig> rig;
    uint64_t p = 0;
    int64_t ip = 0;
    // A value copy of the lane constants, passed to each step; p and ip hold the same prime
    // unsigned and signed, to keep sign mistakes out of the range checks.
    C17Lanes k{};
    std::mt19937_64 rng{17};
    // Counts the calls of word(), so that four successive lanes get the four different junk
    // patterns.
    uint32_t draw = 0;
};

TEST_P(C17KernelSteps, ToDoubleIsExactOnTheLowBitsWhateverLiesAbove) {
    for (int64_t v : values(0, static_cast<int64_t>(test::c17_mask52))) {
        // All four lanes hold the same value under different junk, so a lane that lets high bits
        // through differs from the expected double.
        const int64_t x[4] = {word(v), word(v), word(v), word(v)};
        alignas(32) double d[4];
        _mm256_store_pd(d, c17_to_double(vec(x)));
        for (int l = 0; l < 4; ++l) EXPECT_EQ(d[l], static_cast<double>(v)) << std::hex << x[l];
    }
}

// The product of a lifted operand by a residue with no stored quotient is
// the twiddle product with the exact quotient: the same word, in [-p, p).
TEST_P(C17KernelSteps, MulGeneralIsTheExactQuotientProduct) {
    std::vector<int64_t> bs = values(0, ip - 1, 60);
    // The residues on either side of p / 2 are where a balanced representative changes sign; the
    // others are small or large neighbours of the ends.
    for (int64_t b : {int64_t{2}, ip / 2, ip / 2 + 1, ip - 2}) bs.push_back(b);
    const std::vector<int64_t> us = values(0, 16 * ip, 40);
    for (int64_t b : bs)
        for (size_t j = 0; j < us.size(); j += 4) {
            int64_t u[4], bv[4], got[4];
            for (int l = 0; l < 4; ++l) {
                // The index wraps so that a list whose size is not a multiple of four still fills
                // the last vector. The second operand below gets no junk, being a plain residue.
                u[l] = word(us[(j + l) % us.size()]);
                bv[l] = b;
            }
            out(c17_mul_general(k, vec(u), vec(bv)), got);
            for (int l = 0; l < 4; ++l) {
                const uint64_t x = static_cast<uint64_t>(u[l]) & test::c17_mask52;
                const uint64_t bq = quotient(static_cast<uint64_t>(b));
                // The truncated quotient is at most the true one and less than 2 below it, so x *
                // b - floor * p lies in [0, 2p); the extra 1 moves that to [-p, p). With 2^8 in
                // place of 2^52, p = 17, b = 5 and x = 200: bq = 75, 200 * 75 / 256 truncates to
                // 58, and 1000 - 59 * 17 = -3, which is congruent to 1000.
                const i128 want = static_cast<i128>(u128{x} * static_cast<uint64_t>(b)) -
                                  static_cast<i128>((u128{x} * bq >> 52) + 1) * ip;
                const int64_t r = c17_signed52(got[l]);
                ASSERT_EQ(static_cast<i128>(r), want) << x << " * " << b;
                EXPECT_GE(r, -ip);
                EXPECT_LT(r, ip);
            }
        }
}

// The twiddle product over the whole lifted range [0, 16p], junk above bit
// 51, powers from 0 to p - 1: congruent to u w and inside [-p, p), also where
// the rounded quotient is closest to its bound (u at 0 or 16p, w at p - 1).
TEST_P(C17KernelSteps, TwiddleProductKeepsItsRangeAtTheEnds) {
    std::vector<int64_t> ws = values(0, ip - 1, 40);
    for (int64_t w : {int64_t{2}, ip / 2, ip / 2 + 1}) ws.push_back(w);
    const std::vector<int64_t> us = values(0, 16 * ip, 60);
    for (int64_t w : ws)
        for (size_t j = 0; j < us.size(); j += 4) {
            int64_t u[4], wv[4], qv[4], got[4];
            for (int l = 0; l < 4; ++l) {
                u[l] = word(us[(j + l) % us.size()]);
                wv[l] = w;
                // The quotient comes from the exact integer formula and not from a vector step, so
                // a failure here points at the product alone.
                qv[l] = static_cast<int64_t>(quotient(static_cast<uint64_t>(w)));
            }
            out(c17_mul_tw(k, vec(u), C17Twiddle{vec(wv), vec(qv)}), got);
            for (int l = 0; l < 4; ++l) {
                const uint64_t x = static_cast<uint64_t>(u[l]) & test::c17_mask52;
                const int64_t r = c17_signed52(got[l]);
                // Congruence and range together still admit two words for most residues, r and r -
                // p; the exact word is pinned down in the test of the general product.
                ASSERT_EQ(residue(r), residue(static_cast<i128>(u128{x} * static_cast<uint64_t>(w)))) << x << " * " << w;
                EXPECT_GE(r, -ip) << x << " * " << w;
                EXPECT_LT(r, ip) << x << " * " << w;
            }
        }
}

// The product of two integer doubles up to |x y| = 8p^2, signs mixed.
TEST_P(C17KernelSteps, DoubleProductKeepsItsRangeUpToEightPSquared) {
    struct Factors {
        int64_t x, y;
    };
    // The first four cases reach |x y| = 8p(p - 1) with every sign combination. The others cover a
    // zero factor and factors just above p / 2, equal and opposite in sign.
    std::vector<Factors> cases = {{8 * ip, ip - 1}, {-8 * ip, ip - 1}, {8 * ip, 1 - ip}, {-8 * ip, 1 - ip},
                                  {0, ip - 1},      {(ip + 1) / 2, (ip + 1) / 2}, {-(ip + 1) / 2, (ip + 1) / 2}};
    for (int i = 0; i < 400; ++i) {
        const int64_t x = in(-8 * ip, 8 * ip);
        cases.push_back({x, in(1 - ip, ip - 1)});
    }
    for (size_t j = 0; j < cases.size(); j += 4) {
        alignas(32) double xd[4], yd[4];
        int64_t got[4];
        for (int l = 0; l < 4; ++l) {
            // The 7 fixed and 400 random cases make 407, so the last vector starts at 404 and its
            // fourth lane wraps to case 0.
            const Factors& f = cases[(j + l) % cases.size()];
            xd[l] = static_cast<double>(f.x);
            yd[l] = static_cast<double>(f.y);
        }
        out(c17_mul_doubles(k, _mm256_load_pd(xd), _mm256_load_pd(yd)), got);
        for (int l = 0; l < 4; ++l) {
            const Factors& f = cases[(j + l) % cases.size()];
            // The lane is compared as a whole 64-bit signed integer, with no 52-bit reading first,
            // so this step must deliver correctly sign-extended high bits.
            ASSERT_EQ(residue(got[l]), residue(static_cast<i128>(f.x) * f.y)) << f.x << " * " << f.y;
            EXPECT_GT(got[l], -ip) << f.x << " * " << f.y;
            EXPECT_LT(got[l], ip) << f.x << " * " << f.y;
        }
    }
}

// One row of the reduction table. The step is a plain function pointer, which the capture-free
// lambdas below convert to, so all reductions share one loop.
struct Reduction {
    const char* name;
    int64_t low, high;  // input range, in multiples of p
    int64_t offset;     // the result less this many p is the balanced residue; -1: the residue in [0, p)
    __m256i (*step)(const C17Lanes&, __m256i);
};

// Each reduction gives the one representative it promises: the balanced one
// (or that plus 8p), or the residue with clear high bits.
TEST_P(C17KernelSteps, ReductionsLeaveTheirRepresentative) {
    const Reduction cases[] = {
        {"reduce_lazy", -8, 8, 0, [](const C17Lanes& l, __m256i v) { return c17_reduce_lazy(l, v); }},
        {"reduce_lifted", 0, 16, 8, [](const C17Lanes& l, __m256i v) { return c17_reduce_lifted(l, v); }},
        {"residue", -8, 8, -1, [](const C17Lanes& l, __m256i v) { return c17_residue(l, v); }},
    };
    for (const Reduction& c : cases) {
        std::vector<int64_t> vs = values(c.low * ip, c.high * ip);
        // Adds, around each multiple of p in the range, the multiple itself and the two points
        // where balanced rounding switches. For p = 17 these offsets are 0, 8 and 9: 8 stays 8,
        // while 9 must become -8.
        for (int64_t m = c.low; m < c.high; ++m)
            for (int64_t d : {int64_t{0}, (ip - 1) / 2, (ip + 1) / 2}) vs.push_back(m * ip + d);
        for (size_t j = 0; j < vs.size(); j += 4) {
            int64_t v[4], got[4];
            for (int l = 0; l < 4; ++l) v[l] = word(vs[(j + l) % vs.size()]);
            out(c.step(k, vec(v)), got);
            for (int l = 0; l < 4; ++l) {
                // A lifted operand may pass 2^51: it is read unsigned.
                const int64_t x = c.low >= 0 ? static_cast<int64_t>(static_cast<uint64_t>(v[l]) & test::c17_mask52)
                                             : c17_signed52(v[l]);
                const int64_t r = static_cast<int64_t>(residue(x));
                // A canonical residue is compared unmasked, which also proves that the junk from
                // the input is gone from the high bits.
                if (c.offset < 0) {
                    EXPECT_EQ(got[l], r) << c.name << " " << x;
                    continue;
                }
                // The balanced residue lies in [-(p - 1) / 2, (p - 1) / 2]; p is odd, so no tie
                // can occur. For p = 17, r = 9 gives 18 > 17 and hence -8.
                const int64_t balanced = 2 * r > ip ? r - ip : r;
                // So may a lifted result.
                const int64_t y = c.offset > 0 ? static_cast<int64_t>(static_cast<uint64_t>(got[l]) & test::c17_mask52)
                                               : c17_signed52(got[l]);
                EXPECT_EQ(y - c.offset * ip, balanced) << c.name << " " << x;
            }
        }
    }
}

struct Butterfly {
    const char* name;
    int64_t x_limit, y_limit;  // inputs in [-limit p, limit p)
    // These flags choose the checks: forward multiplies the difference after the butterfly, while
    // the inverse multiplies y before it; reduced expects a balanced sum; unit means a twiddle of
    // 1, so the difference is exact too.
    bool forward, reduced, unit;
    // Both operands are updated in place, so the test keeps the inputs in separate arrays for its
    // expected values.
    void (*step)(const C17Lanes&, __m256i&, __m256i&, const C17Twiddle&);
};

// Butterflies from the ends of their input ranges, by the record's own
// twiddles: the exact sums where no reduction is promised, congruence and
// [-p, p) for every product and balanced residues for reduced sums.
TEST_P(C17KernelSteps, ButterfliesCombineAsStated) {
    const Butterfly cases[] = {
        {"forward", 4, 4, true, false, false,
         [](const C17Lanes& l, __m256i& x, __m256i& y, const C17Twiddle& t) { c17_fwd_butterfly(l, x, y, t); }},
        {"forward_reduced", 4, 4, true, true, false,
         [](const C17Lanes& l, __m256i& x, __m256i& y, const C17Twiddle& t) {
             c17_fwd_butterfly_reduced(l, x, y, t);
         }},
        {"unit", 4, 4, true, false, true,
         [](const C17Lanes&, __m256i& x, __m256i& y, const C17Twiddle&) { c17_unit_butterfly(x, y); }},
        {"inverse", 4, 8, false, false, false,
         [](const C17Lanes& l, __m256i& x, __m256i& y, const C17Twiddle& t) { c17_inv_butterfly(l, x, y, t); }},
    };
    // Real twiddles from the record, four different ones per unit, so a step that mixed up lanes
    // would miss its congruence.
    const C17Unit* level5 = rig->record->vec_twiddles_fwd[5];
    for (const Butterfly& c : cases) {
        const std::vector<int64_t> xs = values(-c.x_limit * ip, c.x_limit * ip - 1);
        const std::vector<int64_t> ys = values(-c.y_limit * ip, c.y_limit * ip - 1);
        for (int unit = 0; unit < 4; ++unit) {
            const C17Twiddle t = c17_load_twiddle(level5[unit]);
            for (size_t j = 0; j < xs.size(); ++j) {
                int64_t x[4], y[4], gx[4], gy[4];
                for (int l = 0; l < 4; ++l) {
                    x[l] = word(xs[(j + l) % xs.size()]);
                    // The index moves three places for each step of x, and the unit shifts it as
                    // well, so the pairing changes as j advances and an end of x meets various
                    // values of y.
                    y[l] = word(ys[(3 * j + unit + l) % ys.size()]);
                }
                __m256i vx = vec(x), vy = vec(y);
                c.step(k, vx, vy, t);
                out(vx, gx);
                out(vy, gy);
                for (int l = 0; l < 4; ++l) {
                    const int64_t a = c17_signed52(x[l]), b = c17_signed52(y[l]);
                    const int64_t sx = c17_signed52(gx[l]), sy = c17_signed52(gy[l]);
                    const uint64_t w = c.unit ? 1 : level5[unit].value[l];
                    if (c.forward) {
                        if (c.reduced) {
                            EXPECT_EQ(residue(sx), residue(i128{a} + b)) << c.name;
                            // Twice the magnitude at most p - 1 is the balanced range stated
                            // without a division.
                            EXPECT_LE(2 * (sx < 0 ? -sx : sx), ip - 1) << c.name;
                        } else {
                            // Exact equality and not congruence: the sum of two inputs from [-4p,
                            // 4p) stays within [-8p, 8p), which fits a signed 52-bit reading
                            // because 16p < 2^52.
                            EXPECT_EQ(sx, a + b) << c.name;
                        }
                        if (c.unit) {
                            EXPECT_EQ(sy, a - b) << c.name;
                        } else {
                            // The difference is reduced first and the product then formed in 128
                            // bits, since two residues multiplied in 64 bits would overflow.
                            EXPECT_EQ(residue(sy), residue(static_cast<i128>(residue(i128{a} - b)) * w)) << c.name;
                            EXPECT_GE(sy, -ip) << c.name;
                            EXPECT_LT(sy, ip) << c.name;
                        }
                    } else {
                        const i128 m = static_cast<i128>(residue(b)) * w;
                        EXPECT_EQ(residue(sx), residue(a + m)) << c.name;
                        EXPECT_EQ(residue(sy), residue(a - m)) << c.name;
                        // Shows that the very same product word was added and subtracted. That
                        // makes the range check on sx - a below cover sy as well: sy - a is its
                        // negative, in (-p, p].
                        EXPECT_EQ(sx + sy, 2 * a) << c.name;
                        EXPECT_GE(sx - a, -ip) << c.name;
                        EXPECT_LT(sx - a, ip) << c.name;
                    }
                }
            }
        }
    }
}

TEST_P(C17KernelSteps, TransposeMovesLanesToRows) {
    int64_t r[4][4];
    for (int i = 0; i < 4; ++i)
        for (int l = 0; l < 4; ++l) r[i][l] = static_cast<int64_t>(rng());
    __m256i v[4] = {vec(r[0]), vec(r[1]), vec(r[2]), vec(r[3])};
    lanes_transpose4x4(v[0], v[1], v[2], v[3]);
    for (int j = 0; j < 4; ++j) {
        int64_t c[4];
        out(v[j], c);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(c[i], r[i][j]) << i << " " << j;
    }
}

// The lane stages are four-point transforms across the lanes of each input
// vector: forward leaves vector q holding output rev2(q) of every former
// vector (one per lane); the inverse takes that layout and gives back four
// times the points, in the input layout.
TEST_P(C17KernelSteps, LaneStagesAreFourPointTransformsAcrossLanes) {
    const C17Twiddle w4 = c17_w4(rig->record.get());
    const C17Twiddle w4_inv = c17_w4_inv(rig->record.get());
    const uint64_t w = rig->record->pair_twiddles_fwd[2][1].value;
    const uint64_t w_inv = rig->record->pair_twiddles_inv[2][1].value;
    // A square of -1 makes w a primitive fourth root of unity, and the next check makes w_inv its
    // inverse. The direct sums below rest on both, so the test stops here if either fails.
    ASSERT_EQ(rig->field.mul(w, w), p - 1);
    ASSERT_EQ(rig->field.mul(w, w_inv), 1u);
    // Two-bit reversal: vector 1 holds frequency 2 and vector 2 holds frequency 1.
    constexpr int rev2[4] = {0, 2, 1, 3};
    const std::vector<int64_t> vs = values(-ip, ip - 1, 60);
    for (size_t j = 0; j < vs.size(); ++j) {
        int64_t r[4][4];
        for (int i = 0; i < 4; ++i)
            for (int l = 0; l < 4; ++l) r[i][l] = word(vs[(j + 4 * i + l) % vs.size()]);
        __m256i v[4] = {vec(r[0]), vec(r[1]), vec(r[2]), vec(r[3])};
        c17_forward_lanes4(k, v[0], v[1], v[2], v[3], w4);
        int64_t f[4][4];
        for (int q = 0; q < 4; ++q) out(v[q], f[q]);
        for (int q = 0; q < 4; ++q)
            for (int l = 0; l < 4; ++l) {
                // Evaluates the transform by its definition, as the sum of x_m * w^(m * rev2(q)).
                // For q = 1 the exponents are 0, 2, 4 and 6, and with w^2 = -1 this is x0 - x1 +
                // x2 - x3.
                i128 want = 0;
                for (int m = 0; m < 4; ++m)
                    want += static_cast<i128>(residue(c17_signed52(r[l][m]))) *
                            rig->field.pow(w, static_cast<uint64_t>(m * rev2[q]));
                const int64_t got = c17_signed52(f[q][l]);
                EXPECT_EQ(residue(got), residue(want)) << q << " " << l;
                EXPECT_GE(got, -4 * ip);
                EXPECT_LT(got, 4 * ip);
            }
        // The inverse on products in [-p, p): the forward outputs, reduced.
        for (int q = 0; q < 4; ++q)
            for (int l = 0; l < 4; ++l) {
                const int64_t s = static_cast<int64_t>(residue(c17_signed52(f[q][l])));
                // Every other lane is lowered by p, so the inverse sees negative as well as
                // non-negative representatives; a residue of 0 becomes -p, the closed end of the
                // range. The choice alternates with j, q and l.
                f[q][l] = word(s - ((j + q + l) % 2 == 0 ? ip : 0));
            }
        __m256i u[4] = {vec(f[0]), vec(f[1]), vec(f[2]), vec(f[3])};
        c17_inverse_lanes4(k, u[0], u[1], u[2], u[3], w4_inv);
        for (int c = 0; c < 4; ++c) {
            int64_t g[4];
            out(u[c], g);
            for (int l = 0; l < 4; ++l) {
                // Sums over the words actually fed to the inverse. Lane c of each input belongs to
                // the former vector c, which is why the result is compared with u[c].
                i128 direct = 0;
                for (int q = 0; q < 4; ++q)
                    direct += static_cast<i128>(residue(c17_signed52(f[q][c]))) *
                              rig->field.pow(w_inv, static_cast<uint64_t>(l * rev2[q]));
                const int64_t got = c17_signed52(g[l]);
                EXPECT_EQ(residue(got), residue(direct)) << c << " " << l;
                // The round trip: neither direction divides by the length, so a factor of 4
                // remains.
                EXPECT_EQ(residue(got), residue(4 * i128{c17_signed52(r[c][l])})) << c << " " << l;
                EXPECT_GE(got, -4 * ip);
                EXPECT_LT(got, 4 * ip);
            }
        }
    }
}

// The pointwise phase over 32 and 64 points: products in [-p, p) congruent to
// x^2 or x y, the packed keep holding the residues (B's for a product), B
// untouched, nothing written past the keep or when there is none.
template <int Vectors>
void check_pointwise(const C17Lanes& k, uint64_t p, bool multiply, bool keep) {
    constexpr int Points = 4 * Vectors;
    // A kept residue takes 48 of 64 bits, which suffices because 16p < 2^52 puts p below 2^48. 32
    // points need 24 words and 64 points need 48.
    constexpr int KeepWords = Points * 6 / 8;
    const int64_t ip = static_cast<int64_t>(p);
    alignas(32) int64_t a[Points], b[Points], b_copy[Points], a_in[Points];
    // Eight guard words follow the keep; they must still hold the fill at the end.
    alignas(32) int64_t packed[KeepWords + 8];
    const int64_t fill = 0x5a5a5a5a5a5a5a5a;
    for (int64_t& w : packed) w = fill;
    // The seed differs for each combination of size, operation and keep, so no two calls share
    // their random inputs.
    std::mt19937_64 rng(Points + 2 * multiply + keep);
    // Indices 0 and 1 yield the two ends of [-limit p, limit p), and every other index a random
    // value.
    auto pick = [&](int64_t limit, int i) -> int64_t {
        if (i == 0) return -limit * ip;
        if (i == 1) return limit * ip - 1;
        return std::uniform_int_distribution<int64_t>(-limit * ip, limit * ip - 1)(rng);
    };
    for (int i = 0; i < Points; ++i) {
        // a over the whole lifted range: the product takes a - 8p up to 8p.
        a[i] = a_in[i] = c17_lane_word(pick(8, i), c17_junk[i % 4]);
        // Shifted by one point against a, so a's low end at point 0 meets b's high end, and b's
        // low end lands on the last point. The junk is shifted too.
        b[i] = b_copy[i] = c17_lane_word(pick(8, (i + 1) % Points), c17_junk[(i + 1) % 4]);
    }
    // A null pointer asks for no keep; the buffer itself still exists and is checked for stray
    // writes.
    int64_t* out = keep ? packed : nullptr;
    if (multiply)
        c17_multiply_spectrum<Vectors>(k, a, b, out);
    else
        c17_square_spectrum<Vectors>(k, a, out);
    _mm_sfence();
    std::vector<uint64_t> kept(Points);
    for (int i = 0; i < Points; ++i) {
        // Taken from the saved input, since the phase overwrites a with its products.
        const uint64_t x = c17_mod(c17_signed52(a_in[i]), p);
        const uint64_t y = multiply ? c17_mod(c17_signed52(b_copy[i]), p) : x;
        kept[i] = y;
        const int64_t got = c17_signed52(a[i]);
        EXPECT_EQ(c17_mod(got, p), c17_mod(static_cast<__int128>(x) * y, p)) << i;
        EXPECT_GE(got, -ip) << i;
        EXPECT_LT(got, ip) << i;
        // Compares the whole word, junk included, so even a harmless-looking normalisation of b
        // would fail.
        EXPECT_EQ(b[i], b_copy[i]) << i;
    }
    for (int g = 0; g < Points / 16; ++g)
        for (int u = 0; u < 3; ++u)
            for (int l = 0; l < 4; ++l) {
                uint64_t want[4], words[3];
                // Four vectors of points pack into three vectors of words, lane by lane, as 4 * 48
                // = 3 * 64 bits. For group 1 and lane 2, points 18, 22, 26 and 30 go to words 14,
                // 18 and 22.
                for (int e = 0; e < 4; ++e) want[e] = kept[16 * g + 4 * e + l];
                c17_pack48_lane(want, words);
                const int64_t expected = keep ? static_cast<int64_t>(words[u]) : fill;
                EXPECT_EQ(packed[12 * g + 4 * u + l], expected) << g << " " << u << " " << l;
            }
    for (int i = KeepWords; i < KeepWords + 8; ++i) EXPECT_EQ(packed[i], fill) << i;
}

TEST_P(C17KernelSteps, PointwisePhasesMultiplyAndKeep) {
    for (bool multiply : {false, true})
        for (bool keep : {false, true}) {
            // Names the combination in any failure raised inside the shared template, which
            // otherwise reports the same lines for all four.
            SCOPED_TRACE(std::string(multiply ? "multiply" : "square") + (keep ? " kept" : ""));
            check_pointwise<8>(k, p, multiply, keep);
            check_pointwise<16>(k, p, multiply, keep);
        }
}

// The loaders read a unit lane by lane and a scalar pair into every lane.
TEST_P(C17KernelSteps, TwiddleLoadersKeepValueAndQuotientApart) {
    const C17Unit& unit = rig->record->vec_twiddles_fwd[4][1];
    const C17Twiddle t = c17_load_twiddle(unit);
    int64_t w[4], q[4];
    out(t.w, w);
    out(t.q, q);
    for (int l = 0; l < 4; ++l) {
        EXPECT_EQ(static_cast<uint64_t>(w[l]), unit.value[l]);
        EXPECT_EQ(static_cast<uint64_t>(q[l]), unit.quotient[l]);
    }
    // The same inverse pair that the lane-stage test takes its w_inv from, so the two tests agree
    // on which root is loaded.
    const C17Pair& pair = rig->record->pair_twiddles_inv[2][1];
    const C17Twiddle b = c17_w4_inv(rig->record.get());
    out(b.w, w);
    out(b.q, q);
    for (int l = 0; l < 4; ++l) {
        EXPECT_EQ(static_cast<uint64_t>(w[l]), pair.value);
        EXPECT_EQ(static_cast<uint64_t>(q[l]), pair.quotient);
    }
}

// The generator turns the parameter's name into the test suffix, so names must be unique and
// limited to characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Primes, C17KernelSteps, ::testing::Values(Extreme{"smallest", false}, Extreme{"largest", true}),
                         [](const ::testing::TestParamInfo<Extreme>& info) { return std::string(info.param.name); });

// Lane by lane against exact integers at the smallest and the largest prime
// of all sets: residues canonical from the ends of the lazy range with junk
// above bit 52, quotients of formed twiddles the exact floor, products of
// residues in doubles congruent and strictly inside (-p, p), twiddle
// products congruent and inside [-p, p), sums, differences and halves of
// residues congruent and canonical.
TEST(C17ResidueSteps, MatchExactArithmeticAtTheEndsOfTheirRanges) {
    uint64_t lowest = 0, highest = 0;
    for (const C17PrimeSet& set : c17_prime_sets)
        for (int i = 0; i < set.count; ++i) {
            // Zero stands for no prime seen yet; without that case the minimum would stay at 0.
            lowest = lowest == 0 ? set.primes[i] : std::min(lowest, set.primes[i]);
            highest = std::max(highest, set.primes[i]);
        }
    for (const uint64_t p : {lowest, highest}) {
        SCOPED_TRACE(testing::Message() << "p " << p);
        const C17Lane lane = c17_lane_for_prime(p);
        const C17Lanes k = C17Lanes::broadcast(lane);
        const test::PrimeField field{p};
        const int64_t P = int64_t(p);
        std::mt19937_64 rng(23);
        for (int trial = 0; trial < 4000; ++trial) {
            alignas(32) int64_t lazy[4];
            alignas(32) uint64_t x[4], y[4];
            for (int l = 0; l < 4; ++l) {
                // The ends first: -8p, 8p - 1, 0, p - 1 and their neighbours.
                const int64_t ends[] = {-8 * P, 8 * P - 1, 0, P - 1, -P, P};
                // The first six trials rotate the ends through the lanes, and odd lanes step one
                // up in trials 0 to 2 and one down in trials 3 to 5. Later trials draw uniformly
                // spread values from [-8p, 8p - 1].
                const int64_t v = trial < 6 ? ends[(trial + l) % 6] + l % 2 * (trial < 3 ? 1 : -1)
                                            : int64_t(rng() % (16 * p)) - 8 * P;
                // The clamp brings neighbours that step outside back to the range: trial 0, lane 1
                // forms 8p - 1 + 1 = 8p, which must not be fed to the step.
                lazy[l] = c17_lane_word(std::clamp(v, -8 * P, 8 * P - 1), c17_junk[rng() % 4]);
                // Early trials pair x near 0 or near p - 1 with y from p - 3 to p - 1, so sums
                // pass p and differences go below zero.
                x[l] = trial < 6 ? (trial % 2 ? p - 1 - l : l) : rng() % p;
                y[l] = trial < 6 ? p - 1 - (trial + l) % 3 : rng() % p;
            }
            const __m256i vx = _mm256_load_si256(reinterpret_cast<const __m256i*>(x));
            const __m256i vy = _mm256_load_si256(reinterpret_cast<const __m256i*>(y));
            const C17Twiddle ty = c17_make_twiddle(k, vy);
            const __m256i vlazy = _mm256_load_si256(reinterpret_cast<const __m256i*>(lazy));
            alignas(32) uint64_t residue[4], quotient[4], product[4], mul[4], sum[4], difference[4], half[4],
                twin[4];
            // An aligned store, so every target array needs its 32-byte alignment.
            const auto store = [](uint64_t (&to)[4], __m256i v) {
                _mm256_store_si256(reinterpret_cast<__m256i*>(to), v);
            };
            store(residue, c17_residue(k, vlazy));
            store(quotient, ty.q);
            store(product, c17_mul_doubles(k, c17_to_double(vx), c17_to_double(vy)));
            // Combines two steps: the lazy operand is lifted first because the twiddle product
            // reads it as unsigned, and the quotient is the one formed by c17_make_twiddle,
            // checked separately above this product.
            store(mul, c17_mul_tw(k, c17_lift(k, vlazy), ty));
            store(sum, c17_add_mod(k, vx, vy));
            store(difference, c17_sub_mod(k, vx, vy));
            store(half, c17_half_mod(k, c17_add_mod(k, vx, vy)));
            store(twin, c17_half_mod(k, c17_sub_mod(k, vx, vy)));
            for (int l = 0; l < 4; ++l) {
                SCOPED_TRACE(testing::Message() << "lane " << l << " x " << x[l] << " y " << y[l]);
                const int64_t v = c17_signed52(lazy[l]);
                // C++ remainder takes the sign of the dividend, hence the second step. For p = 17
                // and v = -20, the remainder -3 becomes 14.
                const uint64_t v_mod = uint64_t((v % P + P) % P);
                ASSERT_EQ(residue[l], v_mod) << "lazy " << v;
                ASSERT_EQ(quotient[l], uint64_t(((unsigned __int128)y[l] << 52) / p));
                const int64_t r = c17_signed52(int64_t(product[l]));
                ASSERT_TRUE(r > -P && r < P) << r;
                ASSERT_EQ(uint64_t((r + P) % P), field.mul(x[l], y[l]));
                const int64_t m = c17_signed52(int64_t(mul[l]));
                ASSERT_TRUE(m >= -P && m < P) << m;
                ASSERT_EQ(uint64_t((m + P) % P), field.mul(v_mod, y[l])) << "lazy " << v;
                ASSERT_EQ(sum[l], (x[l] + y[l]) % p);
                // Adding p before subtracting y keeps the unsigned expression from wrapping when x
                // < y.
                ASSERT_EQ(difference[l], (x[l] + p - y[l]) % p);
                const uint64_t two = 2;
                ASSERT_LT(half[l], p);
                // The half is checked by doubling it: with p odd and the half below p, just one
                // value fits. For p = 17 and a sum of 5 it is 11, as 22 mod 17 = 5.
                ASSERT_EQ(field.mul(half[l], two), (x[l] + y[l]) % p);
                ASSERT_LT(twin[l], p);
                ASSERT_EQ(field.mul(twin[l], two), (x[l] + p - y[l]) % p);
            }
        }
    }
}

}  // namespace
}  // namespace kvp
