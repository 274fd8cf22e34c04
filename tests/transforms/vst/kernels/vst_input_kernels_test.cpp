// The Vector Transform's input kernels: unpack against a bit-by-bit reading
// of the words, residues against GMP.
#include <gmp.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/aligned_malloc.h"
#include "transforms/vst/kernels/vst_input_kernels.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/tables/vst_prime_tables.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {
namespace {

// Each length is b * 2^k with b one of 1, 3, 5 and 7, and a multiple of 16. 48, 80 and 112 leave
// 16 points past a multiple of 32, so a loop over 32 points needs a tail for them.
constexpr uint64_t kLengths[] = {32, 48, 64, 80, 96, 112, 128, 160, 192, 224};

// Bits [from, from + width) of the words, one bit at a time.
uint64_t bits_of(const uint32_t* words, uint64_t from, int width) {
    // The lowest bit comes first, both within a word and across words. Mode 4's point 1 starts at
    // bit 72, which is bit 8 of word 2, and the loop steps into word 3 by itself after 24 bits.
    uint64_t x = 0;
    for (int b = 0; b < width; ++b) {
        const uint64_t at = from + b;
        x |= uint64_t((words[at / 32] >> (at % 32)) & 1) << b;
    }
    return x;
}

// The widths of a point's fields add up to its 24 * (n - 1) bits. For n = 4 that is 48 + 24 = 72;
// for n = 5 it is 48 + 48 = 96, with no short field.
int field_width(int n, int f) { return (n % 2 == 0 && f == n / 2 - 1) ? 24 : 48; }

// 32-byte aligned, freed on scope exit.
struct Aligned {
    void* p;
    explicit Aligned(uint64_t bytes) : p(aligned_malloc(bytes, 64)) {}
    ~Aligned() { aligned_free(p); }
    // The buffer has no fixed type because the residue kernels turn the unpacked integers into
    // doubles in place, so the tests read the same memory first as uint64_t and then as double.
    template <typename T>
    T* as() const { return static_cast<T*>(p); }
};

// Fields lie in planes: field f of every point comes before field f + 1 of any point, so
// consecutive entries belong to consecutive points.
void expect_bit_rule(int n, uint64_t length, const uint32_t* words, const uint64_t* fields) {
    const int count = vst_input_fields(n);
    for (uint64_t j = 0; j < length; ++j)
        for (int f = 0; f < count; ++f)
            ASSERT_EQ(fields[f * length + j], bits_of(words, 24 * uint64_t(n - 1) * j + 48 * f, field_width(n, f)))
                << "mode " << n << " L " << length << " point " << j << " field " << f;
}

// The fixed seed makes a failing case come back with the same words on the next run.
std::vector<uint32_t> random_words(uint64_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> words(count);
    for (auto& w : words) w = rng();
    return words;
}

// A point of mode 4 is 72 bits, so point 0 ends inside word 2 and point 1 starts at that word's
// bit 8. With planes of 32 entries, out[0] and out[32] are the two fields of point 0, out[1] and
// out[33] those of point 1.
TEST(VstInputKernelsTest, Mode4FirstPointsAsWritten) {
    const std::vector<uint32_t> w = random_words(vst_input_words(4, 32), 4);
    Aligned fields(2 * 32 * 8);
    vst_c17_unpack_in_m1(32, fields.as<uint64_t>(), w.data());
    const uint64_t* out = fields.as<uint64_t>();
    EXPECT_EQ(out[0], w[0] + (uint64_t(w[1] & 0xFFFF) << 32));
    EXPECT_EQ(out[32], (w[1] >> 16) + (uint64_t(w[2] & 0xFF) << 16));
    EXPECT_EQ(out[1], (w[2] >> 8) + (uint64_t(w[3] & 0xFFFFFF) << 24));
    EXPECT_EQ(out[33], (w[3] >> 24) + (uint64_t(w[4] & 0xFFFF) << 8));
}

TEST(VstInputKernelsTest, AllOnesGiveFullFields) {
    for (int n = 4; n <= 11; ++n) {
        const uint64_t length = 48;
        const std::vector<uint32_t> words(vst_input_words(n, length), 0xFFFFFFFFu);
        Aligned fields(vst_input_fields(n) * length * 8);
        // The kernel tables start at mode 4, hence the index n - 4.
        vst_unpack_kernels[n - 4](length, fields.as<uint64_t>(), words.data());
        // Every neighbouring bit is set as well, so a field that is cut too wide or left unmasked
        // exceeds 2^48 - 1 or 2^24 - 1 and fails.
        for (int f = 0; f < vst_input_fields(n); ++f)
            for (uint64_t j = 0; j < length; ++j)
                ASSERT_EQ(fields.as<uint64_t>()[f * length + j], (uint64_t(1) << field_width(n, f)) - 1)
                    << "mode " << n << " field " << f;
    }
}

// Every mode and kernel length, with the words 4, 12, 20 and 28 bytes past a
// 32-byte boundary; the entries past F * L stay as they were.
TEST(VstInputKernelsTest, EveryModeAndLengthFollowsTheBitRule) {
    for (int n = 4; n <= 11; ++n) {
        for (uint64_t length : kLengths) {
            const uint64_t count = vst_input_words(n, length);
            const std::vector<uint32_t> source = random_words(count, uint32_t(n * 1000 + length));
            const uint64_t entries = vst_input_fields(n) * length;
            for (int shift = 1; shift < 8; shift += 2) {
                // Eight spare words leave room for the largest shift of seven.
                Aligned words((count + 8) * 4);
                uint32_t* at = words.as<uint32_t>() + shift;
                std::memcpy(at, source.data(), count * 4);
                Aligned fields((entries + 4) * 8);
                // A field has at most 48 bits, so an entry of 64 ones can't be mistaken for an
                // unpacked one. The four entries past the end catch a store that runs over by one
                // 32-byte vector.
                for (uint64_t e = 0; e < entries + 4; ++e) fields.as<uint64_t>()[e] = ~uint64_t(0);
                vst_unpack_kernels[n - 4](length, fields.as<uint64_t>(), at);
                expect_bit_rule(n, length, source.data(), fields.as<uint64_t>());
                for (uint64_t e = entries; e < entries + 4; ++e) ASSERT_EQ(fields.as<uint64_t>()[e], ~uint64_t(0));
            }
        }
    }
}

// The block's last word is the last of a page whose next page is protected.
TEST(VstInputKernelsTest, ReadsNoFurtherThanTheBlock) {
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    // Three readable pages come before the protected one. With 4096-byte pages that is 12288
    // bytes, while the largest block here, n = 11 with 224 points of 30 bytes, takes 6720.
    const uint64_t span = 4 * page;
    void* map = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    char* guard = static_cast<char*>(map) + 3 * page;
    ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
    for (int n = 4; n <= 11; ++n) {
        for (uint64_t length : {uint64_t(32), uint64_t(48), uint64_t(224)}) {
            const uint64_t count = vst_input_words(n, length);
            const std::vector<uint32_t> source = random_words(count, uint32_t(n + length));
            // The block ends exactly at the protected page, so reading even one byte past its last
            // word faults. Reads in front of the block are not caught this way.
            uint32_t* at = reinterpret_cast<uint32_t*>(guard) - count;
            std::memcpy(at, source.data(), count * 4);
            Aligned fields(vst_input_fields(n) * length * 8);
            vst_unpack_kernels[n - 4](length, fields.as<uint64_t>(), at);
            expect_bit_rule(n, length, source.data(), fields.as<uint64_t>());
        }
    }
    munmap(map, span);
}

// The tables of mode GetParam() and the row layout of blocks of `length`
// points that both residue tests use.
class VstResidueKernelsTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        n = GetParam();
        // The spec is filled in first, since the allocation works on the tables that this call set
        // up. A fatal failure here makes the framework skip the test body but still run TearDown.
        vst_tables_setup(tables, *vst_find_spec(n, 1), VstLevelPair{13, 9});
        VstTables::allocate(tables);
        ASSERT_NE(tables.prime_records, nullptr);
        count = vst_input_fields(n);
    }
    void TearDown() override { aligned_free(tables.prime_records); }

    // The stride is one vector of four doubles longer than the residues, so each prime's row ends
    // in four spare doubles. For 32 points that is 8 vectors of residues and a stride of 9, and
    // the row of prime i starts at double 36 * i.
    static VstLayout layout_of(uint64_t length) {
        VstLayout layout;
        layout.kernel_vectors = length / 4;
        layout.block_stride = length / 4 + 1;
        return layout;
    }
    uint64_t row_doubles(const VstLayout& layout) const { return 4 * layout.block_stride * n; }

    int n = 0;
    VstTables tables{};
    int count = 0;
};

