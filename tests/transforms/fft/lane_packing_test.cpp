// Four-lane carry settling and packing: the worked cases, lanes that never
// exchange carries, and random lanes of many lengths against the scalar
// packing and a bit-by-bit reference, with guard vectors on both sides.
#include "support/guarded_block.h"
#include "transforms/fft/lane_packing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "numbers/limb48.h"

namespace kvp {
namespace {

constexpr uint64_t kMask48 = (uint64_t(1) << 48) - 1;
constexpr uint64_t kGuard = 3;
constexpr uint64_t kMarker = 0x5A5AC3C3A5A53C3Cull;

// n vectors between kGuard marker vectors on each side.
class GuardedLanes : public test::GuardedArray<Limb48Vector> {
public:
    explicit GuardedLanes(uint64_t n) : GuardedArray(n, marker_vector(), kGuard, kGuard, alignof(Limb48Vector)) {}
    uint64_t& at(uint64_t i, int lane) { return data()[i].lane[lane]; }

private:
    static Limb48Vector marker_vector() {
        Limb48Vector v;
        for (auto& w : v.lane) w = kMarker;
        return v;
    }
};

// Plain reference: the lane's limbs with every excess carried up, the top
// excess dropped.
std::vector<uint64_t> settled_limbs(const std::vector<uint64_t>& words) {
    std::vector<uint64_t> limbs(words.size());
    int64_t carry = 0;
    for (uint64_t i = words.size(); i-- > 0;) {
        const uint64_t a = words[i] + static_cast<uint64_t>(carry);
        limbs[i] = a & kMask48;
        carry = static_cast<int64_t>(a) >> 48;
    }
    return limbs;
}

// The first 32 * m bits after the radix point of the limbs, bit by bit.
std::vector<uint32_t> fraction_of_limbs(const std::vector<uint64_t>& limbs, uint64_t m) {
    std::vector<uint32_t> f(m, 0);
    for (uint64_t t = 0; t < 32 * m && t < 48 * limbs.size(); t++) {
        if (limbs[t / 48] >> (47 - t % 48) & 1) f[t / 32] |= uint32_t{1} << (31 - t % 32);
    }
    return f;
}

uint64_t packed_count(uint64_t n) { return std::min(n, 3 * ((n + 3) / 4)); }

struct WorkedCase {
    const char* name;
    std::vector<uint64_t> words;      // one lane, most significant first
    std::vector<uint64_t> after;      // the lane's n vectors after the call
    std::vector<uint32_t> fraction;   // its first words read back
};

TEST(LanePacking, WorkedCases) {
    const uint64_t p48 = uint64_t(1) << 48, p47 = uint64_t(1) << 47, ones32 = 0xFFFFFFFFu;
    const std::vector<WorkedCase> cases = {
        {"carry up", {1, p48 + 5}, {uint64_t(1) << 17, uint64_t(5) << 32}, {0, 1u << 17, 5}},
        {"borrow from the top", {0, ~uint64_t(0)}, {~uint64_t(0), ones32 << 32}, {~0u, ~0u, ~0u}},
        {"carry out dropped", {p48 - 1, p48}, {0, 0}, {0, 0, 0}},
        {"one whole group",
         {1, p47 + 2, p47 + 3, 4},
         {(uint64_t(1) << 16) + (1 << 15), (uint64_t(1) << 33) + (uint64_t(1) << 31), 3 * p48 + 4, 4},
         {0, (1u << 16) + (1u << 15), 2, 1u << 31, 3u << 16, 4}},
        {"a partial group",
         {1, p47 + 2, p47 + 3, 4, (uint64_t(5) << 32) + 6},
         {(uint64_t(1) << 16) + (1 << 15), (uint64_t(1) << 33) + (uint64_t(1) << 31), 3 * p48 + 4,
          5 * p48 + (uint64_t(6) << 16), 0},
         {0, (1u << 16) + (1u << 15), 2, 1u << 31, 3u << 16, 4, 5u << 16}},
    };
    for (const auto& c : cases) {
        const uint64_t n = c.words.size();
        // The case in each lane in turn, the other lanes holding its negation.
        for (int k = 0; k < 4; k++) {
            GuardedLanes lanes(n);
            for (uint64_t i = 0; i < n; i++)
                for (int j = 0; j < 4; j++) lanes.at(i, j) = j == k ? c.words[i] : uint64_t(0) - c.words[i];
            ASSERT_EQ(normalize_pack_lanes48(lanes.data(), n), packed_count(n)) << c.name;
            for (uint64_t i = 0; i < n; i++) EXPECT_EQ(lanes.at(i, k), c.after[i]) << c.name << " vector " << i;
            std::vector<uint32_t> f(c.fraction.size(), 0xDEADBEEFu);
            fraction_set_lane(f, &lanes.at(0, k), packed_count(n));
            EXPECT_EQ(f, c.fraction) << c.name << " lane " << k;
            EXPECT_TRUE(lanes.guards_intact()) << c.name;
        }
    }
}

TEST(LanePacking, PackedCounts) {
    const uint64_t expected[] = {2, 3, 3, 5, 6, 6, 6, 9};
    for (uint64_t n = 2; n <= 9; n++) {
        GuardedLanes lanes(n);
        for (uint64_t i = 0; i < n; i++)
            for (int j = 0; j < 4; j++) lanes.at(i, j) = 0;
        EXPECT_EQ(normalize_pack_lanes48(lanes.data(), n), expected[n - 2]) << n;
        EXPECT_TRUE(lanes.guards_intact()) << n;
    }
    EXPECT_EQ(normalize_pack_lanes48(nullptr, 0), 0u);
}

// A lane whose carries and borrows run through every limb leaves its
// neighbours exactly as if they were alone.
TEST(LanePacking, NoCarryCrossesLanes) {
    std::mt19937_64 rng(150);
    const int64_t extremes[] = {-1, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                                int64_t(kMask48), int64_t(kMask48) + 1};
    for (uint64_t n : {2, 3, 5, 8, 13, 64}) {
        for (int loud = 0; loud < 4; loud++) {
            for (int64_t extreme : extremes) {
                GuardedLanes together(n), alone(n);
                for (uint64_t i = 0; i < n; i++) {
                    for (int j = 0; j < 4; j++) {
                        const uint64_t quiet = rng() & kMask48;
                        together.at(i, j) = j == loud ? static_cast<uint64_t>(extreme) : quiet;
                        alone.at(i, j) = j == loud ? 0 : quiet;
                    }
                }
                normalize_pack_lanes48(together.data(), n);
                normalize_pack_lanes48(alone.data(), n);
                for (uint64_t i = 0; i < n; i++) {
                    for (int j = 0; j < 4; j++) {
                        if (j != loud) {
                            ASSERT_EQ(together.at(i, j), alone.at(i, j)) << n << " " << j << " " << i;
                        }
                    }
                }
                EXPECT_TRUE(together.guards_intact());
            }
        }
    }
}

// Words as the sums leave them: 48 bits plus a small signed excess, any
// 64-bit pattern, or limbs that let one carry ripple through all of them.
uint64_t random_word(std::mt19937_64& rng, int kind) {
    switch (kind) {
        case 0: return (rng() & kMask48) + (static_cast<uint64_t>(static_cast<int64_t>(rng() % 2001) - 1000) << 48);
        case 1: return rng();
        default: return rng() % 8 == 0 ? rng() % 3 - 1 : kMask48;
    }
}

TEST(LanePacking, RandomLanesMatchScalarPacking) {
    std::mt19937_64 rng(48150);
    std::vector<uint64_t> lengths;
    for (uint64_t n = 1; n <= 40; n++) lengths.push_back(n);
    for (int i = 0; i < 60; i++) lengths.push_back(41 + rng() % 600);
    lengths.push_back(4096);
    lengths.push_back(4099);
    for (uint64_t n : lengths) {
        for (int kind = 0; kind < 3; kind++) {
            GuardedLanes lanes(n);
            std::vector<Limb48Vector> scalar(n);
            std::vector<std::vector<uint64_t>> words(4, std::vector<uint64_t>(n));
            for (uint64_t i = 0; i < n; i++) {
                for (int j = 0; j < 4; j++) {
                    words[j][i] = random_word(rng, kind);
                    lanes.at(i, j) = scalar[i].lane[j] = words[j][i];
                }
            }
            const uint64_t packed = normalize_pack_lanes48(lanes.data(), n);
            ASSERT_EQ(packed, packed_count(n));
            ASSERT_EQ(limb48_normalize_pack(scalar.data(), n), packed);
            ASSERT_TRUE(lanes.guards_intact()) << n;
            for (int j = 0; j < 4; j++) {
                const std::vector<uint64_t> limbs = settled_limbs(words[j]);
                for (uint64_t i = 0; i < n; i++) {
                    ASSERT_EQ(lanes.at(i, j), scalar[i].lane[j]) << "n=" << n << " lane " << j << " vector " << i;
                    if (i >= packed) {
                        ASSERT_EQ(lanes.at(i, j), limbs[i]) << "n=" << n << " kept limb " << i;
                    }
                }
                // Back out through the fraction: shorter, exact and longer
                // than the packed bits, odd and even.
                const uint64_t full = (48 * n + 31) / 32;
                for (uint64_t m : {uint64_t(2), uint64_t(3), full - 1, full, full + 1, 2 * packed + 1}) {
                    if (m < 2) continue;
                    std::vector<uint32_t> f(m, 0xDEADBEEFu);
                    fraction_set_lane(f, &lanes.at(0, j), packed);
                    ASSERT_EQ(f, fraction_of_limbs(limbs, m)) << "n=" << n << " lane " << j << " m=" << m;
                }
            }
        }
    }
}

}  // namespace
}  // namespace kvp
