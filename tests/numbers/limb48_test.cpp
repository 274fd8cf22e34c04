// 48-bit limb vectors: carry settling, packing and lane extraction, with
// random lanes checked against GMP and a round trip from 32-bit words.
#include "numbers/limb48.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "numbers_fixture.h"

namespace kvp {
namespace {

using test::Mpz;

constexpr uint64_t kMask48 = (uint64_t(1) << 48) - 1;

TEST(Limb48, Count) {
    const uint64_t cases[][2] = {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 3}, {6, 4}, {7, 5}, {9, 6}, {1000, 667}};
    for (const auto& c : cases) EXPECT_EQ(limb48_count(c[0]), c[1]) << c[0];
}

TEST(Limb48, PackOneGroup) {
    Limb48Vector l[4];
    for (int j = 0; j < 4; j++) {
        l[0].lane[j] = 0x111122223333ull + j;
        l[1].lane[j] = 0x444455556666ull;
        l[2].lane[j] = 0x77778888AAAAull;
        l[3].lane[j] = 0xBBBBCCCCDDDDull;
    }
    // In place, as the packing runs: outputs alias the first three inputs.
    limb48_pack4(l[0], l[1], l[2], l[0], l[1], l[2], l[3]);
    for (uint64_t j = 0; j < 4; j++) {
        EXPECT_EQ(l[0].lane[j], 0x1111222233330000ull + (j << 16) + 0x4444);
        EXPECT_EQ(l[1].lane[j], 0x5555666677778888ull);
        EXPECT_EQ(l[2].lane[j], 0xAAAABBBBCCCCDDDDull);
    }
}

TEST(Limb48, EmptyArray) { EXPECT_EQ(limb48_normalize_pack(nullptr, 0), 0u); }

// A borrow of one in the lowest limb runs up through every limb and the
// excess of the top limb is dropped: 1 - 2^(-48(n - 1)).
TEST(Limb48, BorrowRunsToTheTop) {
    const uint64_t n = 4;
    std::vector<Limb48Vector> v(n);
    for (auto& x : v) x = Limb48Vector{{0, 0, 0, 0}};
    v[n - 1].lane[2] = uint64_t(0xFFFF) << 48;  // excess -1, limb 0
    v[n - 1].lane[0] = 5;                       // another lane, nothing to settle
    EXPECT_EQ(limb48_normalize_pack(v.data(), n), 3u);
    // Limbs ones, ones, ones, zero packed into three words.
    EXPECT_EQ(v[0].lane[2], ~uint64_t(0));
    EXPECT_EQ(v[1].lane[2], ~uint64_t(0));
    EXPECT_EQ(v[2].lane[2], 0xFFFF000000000000ull);
    EXPECT_EQ(v[0].lane[0], 0u);
    EXPECT_EQ(v[1].lane[0], 0u);
    EXPECT_EQ(v[2].lane[0], 5u);
    EXPECT_EQ(v[1].lane[1], 0u);
}

// Five limbs: the second group reads vector 4 and three zero vectors and
// writes only vectors 3 and 4; vector 5 onwards is not touched.
TEST(Limb48, PartialLastGroup) {
    std::vector<Limb48Vector> v(8);
    for (uint64_t i = 0; i < 8; i++) {
        for (int j = 0; j < 4; j++) v[i].lane[j] = i < 5 ? (0x100000000001ull * (i + 1)) & kMask48 : 0xABCDEFull;
    }
    const uint64_t limb4 = v[4].lane[0];
    EXPECT_EQ(limb48_normalize_pack(v.data(), 5), 5u);
    EXPECT_EQ(v[3].lane[0], limb4 << 16);
    EXPECT_EQ(v[4].lane[0], 0u);
    for (uint64_t i = 5; i < 8; i++) EXPECT_EQ(v[i].lane[3], 0xABCDEFull);
}

// The value of lane j: sum of its signed raw limbs times 2^(48(n - 1 - i)),
// modulo 2^(48n).
void lane_value(mpz_t out, const std::vector<Limb48Vector>& v, int j) {
    const uint64_t n = v.size();
    Mpz term;
    mpz_set_ui(out, 0);
    for (uint64_t i = 0; i < n; i++) {
        const int64_t raw = static_cast<int64_t>(v[i].lane[j]);
        const uint64_t mag = raw < 0 ? uint64_t(0) - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
        test::mpz_from_words(term, &mag, 1);
        if (raw < 0) mpz_neg(term, term);
        mpz_mul_2exp(term, term, 48 * (n - 1 - i));
        mpz_add(out, out, term);
    }
    mpz_fdiv_r_2exp(out, out, 48 * n);
}

TEST(Limb48, RandomLanesMatchGmp) {
    std::mt19937_64 rng(48);
    for (uint64_t n = 1; n <= 13; n++) {
        for (int round = 0; round < 20; round++) {
            std::vector<Limb48Vector> v(n);
            for (auto& x : v) {
                for (auto& lane : x.lane) {
                    const int64_t excess = static_cast<int64_t>(rng() % 201) - 100;
                    lane = (rng() & kMask48) + (static_cast<uint64_t>(excess) << 48);
                }
            }
            Mpz expected[4];
            for (int j = 0; j < 4; j++) lane_value(expected[j], v, j);
            const uint64_t k = limb48_normalize_pack(v.data(), n);
            EXPECT_EQ(k, std::min<uint64_t>(3 * ((n + 3) / 4), n));
            for (int j = 0; j < 4; j++) {
                // Word vectors most significant first: the fraction sits at
                // the top of the k words.
                std::vector<uint64_t> words(k);
                for (uint64_t i = 0; i < k; i++) words[k - 1 - i] = v[i].lane[j];
                Mpz got;
                test::mpz_from_words(got, words.data(), k);
                mpz_mul_2exp(expected[j], expected[j], 64 * k - 48 * n);
                EXPECT_EQ(mpz_cmp(got, expected[j]), 0) << "n=" << n << " lane=" << j;
            }
        }
    }
}

// 32-bit fraction -> limbs with excesses that keep the value -> settle and
// pack -> one lane back into 32-bit words.
TEST(Limb48, RoundTripThroughLanes) {
    std::mt19937_64 rng(4848);
    for (uint64_t m = 1; m <= 17; m++) {
        const uint64_t n = limb48_count(m);
        std::vector<std::vector<uint32_t>> fractions(4);
        std::vector<Limb48Vector> v(n);
        for (int j = 0; j < 4; j++) {
            fractions[j] = test::random_words<uint32_t>(rng, m, j);
            // Bits of the fraction, most significant first, cut into limbs.
            Mpz f;
            std::vector<uint32_t> low_first(fractions[j].rbegin(), fractions[j].rend());
            test::mpz_from_words(f, low_first.data(), m);
            mpz_mul_2exp(f, f, 48 * n - 32 * m);
            const std::vector<uint64_t> limbs_low = [&] {
                std::vector<uint64_t> out(n);
                Mpz rest, limb;
                mpz_set(rest, f);
                for (uint64_t i = 0; i < n; i++) {
                    mpz_fdiv_r_2exp(limb, rest, 48);
                    out[i] = mpz_get_ui(limb);
                    mpz_fdiv_q_2exp(rest, rest, 48);
                }
                return out;
            }();
            for (uint64_t i = 0; i < n; i++) v[i].lane[j] = limbs_low[n - 1 - i];
            // Move s units between neighbours: the value stays the same.
            for (uint64_t i = n - 1; i > 0; i--) {
                const int64_t s = static_cast<int64_t>(rng() % 61) - 30;
                v[i].lane[j] -= static_cast<uint64_t>(s) << 48;
                v[i - 1].lane[j] += static_cast<uint64_t>(s);
            }
        }
        const uint64_t k = limb48_normalize_pack(v.data(), n);
        for (int j = 0; j < 4; j++) {
            std::vector<uint32_t> back(m, 0xDEADBEEFu);
            fraction_set_lane(back, &v[0].lane[j], k);
            EXPECT_EQ(back, fractions[j]) << "m=" << m << " lane=" << j;
        }
    }
}

TEST(Limb48, SetLaneEdges) {
    Limb48Vector v[2] = {{{0x0102030405060708ull, 1, 2, 3}}, {{0x1112131415161718ull, 4, 5, 6}}};
    // An odd count writes only the high half of the last lane word.
    std::vector<uint32_t> odd(3, 0xFFFFFFFFu);
    fraction_set_lane(odd, &v[0].lane[0], 2);
    EXPECT_EQ(odd, (std::vector<uint32_t>{0x01020304u, 0x05060708u, 0x11121314u}));
    // Lane words past k read as zero.
    std::vector<uint32_t> wide(6, 0xFFFFFFFFu);
    fraction_set_lane(wide, &v[0].lane[0], 1);
    EXPECT_EQ(wide, (std::vector<uint32_t>{0x01020304u, 0x05060708u, 0, 0, 0, 0}));
    // Another lane, 32 bytes apart per word.
    std::vector<uint32_t> lane3(4);
    fraction_set_lane(lane3, &v[0].lane[3], 2);
    EXPECT_EQ(lane3, (std::vector<uint32_t>{0, 3, 0, 6}));
    // Nothing to fill.
    fraction_set_lane(std::span<uint32_t>(), &v[0].lane[0], 2);
}

}  // namespace
}  // namespace kvp
