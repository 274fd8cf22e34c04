// The packed residue form of one group: its conversion constant, packing
// back what it unpacked, and where each stored word's top bits land.
#include <gtest/gtest.h>

#include <immintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <random>

#include "transforms/vst/kernels/vst_packed_form.h"
#include "transforms/vst/tables/vst_prime_tables.h"
#include "vst_kernel_oracle.h"

namespace kvp {
namespace {

using namespace vst_oracle;

constexpr uint64_t field_mask = (uint64_t(1) << 48) - 1;

struct alignas(32) Group {
    uint64_t word[12];  // W0, W1, W2, four lanes each
};

struct alignas(32) Points {
    double v[16];  // V0 .. V3
};

Points unpack(const Group& group) {
    Points points;
    __m256d v0, v1, v2, v3;
    vst_unpack_residue_group(&group, v0, v1, v2, v3);
    _mm256_store_pd(points.v, v0);
    _mm256_store_pd(points.v + 4, v1);
    _mm256_store_pd(points.v + 8, v2);
    _mm256_store_pd(points.v + 12, v3);
    return points;
}

Group pack(const Points& points, const VstPrimeRecord& record) {
    Group group;
    vst_pack_residue_group(_mm256_load_pd(points.v), _mm256_load_pd(points.v + 4), _mm256_load_pd(points.v + 8),
                           _mm256_load_pd(points.v + 12), _mm256_load_pd(record.prime.lane),
                           _mm256_load_pd(record.neg_inverse.lane), &group);
    _mm_sfence();
    return group;
}

TEST(VstPackedForm, ConversionConstantIsTwoToThe52PlusTwoToThe47) {
    EXPECT_EQ(std::bit_cast<uint64_t>(vst_packed_constant.lane[0]), 0x4330800000000000u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(vst_packed_constant.lane[i], 4644337115725824.0);
        EXPECT_EQ(vst_packed_constant.lane[4 + i], -4644337115725824.0);
    }
}

// Any group whose 48-bit fields hold balanced residues packs back to itself,
// for the largest and smallest prime of the tables.
TEST(VstPackedForm, PackingWhatWasUnpackedGivesTheSameWords) {
    std::mt19937_64 rng(31);
    for (auto [primes, index] : {std::pair{4, 0}, std::pair{11, 10}}) {
        const BuiltRecord built = build_record(primes, 1, index, 3);
        const uint64_t half = uint64_t(built.p() - 1) / 2;
        for (int round = 0; round < 200; ++round) {
            uint64_t u[16];
            for (uint64_t& field : u) field = (uint64_t(1) << 47) - half + rng() % (2 * half + 1);
            if (round == 0) u[3] = (uint64_t(1) << 47) - half, u[15] = (uint64_t(1) << 47) + half;
            Group group;
            for (int k = 0; k < 3; ++k)
                for (int j = 0; j < 4; ++j)
                    group.word[4 * k + j] = u[4 * k + j] | ((u[12 + j] >> (16 * k)) & 0xffff) << 48;
            const Group again = pack(unpack(group), *built.record);
            EXPECT_EQ(std::memcmp(&group, &again, sizeof(Group)), 0) << "p " << built.p() << " round " << round;
        }
    }
}

// The top 16 bits of W1 carry only the middle 16 bits of V3's field.
TEST(VstPackedForm, TopBitsOfTheMiddleWordMoveOnlyTheMiddleOfTheFourthField) {
    Group group;
    for (int i = 0; i < 12; ++i) group.word[i] = (uint64_t(1) << 47) + 1000 * i;
    const Points before = unpack(group);
    group.word[4 + 2] ^= uint64_t(0x1234) << 48;  // W1, lane 2
    const Points after = unpack(group);
    for (int i = 0; i < 16; ++i) {
        const double change = after.v[i] - before.v[i];
        EXPECT_EQ(change, i == 14 ? double(int64_t(0x1234) << 16) : 0.0) << i;
    }
}

}  // namespace
}  // namespace kvp