// Each residue is an integer r with point - r divisible by the prime, the
// spare vectors stay, the fields hold their values as doubles, and the
// prefetching form writes the same bits.
TEST_P(VstResidueKernelsTest, ResiduesAreCongruentToThePoints) {
    for (uint64_t length : {uint64_t(32), uint64_t(80), uint64_t(224)}) {
        const VstLayout layout = layout_of(length);
        const uint64_t row_doubles = this->row_doubles(layout);
        std::vector<uint32_t> words = random_words(vst_input_words(n, length), uint32_t(n * 7 + length));
        // All-ones and zero points among the random ones.
        for (uint64_t t = 0; t < 3 * uint64_t(n - 1); ++t) {
            // Four points of 24 * (n - 1) bits fill exactly 3 * (n - 1) words, so points 0 to 3
            // become all ones and points 4 to 7 become zero.
            words[t] = 0xFFFFFFFFu;
            words[3 * (n - 1) + t] = 0;
        }
        // Both kernel forms overwrite their fields, so the second one needs its own copy taken
        // before the first one runs.
        Aligned fields(count * length * 8), copy(count * length * 8);
        Aligned row(row_doubles * 8), row2(row_doubles * 8);
        // Residues are integers, so -7.5 can't be one of them, and any write to a spare vector
        // shows.
        for (uint64_t e = 0; e < row_doubles; ++e) row.as<double>()[e] = row2.as<double>()[e] = -7.5;
        vst_unpack_kernels[n - 4](length, fields.as<uint64_t>(), words.data());
        std::memcpy(copy.p, fields.p, count * length * 8);
        // The integers must be saved before the residue kernel replaces them with doubles.
        const std::vector<uint64_t> integers(fields.as<uint64_t>(), fields.as<uint64_t>() + count * length);
        vst_residue_kernels[n - 4](tables, layout, row.as<double>(), fields.as<uint64_t>());
        vst_residue_prefetch_kernels[n - 4](tables, layout, row2.as<double>(), copy.as<uint64_t>(), words.data());
        EXPECT_EQ(std::memcmp(row.p, row2.p, row_doubles * 8), 0) << "mode " << n;
        EXPECT_EQ(std::memcmp(fields.p, copy.p, count * length * 8), 0) << "mode " << n;
        // Fields stay below 2^48 and convert to double without rounding, so exact equality is the
        // right test.
        for (uint64_t e = 0; e < count * length; ++e) ASSERT_EQ(fields.as<double>()[e], double(integers[e]));

        mpz_t point, rest, prime;
        mpz_inits(point, rest, prime, nullptr);
        for (int i = 0; i < n; ++i) {
            const double p = tables.prime_records[i].prime.lane[0];
            mpz_set_d(prime, p);
            const double* out = row.as<double>() + 4 * layout.block_stride * i;
            for (uint64_t j = 0; j < length; ++j) {
                const double r = out[j];
                // mpz_set_d drops a fraction silently, so this check has to come before r goes
                // into the exact arithmetic below.
                ASSERT_EQ(r, std::nearbyint(r));
                // The rounded quotient may miss by up to 1/8 at the smallest primes.
                ASSERT_GE(r, -0.625 * p);
                // The last step adds a field below 2^48 to a remainder of at most 0.625p in size,
                // which gives both limits: the lower one for a field of 0, the upper one for a
                // full field.
                ASSERT_LE(r, std::ldexp(1.0, 48) + 0.625 * p);
                // A point is 3 * (n - 1) whole bytes, lowest byte first, so point j starts at a
                // byte boundary (byte 9 * j for n = 4). Reading the words as bytes relies on a
                // little-endian host.
                mpz_import(point, 3 * (n - 1), -1, 1, 0, 0,
                           reinterpret_cast<const unsigned char*>(words.data()) + 3 * (n - 1) * j);
                mpz_set_d(rest, r);
                mpz_sub(rest, point, rest);
                ASSERT_TRUE(mpz_divisible_p(rest, prime)) << "mode " << n << " prime " << i << " point " << j;
            }
            for (int s = 0; s < 4; ++s) EXPECT_EQ(out[length + s], -7.5);
        }
        mpz_clears(point, rest, prime, nullptr);
    }
}

