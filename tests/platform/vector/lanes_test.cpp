// The vector layer's composite operations against scalar arithmetic: the
// 64-bit products built from 32-bit ones, the conversions between integer
// and double lanes (under a rounding mode other than nearest, which the
// explicit roundings must ignore), the selects by sign, the lane folds and
// the transposes.
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "platform/vector/lane_doubles.h"
#include "platform/vector/lane_products.h"
#include "platform/vector/lane_transposes.h"

namespace kvp {
namespace {

// Four 64-bit lanes in memory, aligned to the 32 bytes that aligned 256-bit loads and stores
// require.
struct alignas(32) Words {
    uint64_t w[4];
};
struct alignas(32) Doubles {
    double d[4];
};

// Brings a register back to memory so that its lanes can be compared one by one; lane 0 becomes
// w[0].
Words words_of(__m256i x) {
    Words out;
    lanes_store(out.w, x);
    return out;
}
Doubles doubles_of(__m256d x) {
    Doubles out;
    lanes_store(out.d, x);
    return out;
}
// Takes lane 0 first, in memory order, unlike _mm256_set_epi64x, which starts with the highest
// lane.
__m256i lanes_of(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    const Words in{{a, b, c, d}};
    return lanes_load(in.w);
}
// Plain int arguments convert equally well to uint64_t and to double, so a call with nothing else
// would be ambiguous between the two overloads. That is why integer callers cast at least one
// argument to uint64_t.
__m256d lanes_of(double a, double b, double c, double d) {
    const Doubles in{{a, b, c, d}};
    return lanes_load_doubles(in.d);
}

// Values where a carry between the 32-bit halves matters.
const std::vector<uint64_t> product_operands = {0,
                                                1,
                                                0xffffffffull,
                                                0x100000000ull,
                                                0x1ffffffffull,
                                                0x8000000000000000ull,
                                                0xffffffffffffffffull,
                                                0xfffffffe00000001ull,
                                                0x7fffffff80000000ull,
                                                0x9e3779b97f4a7c15ull,
                                                0x0123456789abcdefull,
                                                0xdeadbeefcafef00dull};

TEST(VectorLanes, ProductsOfSixtyFourBitLanesMatchTheWideProduct) {
    for (uint64_t x : product_operands) {
        // Slides a window of four over the operands, one step at a time: 12 operands give 9
        // windows. Writing the bound as j + 3 avoids an unsigned subtraction.
        for (size_t j = 0; j + 3 < product_operands.size(); j++) {
            const uint64_t* y = &product_operands[j];
            const __m256i xv = lanes_set64(int64_t(x)), yv = lanes_of(y[0], y[1], y[2], y[3]);
            const Words hi = words_of(lanes_mul_hi64(xv, yv));
            // This form is handed the upper 32-bit halves already moved down, by a shift for x and
            // by a swap for y. It has to agree with the two-argument form.
            const Words hi_split = words_of(lanes_mul_hi64(xv, lanes_shr64(xv, 32), yv, lanes_swap_halves(yv)));
            const Words lo = words_of(lanes_mullo64(xv, yv));
            for (int l = 0; l < 4; l++) {
                // The 128-bit product holds both expected halves. For x and y both 2^64 - 1 it is
                // 2^128 - 2^65 + 1, so the high word is 2^64 - 2 and the low word 1.
                const unsigned __int128 wide = (unsigned __int128)x * y[l];
                EXPECT_EQ(hi.w[l], uint64_t(wide >> 64)) << std::hex << x << " * " << y[l];
                EXPECT_EQ(hi_split.w[l], uint64_t(wide >> 64)) << std::hex << x << " * " << y[l];
                EXPECT_EQ(lo.w[l], uint64_t(wide)) << std::hex << x << " * " << y[l];
            }
        }
    }
}

// Sets a rounding mode for the scope and puts nearest back.
struct RoundingScope {
    explicit RoundingScope(int mode) { std::fesetround(mode); }
    // Runs however the scope is left, so the changed mode, which belongs to the thread, does not
    // leak into later tests.
    ~RoundingScope() { std::fesetround(FE_TONEAREST); }
};

TEST(VectorLanes, ExplicitRoundingIgnoresTheRoundingMode) {
    const RoundingScope upward(FE_UPWARD);
    // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Rounding upward would give 3 for
    // 2.5 and zero for -0.75, so a result that followed the current mode would show.
    const Doubles r = doubles_of(lanes_round(lanes_of(2.5, 3.5, -2.5, -0.75)));
    EXPECT_EQ(r.d[0], 2.0);
    EXPECT_EQ(r.d[1], 4.0);
    EXPECT_EQ(r.d[2], -2.0);
    EXPECT_EQ(r.d[3], -1.0);
    // These sums are exact in a double, so the upward mode does not alter the inputs. 2^50 + 0.5
    // and -7.5 are ties and go to the even 2^50 and -8, while 1e15 + 0.25 would gain 1 if rounded
    // upward.
    const Words n = words_of(lanes_nearest_integer(lanes_of(0x1p50 + 0.5, -7.5, 1e15 + 0.25, -0.5)));
    EXPECT_EQ(int64_t(n.w[0]), (int64_t(1) << 50));
    EXPECT_EQ(int64_t(n.w[1]), -8);
    EXPECT_EQ(int64_t(n.w[2]), int64_t(1e15));
    EXPECT_EQ(int64_t(n.w[3]), 0);
}

TEST(VectorLanes, IntegerDoubleConversionsAreExactOnTheirRanges) {
    // The largest integer below 2^52, the upper end of the unsigned range tested here.
    const uint64_t top52 = (uint64_t(1) << 52) - 1;
    const Doubles u = doubles_of(lanes_unsigned_to_double(lanes_of(0, 1, top52, uint64_t(1) << 51)));
    EXPECT_EQ(u.d[0], 0.0);
    EXPECT_EQ(u.d[1], 1.0);
    EXPECT_EQ(u.d[2], double(top52));
    EXPECT_EQ(u.d[3], 0x1p51);
    const Words back = words_of(lanes_double_to_unsigned(lanes_of(0.0, 1.0, double(top52), 0x1p51)));
    EXPECT_EQ(back.w[2], top52);
    EXPECT_EQ(back.w[3], uint64_t(1) << 51);

    // For signed values the range tested is narrower, with magnitudes up to 2^51 - 1; negative
    // ones are passed as their two's complement bits.
    const int64_t big = (int64_t(1) << 51) - 1;
    const __m256i s = lanes_of(uint64_t(-big), uint64_t(big), uint64_t(-1), 0);
    const Doubles sd = doubles_of(lanes_signed_to_double(s));
    EXPECT_EQ(sd.d[0], -double(big));
    EXPECT_EQ(sd.d[1], double(big));
    EXPECT_EQ(sd.d[2], -1.0);
    EXPECT_EQ(sd.d[3], 0.0);
    const Words sb = words_of(lanes_double_to_signed(lanes_signed_to_double(s)));
    const Words si = words_of(s);
    for (int l = 0; l < 4; l++) EXPECT_EQ(sb.w[l], si.w[l]);
}

TEST(VectorLanes, FullRangeConversionsMatchTheScalarOnes) {
    const std::vector<int64_t> values = {0,
                                         -1,
                                         (int64_t(1) << 53) + 1,
                                         -((int64_t(1) << 53) + 1),
                                         std::numeric_limits<int64_t>::max(),
                                         std::numeric_limits<int64_t>::min(),
                                         0x123456789abcdefll,
                                         -0x7edcba9876543211ll};
    // 2^53 + 1 is the first positive integer a double cannot hold, so these conversions have to
    // round as the scalar cast does: it becomes 2^53, and the largest int64_t becomes 2^63.
    for (size_t j = 0; j + 3 < values.size(); j++) {
        const int64_t* v = &values[j];
        const Doubles d = doubles_of(lanes_i64_to_double(lanes_of(uint64_t(v[0]), uint64_t(v[1]), uint64_t(v[2]),
                                                                  uint64_t(v[3]))));
        for (int l = 0; l < 4; l++) EXPECT_EQ(d.d[l], double(v[l])) << v[l];
    }
    // Integral doubles up to 2^63 in magnitude, modulo 2^64.
    const Words w = words_of(lanes_integral_to_i64(lanes_of(0x1p62 + 0x1p10, -0x1p63, -12345.0, 0x1p52 + 1.0)));
    // Doubles near 2^62 are 1024 apart, so the input is the very next one above 2^62 and a lost
    // last mantissa bit would show.
    EXPECT_EQ(int64_t(w.w[0]), (int64_t(1) << 62) + 1024);
    // -2^63 and 2^63 are the same modulo 2^64, the word with just its top bit set.
    EXPECT_EQ(w.w[1], uint64_t(1) << 63);
    EXPECT_EQ(int64_t(w.w[2]), -12345);
    EXPECT_EQ(w.w[3], (uint64_t(1) << 52) + 1);
    const Doubles p = doubles_of(lanes_pow2(lanes_of(0, 1, uint64_t(-1022), 1023)));
    EXPECT_EQ(p.d[0], 1.0);
    EXPECT_EQ(p.d[1], 2.0);
    // -1022 and 1023 are the lowest and highest exponents of normal doubles. With the bias of 1023
    // they are stored as 1 and 2046, next to the reserved 0 and 2047.
    EXPECT_EQ(p.d[2], std::ldexp(1.0, -1022));
    EXPECT_EQ(p.d[3], std::ldexp(1.0, 1023));
}

TEST(VectorLanes, SelectsAndFoldsLookAtTheRightBits) {
    const __m256i t = lanes_of(uint64_t(-5), 7, uint64_t(1) << 63, 0);
    // t is both the first choice and the selector: lanes with the sign bit set take 99, the others
    // keep their own value. Lane 2 has no other bit set, so the sign alone must decide.
    const Words s = words_of(lanes_blendv64(t, lanes_set64(99), t));
    EXPECT_EQ(s.w[0], 99u);
    EXPECT_EQ(s.w[1], 7u);
    EXPECT_EQ(s.w[2], 99u);
    EXPECT_EQ(s.w[3], 0u);
    // The lanes have no bit in common, so one left out of the fold would be missing from the
    // result.
    EXPECT_EQ(lanes_or_across64(lanes_of(uint64_t(1), 0x10, 0x100, uint64_t(1) << 63)), 0x8000000000000111ull);
    EXPECT_EQ(lanes_or_across64(lanes_zero()), 0u);
    EXPECT_TRUE(lanes_all_zero(lanes_zero()));
    // The one set bit is the lowest of the last lane, which a test of the lower lanes or of the
    // sign bits would overlook.
    EXPECT_FALSE(lanes_all_zero(lanes_of(uint64_t(0), 0, 0, 1)));
}

TEST(VectorLanes, TransposesTurnRowsIntoColumns) {
    __m256i r[4];
    __m256d d[4];
    for (int i = 0; i < 4; i++) {
        // Each element holds its own position, 4 * row + lane, so a misplaced one can be
        // recognised. After the transpose row 1 reads 1, 5, 9, 13.
        r[i] = lanes_of(uint64_t(4 * i), uint64_t(4 * i + 1), uint64_t(4 * i + 2), uint64_t(4 * i + 3));
        // The double rows carry the same numbers, so both overloads are checked against one
        // formula.
        d[i] = lanes_unsigned_to_double(r[i]);
    }
    lanes_transpose4x4(r[0], r[1], r[2], r[3]);
    lanes_transpose4x4(d[0], d[1], d[2], d[3]);
    for (int i = 0; i < 4; i++) {
        const Words w = words_of(r[i]);
        const Doubles x = doubles_of(d[i]);
        for (int l = 0; l < 4; l++) {
            EXPECT_EQ(w.w[l], uint64_t(4 * l + i));
            EXPECT_EQ(x.d[l], double(4 * l + i));
        }
    }
    alignas(32) uint32_t m[8][8];
    __m256i u[8];
    for (int i = 0; i < 8; i++) {
        for (int l = 0; l < 8; l++) m[i][l] = uint32_t(8 * i + l);
        u[i] = lanes_load(m[i]);
    }
    // Works in place on eight registers of eight 32-bit lanes; row 1 goes from 8, 9, 10 and so on
    // to 1, 9, 17, up to 57.
    lanes_transpose8x8(u);
    for (int i = 0; i < 8; i++) {
        alignas(32) uint32_t out[8];
        lanes_store(out, u[i]);
        for (int l = 0; l < 8; l++) EXPECT_EQ(out[l], uint32_t(8 * l + i));
    }
}

}  // namespace
}  // namespace kvp
