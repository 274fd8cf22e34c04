// The 48-bit stored form of a block: the fields that the store step gives
// (read back with a scalar unpacking of the group layout), the bytes it
// writes, and the decoding of any field, for all ten kernel lengths.
#include <gtest/gtest.h>

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/guarded_block.h"
#include "transforms/vst/kernels/vst_kernel_networks.h"
#include "transforms/vst/tables/vst_prime_tables.h"
#include "vst_kernel_oracle.h"

namespace kvp {
namespace {

using namespace vst_oracle;

// Runs vst_store_block and vst_decode_block over the ten kernel lengths and checks them against
// scalar code. A stored field is a balanced residue plus 2^47, and 16 of them share a group of 96
// bytes. The scalar unpack reads what the store step wrote, and the scalar pack prepares arbitrary
// fields for the decode step. The last test chains the two vector steps. Guarded buffers show
// writes outside the destination.
constexpr uint64_t field_mask = (uint64_t(1) << 48) - 1;
// The offset that makes fields unsigned: zero is stored as 2^47, and field 0 stands for -2^47.
constexpr int64_t half_range = int64_t(1) << 47;
constexpr size_t guard = 64;
constexpr unsigned char guard_byte = 0xa5;

// A 32-byte aligned area of `bytes` with guard bytes on both sides.
struct Guarded : test::GuardedArray<unsigned char> {
    explicit Guarded(size_t bytes) : GuardedArray(bytes, guard_byte, guard, guard) {}
    double* doubles() { return reinterpret_cast<double*>(data()); }
};

// memcpy reads the word without any demand on alignment or on the type of the bytes.
uint64_t word_at(const unsigned char* bytes, size_t offset) {
    uint64_t w;
    std::memcpy(&w, bytes + offset, 8);
    return w;
}

// The fields of a stored block, value i at block position i, as the group
// layout places them.
std::vector<uint64_t> unpack(const unsigned char* stored, uint32_t length) {
    std::vector<uint64_t> fields(length);
    // A group is three 32-byte vectors of four words, so the length must be a multiple of 16. The
    // kernel lengths, from 32 to 224, all are.
    for (uint32_t g = 0; g < length / 16; ++g)
        for (uint32_t lane = 0; lane < 4; ++lane) {
            uint64_t fourth = 0;
            for (uint32_t v = 0; v < 3; ++v) {
                // For g = 1, v = 2, lane = 3 the word is at byte 96 + 64 + 24 = 184, and its low
                // 48 bits are value 16 + 8 + 3 = 27.
                const uint64_t w = word_at(stored, 96 * g + 32 * v + 8 * lane);
                fields[16 * g + 4 * v + lane] = w & field_mask;
                // The fourth vector has no words of its own: its fields are cut into 16-bit
                // pieces, the lowest on top of the first word. A field 0x123456789abc leaves
                // 0x9abc, 0x5678 and 0x1234 in words 0, 1 and 2 of its lane.
                fourth |= (w >> 48) << (16 * v);
            }
            fields[16 * g + 12 + lane] = fourth;
        }
    return fields;
}

// The inverse of unpack. The fields must be below 2^48, because the low field is not masked and a
// higher bit would mix with the piece of the fourth field.
void pack(const std::vector<uint64_t>& fields, unsigned char* stored) {
    const uint32_t length = uint32_t(fields.size());
    for (uint32_t g = 0; g < length / 16; ++g)
        for (uint32_t lane = 0; lane < 4; ++lane) {
            const uint64_t fourth = fields[16 * g + 12 + lane];
            for (uint32_t v = 0; v < 3; ++v) {
                const uint64_t w = fields[16 * g + 4 * v + lane] | ((fourth >> (16 * v)) & 0xffff) << 48;
                std::memcpy(stored + 96 * g + 32 * v + 8 * lane, &w, 8);
            }
        }
}

// Stores `values` and returns the fields, checking the guards and that the
// block was left as it was.
std::vector<uint64_t> store_fields(const VstPrimeRecord& record, const std::vector<double>& values) {
    const uint32_t length = uint32_t(values.size());
    // A value takes 8 bytes as a double and 6 as a field, so 32 values go from 256 bytes to 192.
    Guarded block(8 * length), stored(6 * length);
    std::memcpy(block.data(), values.data(), 8 * length);
    vst_store_block(record, block.doubles(), stored.data(), length);
    _mm_sfence();
    EXPECT_TRUE(stored.guards_intact()) << "L = " << length;
    EXPECT_TRUE(block.guards_intact()) << "L = " << length;
    EXPECT_EQ(std::memcmp(block.data(), values.data(), 8 * length), 0) << "L = " << length;
    return unpack(stored.data(), length);
}

// The records of the largest and the smallest prime of every VstTableSpec
// (primes decrease within one).
std::vector<BuiltRecord> extreme_records() {
    const VstTableSpec* high = &vst_table_specs[0];
    const VstTableSpec* low = &vst_table_specs[0];
    // Since primes decrease within a spec, comparing the first and the last entry of each is
    // enough. Both searches start from the first spec.
    for (const VstTableSpec& table : vst_table_specs) {
        if (table.prime_values[0] > high->prime_values[0]) high = &table;
        if (table.prime_values[table.primes - 1] < low->prime_values[low->primes - 1]) low = &table;
    }
    std::vector<BuiltRecord> records;
    records.push_back(build_record(high->primes, high->base, 0, 3));
    records.push_back(build_record(low->primes, low->base, low->primes - 1, 3));
    return records;
}

// Zero has the field 0x800000000000. For the fourth vector its pieces are 0, 0 and 0x8000, so only
// the third word of a lane gains a top bit, bit 63.
TEST(VstStoredBlock, ZeroBlockStoresTheFieldOfZeroInEveryLane) {
    const BuiltRecord built = build_record(4, 1, 0, 3);
    for (KernelShape shape : kernel_shapes) {
        const uint32_t length = shape.length();
        Guarded block(8 * length), stored(6 * length);
        std::memset(block.data(), 0, 8 * length);
        vst_store_block(*built.record, block.doubles(), stored.data(), length);
        _mm_sfence();
        ASSERT_TRUE(stored.guards_intact()) << "L = " << length;
        for (uint32_t g = 0; g < length / 16; ++g)
            for (uint32_t lane = 0; lane < 4; ++lane) {
                EXPECT_EQ(word_at(stored.data(), 96 * g + 8 * lane), uint64_t(half_range));
                EXPECT_EQ(word_at(stored.data(), 96 * g + 32 + 8 * lane), uint64_t(half_range));
                EXPECT_EQ(word_at(stored.data(), 96 * g + 64 + 8 * lane), uint64_t(half_range) | uint64_t(1) << 63);
            }
    }
}

// Exact fields where the rounding to a multiple of p is tightest. With p = 7 and h = 3, the value
// 4 = h + 1 must become -3, -4 must become 3, and 7 * 7 + 3 = 52 must become 3.
TEST(VstStoredBlock, HalfPrimesAndMultiplesOfThePrimeGiveTheirFields) {
    std::mt19937_64 random(3103);
    for (const BuiltRecord& built : extreme_records()) {
        const int64_t p = built.p(), h = (p - 1) / 2;
        // Value and field, the two halves of p landing on either side of zero.
        const std::vector<std::pair<int64_t, int64_t>> cases = {
            {h, half_range + h},      {h + 1, half_range - h}, {-h, half_range - h}, {-h - 1, half_range + h},
            {p, half_range},          {0, half_range},         {-p, half_range},     {7 * p + h, half_range + h},
            {-7 * p - h, half_range - h}};
        for (KernelShape shape : kernel_shapes) {
            std::vector<double> values(shape.length());
            std::vector<int64_t> expected(shape.length());
            for (uint32_t i = 0; i < shape.length(); ++i) {
                // The random step of 0 or 1 varies the neighbours. As there are nine cases and
                // four lanes, a case that returns nine positions later falls on another lane.
                const auto& c = cases[(i + random() % 2) % cases.size()];
                values[i] = double(c.first);
                expected[i] = c.second;
            }
            const std::vector<uint64_t> fields = store_fields(*built.record, values);
            for (uint32_t i = 0; i < shape.length(); ++i)
                ASSERT_EQ(int64_t(fields[i]), expected[i]) << "L = " << shape.length() << " position " << i
                                                           << " value " << values[i] << " p = " << p;
        }
    }
}

TEST(VstStoredBlock, FieldsAreBalancedResiduesAndIgnoreAddedPrimes) {
    std::mt19937_64 random(48);
    for (const BuiltRecord& built : extreme_records()) {
        const int64_t p = built.p();
        for (KernelShape shape : kernel_shapes) {
            const uint32_t length = shape.length();
            std::vector<double> below(length), above(length), wide(length);
            for (uint32_t i = 0; i < length; ++i) {
                // x and x + p both within 8p; and anything up to 2^51.
                const int64_t x = int64_t(random() % uint64_t(15 * p)) - 8 * p + 1;
                below[i] = double(x);
                above[i] = double(x + p);
                // The values run from -2^51 to 2^51 - 1, all of them exact as doubles.
                wide[i] = double(int64_t(random() % (uint64_t(1) << 52)) - (int64_t(1) << 51));
            }
            const std::vector<uint64_t> f_below = store_fields(*built.record, below);
            const std::vector<uint64_t> f_above = store_fields(*built.record, above);
            const std::vector<uint64_t> f_wide = store_fields(*built.record, wide);
            for (uint32_t i = 0; i < length; ++i) {
                // Within (p - 1) / 2 a residue has just one balanced form, so adding p to the
                // value must not change a single bit of the field.
                ASSERT_EQ(f_below[i], f_above[i]) << "L = " << length << " value " << below[i];
                const int64_t r = int64_t(f_below[i]) - half_range;
                ASSERT_LE(std::abs(r), (p - 1) / 2) << "L = " << length << " value " << below[i];
                ASSERT_EQ(mod(r, p), residue(below[i], p)) << "L = " << length << " value " << below[i];
                const int64_t w = int64_t(f_wide[i]) - half_range;
                // For wide values the bound is one larger, and there the form is no longer unique:
                // with p = 7, 4 and -3 are the same residue. Hence the fields are checked by size
                // and congruence, not against a fixed value.
                ASSERT_LE(std::abs(w), (p + 1) / 2) << "L = " << length << " value " << wide[i];
                ASSERT_EQ(mod(w, p), residue(wide[i], p)) << "L = " << length << " value " << wide[i];
            }
        }
    }
}

// Decoding takes no prime record, so fields beyond the balanced range of a prime must come out as
// well: 0 gives -2^47 and the full mask gives 2^47 - 1.
TEST(VstStoredBlock, DecodeGivesEveryFieldLessTwoToThe47) {
    std::mt19937_64 random(6);
    for (KernelShape shape : kernel_shapes) {
        const uint32_t length = shape.length();
        // The extreme fields on every position (so in the fourth vector of
        // every group too), then random ones.
        std::vector<std::vector<uint64_t>> cases = {std::vector<uint64_t>(length, 0),
                                                    std::vector<uint64_t>(length, field_mask)};
        std::vector<uint64_t> mixed(length), noise(length);
        for (uint32_t i = 0; i < length; ++i) {
            // A checkerboard: the extremes alternate along the lanes and swap from one vector to
            // the next, so a mix-up of neighbouring lanes or vectors shows.
            mixed[i] = (i / 4 + i) % 2 ? field_mask : 0;
            noise[i] = random() & field_mask;
        }
        cases.push_back(mixed);
        cases.push_back(noise);
        for (const std::vector<uint64_t>& fields : cases) {
            Guarded stored(6 * length), block(8 * length);
            pack(fields, stored.data());
            // Confirms that the scalar pack and unpack agree on these fields before the decode
            // step is judged by them.
            ASSERT_EQ(unpack(stored.data(), length), fields);
            vst_decode_block(stored.data(), block.doubles(), length);
            ASSERT_TRUE(block.guards_intact()) << "L = " << length;
            for (uint32_t i = 0; i < length; ++i)
                ASSERT_EQ(block.doubles()[i], double(int64_t(fields[i]) - half_range))
                    << "L = " << length << " position " << i;
        }
    }
}

TEST(VstStoredBlock, DecodeOfAStoredBlockGivesTheBalancedResidues) {
    std::mt19937_64 random(96);
    for (const BuiltRecord& built : extreme_records()) {
        const int64_t p = built.p();
        for (KernelShape shape : kernel_shapes) {
            const uint32_t length = shape.length();
            Guarded block(8 * length), stored(6 * length), decoded(8 * length);
            // Values from -4p to 4p - 1, so most need a reduction. The block also serves as the
            // reference below, which relies on the store step leaving its input unchanged.
            for (uint32_t i = 0; i < length; ++i) block.doubles()[i] = double(int64_t(random() % uint64_t(8 * p)) - 4 * p);
            vst_store_block(*built.record, block.doubles(), stored.data(), length);
            _mm_sfence();
            vst_decode_block(stored.data(), decoded.doubles(), length);
            for (uint32_t i = 0; i < length; ++i) {
                const double r = decoded.doubles()[i];
                // The tight bound (p - 1) / 2 together with the congruence below fixes the decoded
                // value completely.
                ASSERT_LE(std::fabs(r), double((p - 1) / 2)) << "L = " << length << " position " << i;
                ASSERT_EQ(residue(r, p), residue(block.doubles()[i], p)) << "L = " << length << " position " << i;
            }
        }
    }
}

}  // namespace
}  // namespace kvp