// Every prime's residues are the scalar Horner steps' bit for bit: t = top
// field, t = f + fma(p, rint(t * c), t * 2^48) down to field 0. Lengths of
// 16 points past a multiple of 32, prime counts past a multiple of four, and
// fields at their largest (all-ones words) among random ones.
TEST_P(VstResidueKernelsTest, ResiduesAreTheScalarHornerSteps) {
    for (uint64_t length : {uint64_t(32), uint64_t(48), uint64_t(112)}) {
        const VstLayout layout = layout_of(length);
        const uint64_t row_doubles = this->row_doubles(layout);
        std::vector<uint32_t> words = random_words(vst_input_words(n, length), uint32_t(n * 11 + length));
        // The last 6 * (n - 1) words hold the last eight points. For lengths 48 and 112 these lie
        // in the 16 points past the multiple of 32, so the tail sees full fields too.
        for (uint64_t t = 0; t < 6 * uint64_t(n - 1); ++t) words[words.size() - 1 - t] = 0xFFFFFFFFu;
        Aligned fields(count * length * 8), row(row_doubles * 8);
        vst_unpack_kernels[n - 4](length, fields.as<uint64_t>(), words.data());
        const std::vector<uint64_t> integers(fields.as<uint64_t>(), fields.as<uint64_t>() + count * length);
        vst_residue_kernels[n - 4](tables, layout, row.as<double>(), fields.as<uint64_t>());
        for (int i = 0; i < n; ++i) {
            const double p = tables.prime_records[i].prime.lane[0];
            // c is close to -2^48 / p, so rint(t * c) is the negated quotient of t * 2^48 by p,
            // and the fma adds where it would otherwise subtract.
            const double c = tables.prime_records[i].neg_scaled_inverse.lane[0];
            const double* out = row.as<double>() + 4 * layout.block_stride * i;
            for (uint64_t j = 0; j < length; ++j) {
                // Scaling by 2^48 only changes the exponent, so the fma rounds once. Any other
                // grouping of these operations could round differently and fail the bit
                // comparison. Mode 4 takes one step, mode 11 four.
                double t = double(integers[(count - 1) * length + j]);
                for (int f = count - 2; f >= 0; --f)
                    t = double(integers[f * length + j]) + std::fma(p, std::rint(t * c), t * 0x1p48);
                ASSERT_EQ(std::memcmp(&out[j], &t, 8), 0)
                    << "mode " << n << " length " << length << " prime " << i << " point " << j;
            }
        }
    }
}

// Range leaves out its end, so the modes run from 4 to 11.
INSTANTIATE_TEST_SUITE_P(Modes, VstResidueKernelsTest, ::testing::Range(4, 12));

}  // namespace
}  // namespace kvp
