/*
 * Checks the vector lane arithmetic for moduli below 2^48 against 128-bit integer references, and
 * the one-lane functions against their vector forms. The arithmetic tests build a Rig whose four
 * lanes hold four different moduli, so a constant taken from the wrong lane shows up. The ranges
 * chain: lift turns a signed value in [-8p, 8p] into [0, 16p], reduce and the twiddle product
 * accept that range, and normalize brings the product's [-p, p) down to [0, p). The generators
 * have fixed seeds, so a failing value comes back on the next run.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "transforms/c17/tables/c17_lanes.h"

namespace kvp {
namespace {

using u128 = unsigned __int128;
using i128 = __int128;

constexpr uint64_t kMask52 = (uint64_t{1} << 52) - 1;
constexpr uint64_t kTwo52 = uint64_t{1} << 52;

// Moduli of the form 1 + 2^32*h below 2^48: the two named ones, the largest and the smallest.
constexpr uint64_t kModuli[4] = {0xF00000000001ull, 0x2A0000000001ull, 0xFFFF00000001ull, 0x100000001ull};

// Low 52 bits as a signed number.
int64_t signed52(uint64_t x) {
    // The left shift drops the 12 junk bits and puts bit 51 in the sign position; the arithmetic
    // right shift then extends it. A word whose low 52 bits are all ones reads as -1, whatever
    // lies above them.
    return static_cast<int64_t>(x << 12) >> 12;
}
uint64_t mod(i128 x, uint64_t p) {
    // The remainder takes the sign of x, so a negative one needs p added to land in [0, p): x = -1
    // gives p - 1.
    i128 r = x % static_cast<i128>(p);
    if (r < 0) r += p;
    return static_cast<uint64_t>(r);
}
// floor(w 2^52 / p), the companion of twiddle w. The shifted w can need 100 bits, hence the
// 128-bit type; for w < p the result stays below 2^52.
uint64_t quotient_ref(uint64_t w, uint64_t p) {
    return static_cast<uint64_t>((static_cast<u128>(w) << 52) / p);
}
// Junk the contract lets through: the exponent remnants and all ones.
constexpr uint64_t kJunk[4] = {0, 0x4330000000000000ull, 0x4670000000000000ull, 0xfff0000000000000ull};

// One modulus per lane: the vector forms read a head of four different primes,
// and every lane must match the one-lane form bit for bit.
struct Rig {
    alignas(32) uint64_t head[28];
    C17Lane lane[4];
    C17Lanes lanes;
    // Lane i belongs to kModuli[i], which the tests rely on when they index both with the same l.
    // The head has to be written before it is loaded.
    Rig() {
        for (int i = 0; i < 4; ++i) lane[i] = c17_lane_for_prime(kModuli[i]);
        c17_write_lane_head(lane, head);
        lanes = C17Lanes::load(head);
    }
    static __m256i vec(const uint64_t (&x)[4]) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x));
    }
    static void out(__m256i v, uint64_t (&x)[4]) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(x), v);
    }
};

// Both ends of the range are inclusive. The edges stay in front of the 200 random values, so their
// indices, and with them the junk pattern each one gets, are fixed.
std::vector<uint64_t> values_in(uint64_t low, uint64_t high, std::mt19937_64& rng, std::vector<uint64_t> edges) {
    std::uniform_int_distribution<uint64_t> pick(low, high);
    for (int i = 0; i < 200; ++i) edges.push_back(pick(rng));
    return edges;
}

TEST(C17Lanes, PrimeConstantsMatchWideDivision) {
    for (uint64_t p : kModuli) {
        const C17Lane l = c17_lane_for_prime(p);
        const u128 recip = (u128{1} << 104) / p;
        // The reciprocal floor(2^104 / p) is stored as two 52-bit halves, so the high half alone
        // is floor(2^52 / p).
        EXPECT_EQ(l.recip_high, static_cast<uint64_t>(recip >> 52)) << p;
        EXPECT_EQ(l.recip_low, static_cast<uint64_t>(recip) & kMask52) << p;
        // Only the low 32 bits are compared: for p = 0xF00000000001 the upper part is 0xF000 and
        // the expected value 0xFFFF1000.
        EXPECT_EQ(l.minus_p_high & 0xffffffffull, (uint64_t{1} << 32) - (p >> 32)) << p;
        EXPECT_EQ(l.p_times_8, 8 * p);
        EXPECT_EQ(l.p_inverse, 1.0 / static_cast<double>(p));
    }
    // 2^52 / p is just under 256/15 = 17.07 for the first modulus and just under 4096/42 = 97.52
    // for the second.
    EXPECT_EQ(c17_lane_for_prime(0xF00000000001ull).recip_high, 17u);
    EXPECT_EQ(c17_lane_for_prime(0x2A0000000001ull).recip_high, 97u);
}

TEST(C17Lanes, BroadcastEqualsLoadedHead) {
    const C17Lane one = c17_lane_for_prime(kModuli[0]);
    const C17Lane four[4] = {one, one, one, one};
    alignas(32) uint64_t head[28];
    c17_write_lane_head(four, head);
    const C17Lanes a = C17Lanes::load(head);
    const C17Lanes b = C17Lanes::broadcast(one);
    alignas(32) uint64_t x[28];
    // The two double fields are cast to integer vectors so that they too are compared bit for bit.
    const __m256i va[7] = {a.p, a.minus_p_high, a.p_times_8, _mm256_castpd_si256(a.p_double),
                           _mm256_castpd_si256(a.p_inverse), a.recip_low, a.recip_high};
    const __m256i vb[7] = {b.p, b.minus_p_high, b.p_times_8, _mm256_castpd_si256(b.p_double),
                           _mm256_castpd_si256(b.p_inverse), b.recip_low, b.recip_high};
    for (int f = 0; f < 7; ++f) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(x + 4 * f), va[f]);
        // Reusing head as the output buffer is possible because a was loaded from it earlier and
        // va already holds the values.
        _mm256_store_si256(reinterpret_cast<__m256i*>(head + 4 * f), vb[f]);
    }
    for (int i = 0; i < 28; ++i) EXPECT_EQ(x[i], head[i]) << i;
}

TEST(C17Lanes, LiftAddsTheBiasOnceAndMasks) {
    Rig rig;
    std::mt19937_64 rng(1);
    for (int i = 0; i < 300; ++i) {
        uint64_t e[4], got[4];
        i128 want[4];
        for (int l = 0; l < 4; ++l) {
            const int64_t p = static_cast<int64_t>(kModuli[l]);
            int64_t v = std::uniform_int_distribution<int64_t>(-8 * p, 8 * p)(rng);
            // The first two rounds pin the ends of the range, where the lifted value is exactly 0
            // and 16p.
            if (i == 0) v = -8 * p;
            if (i == 1) v = 8 * p;
            want[l] = static_cast<i128>(8 * p) + v;
            // A negative v already has ones above bit 51, so the XOR flips some of them, while a
            // non-negative v receives the junk itself. The low 52 bits stay those of v either way,
            // and the index rotates the patterns through the lanes.
            e[l] = static_cast<uint64_t>(v) ^ kJunk[(i + l) % 4];
        }
        Rig::out(c17_lift(rig.lanes, Rig::vec(e)), got);
        for (int l = 0; l < 4; ++l) {
            EXPECT_EQ(static_cast<i128>(got[l]), want[l]) << kModuli[l];
            EXPECT_EQ(c17_lift_lane(rig.lane[l], e[l]), got[l]);
        }
    }
}

TEST(C17Lanes, ReduceStaysInItsWindowOverTheWholeInputRange) {
    Rig rig;
    std::mt19937_64 rng(2);
    for (int l = 0; l < 4; ++l) {
        const uint64_t p = kModuli[l];
        // u = 0 and u = 16p both give r = p; near 2^52 a helper that biased its own operand would wrap.
        const auto near = values_in(0, 16 * p, rng, {0, 1, p - 1, p, 8 * p, 16 * p - 1, 16 * p});
        // From 2^52 - 8p upward, adding another 8p would carry out of the 52 bits.
        const auto wide = values_in(0, kMask52, rng, {kMask52, kMask52 - p, kTwo52 - 8 * p});
        for (const auto* set : {&near, &wide}) {
            for (size_t i = 0; i < set->size(); ++i) {
                const uint64_t u = (*set)[i];
                uint64_t in[4] = {0, 0, 0, 0}, got[4], bal[4];
                in[l] = u | kJunk[i % 4];
                Rig::out(c17_reduce(rig.lanes, Rig::vec(in)), got);
                Rig::out(c17_reduce_balanced(rig.lanes, Rig::vec(in)), bal);
                // The reduced word keeps 0x433 above bit 51, so the residue has to be masked out
                // before it is used as an integer.
                ASSERT_EQ(got[l] >> 52, 0x433u) << u;
                const uint64_t r = got[l] & kMask52;
                EXPECT_EQ(r % p, u % p) << p << " " << u;
                // The window runs from (p - 1)/2 to (3p + 1)/2, doubled here to stay in integers.
                // It is centred on p, so the balanced form, r - p, has a magnitude of at most (p +
                // 1)/2.
                EXPECT_GE(2 * r, p - 1) << p << " " << u;
                EXPECT_LE(2 * r, 3 * p + 1) << p << " " << u;
                EXPECT_EQ(signed52(bal[l]), static_cast<int64_t>(r) - static_cast<int64_t>(p));
                EXPECT_EQ(c17_reduce_lane(rig.lane[l], in[l]), got[l]);
                EXPECT_EQ(c17_reduce_balanced_lane(rig.lane[l], in[l]), bal[l]);
                if (u == 0 || u == 16 * p) {
                    EXPECT_EQ(r, p) << u;
                }
            }
        }
    }
}

TEST(C17Lanes, MulTwiddleIsTheQuotientFormulaInMinusPToP) {
    Rig rig;
    std::mt19937_64 rng(3);
    for (int l = 0; l < 4; ++l) {
        const uint64_t p = kModuli[l];
        const auto ws = values_in(0, p - 1, rng, {0, 1, 2, p - 1, p / 2});
        const auto us = values_in(0, 16 * p, rng, {0, 1, p - 1, p, 16 * p - 1, 16 * p});
        for (size_t i = 0; i < ws.size(); ++i) {
            // Each w meets every seventh u, and the start moves with i, so neighbouring w cover
            // different u. That is about 29 products per w instead of 206.
            for (size_t j = i % 7; j < us.size(); j += 7) {
                const uint64_t w = ws[i], u = us[j], wq = quotient_ref(w, p);
                uint64_t uin[4] = {0, 0, 0, 0}, win[4] = {0, 0, 0, 0}, qin[4] = {0, 0, 0, 0}, got[4];
                uin[l] = u | kJunk[j % 4];
                win[l] = w;
                qin[l] = wq;
                Rig::out(c17_mul_twiddle(rig.lanes, Rig::vec(uin), Rig::vec(win), Rig::vec(qin)), got);
                const int64_t r = signed52(got[l]);
                // Rounding wq down costs less than one unit of the quotient because u <= 16p <
                // 2^52, and the floor of u wq / 2^52 costs less than another. Subtracting that
                // estimate times p therefore leaves [0, 2p), and the extra p moves it to [-p, p).
                const i128 exact = static_cast<i128>(static_cast<u128>(u) * w) -
                                   static_cast<i128>((static_cast<u128>(u) * wq >> 52) + 1) * p;
                EXPECT_EQ(static_cast<i128>(r), exact) << p << " " << u << " " << w;
                EXPECT_GE(r, -static_cast<int64_t>(p));
                EXPECT_LT(r, static_cast<int64_t>(p));
                EXPECT_EQ(mod(r, p), mod(static_cast<i128>(static_cast<u128>(u) * w % p), p));
                EXPECT_EQ(c17_mul_twiddle_lane(rig.lane[l], uin[l], w, wq) & kMask52, got[l] & kMask52);
                EXPECT_EQ(c17_mul_twiddle_lane(rig.lane[l], uin[l], w, wq), got[l]);
                // With w = 0 the quotient is 0 too, so only the extra p is subtracted and the
                // result is -p for every u, not 0.
                if (w == 0) {
                    EXPECT_EQ(r, -static_cast<int64_t>(p));
                }
            }
        }
    }
}

TEST(C17Lanes, TwiddleQuotientIsExact) {
    Rig rig;
    std::mt19937_64 rng(4);
    for (int l = 0; l < 4; ++l) {
        const uint64_t p = kModuli[l];
        // Near p - 1 the quotient is close to 2^52: for the first modulus, w = p - 1 gives 2^52 -
        // 18.
        const auto ws = values_in(0, p - 1, rng, {0, 1, 2, p - 2, p - 1, p / 2, p / 2 + 1});
        for (size_t i = 0; i < ws.size(); ++i) {
            uint64_t in[4] = {1, 1, 1, 1}, got[4];
            in[l] = ws[i];
            Rig::out(c17_twiddle_quotient(rig.lanes, Rig::vec(in)), got);
            EXPECT_EQ(got[l], quotient_ref(ws[i], p)) << p << " " << ws[i];
            EXPECT_EQ(c17_twiddle_quotient_lane(rig.lane[l], ws[i]), got[l]);
        }
        // For w = 1 the quotient is floor(2^52 / p), which is the high half of the reciprocal.
        EXPECT_EQ(c17_twiddle_quotient_lane(rig.lane[l], 1), rig.lane[l].recip_high);
    }
}

TEST(C17Lanes, NormalizeGivesCanonicalResiduesWithClearHighBits) {
    Rig rig;
    std::mt19937_64 rng(5);
    for (int l = 0; l < 4; ++l) {
        const int64_t p = static_cast<int64_t>(kModuli[l]);
        std::vector<int64_t> ys = {-p, -p + 1, -1, 0, 1, p - 1};
        for (int i = 0; i < 200; ++i) ys.push_back(std::uniform_int_distribution<int64_t>(-p, p - 1)(rng));
        for (size_t i = 0; i < ys.size(); ++i) {
            uint64_t in[4] = {0, 0, 0, 0}, got[4];
            // The mask removes the sign extension of a negative value before the junk goes in;
            // otherwise its ones would hide the pattern.
            in[l] = (static_cast<uint64_t>(ys[i]) & kMask52) | kJunk[i % 4];
            Rig::out(c17_normalize(rig.lanes, Rig::vec(in)), got);
            // The whole word is compared, so the high bits must be clear as well: -p gives 0 and
            // -1 gives p - 1.
            EXPECT_EQ(got[l], mod(ys[i], static_cast<uint64_t>(p))) << p << " " << ys[i];
            EXPECT_EQ(c17_normalize_lane(rig.lane[l], in[l]), got[l]);
        }
    }
}

// Four 48-bit values fill three 64-bit words exactly, 192 bits each way, so no bit is spare and an
// input of 2^48 or more would not fit.
TEST(C17Lanes, PackKeepsEveryBitOfFourVectors) {
    std::mt19937_64 rng(6);
    for (int round = 0; round < 50; ++round) {
        uint64_t a[4][4];
        for (int l = 0; l < 4; ++l) {
            const uint64_t p = kModuli[l];
            for (int v = 0; v < 4; ++v) a[v][l] = std::uniform_int_distribution<uint64_t>(0, p - 1)(rng);
            // Forces the largest residue into the fourth vector; in lane 2 it is 0xFFFF00000000,
            // with the top 16 of its 48 bits set.
            if (round == 0) a[3][l] = p - 1;
        }
        const C17Packed48 packed =
            c17_pack48(Rig::vec(a[0]), Rig::vec(a[1]), Rig::vec(a[2]), Rig::vec(a[3]));
        uint64_t w[3][4];
        for (int u = 0; u < 3; ++u) Rig::out(packed.w[u], w[u]);
        __m256i b[4];
        c17_unpack48(packed, b[0], b[1], b[2], b[3]);
        for (int v = 0; v < 4; ++v) {
            uint64_t back[4];
            Rig::out(b[v], back);
            for (int l = 0; l < 4; ++l) EXPECT_EQ(back[l], a[v][l]) << v << " " << l;
        }
        for (int l = 0; l < 4; ++l) {
            // Gathers lane l across the four vectors, since packing works within a lane: word u of
            // lane l depends on these four values alone.
            const uint64_t lane_in[4] = {a[0][l], a[1][l], a[2][l], a[3][l]};
            uint64_t lane_w[3], lane_back[4];
            c17_pack48_lane(lane_in, lane_w);
            for (int u = 0; u < 3; ++u) EXPECT_EQ(lane_w[u], w[u][l]);
            c17_unpack48_lane(lane_w, lane_back);
            for (int v = 0; v < 4; ++v) EXPECT_EQ(lane_back[v], lane_in[v]);
        }
    }
}

}  // namespace
}  // namespace kvp
