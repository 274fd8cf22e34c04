// One block through the Vector Transform's stages, checked against GMP: the
// input stage's residues are the block's points modulo every prime, and the
// output stage turns exact coefficients' residues back into the words of
// their sum, with the reconstruction's check value as its flag.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/memory/aligned_malloc.h"
#include "transforms/ntt/carry_buffer.h"
#include "transforms/ntt/stages.h"
#include "transforms/vst/vst_layout.h"
#include "transforms/vst/vst_output_kernels.h"
#include "transforms/vst/vst_prime_tables.h"
#include "transforms/vst/vst_stage_kernels.h"
#include "transforms/vst/vst_tables.h"

#include "numbers/numbers_fixture.h"

namespace kvp {
namespace {

using test::Mpz;

// A vector holds 4 points, and a point takes 24 * (n - 1) bits, so the 32 points of a block fill
// 24 * (n - 1) whole 32-bit words: 72 words for n = 4.
constexpr uint64_t q = 8;  // vectors per block: 32 points

// Owns one buffer on a 64-byte boundary until the end of its scope. Copying is deleted because two
// owners would free the same pointer. Nothing here clears the bytes, so a test fills them before
// reading.
struct Aligned {
    explicit Aligned(uint64_t bytes) : data(aligned_malloc(bytes, 64)) {}
    ~Aligned() { aligned_free(data); }
    Aligned(const Aligned&) = delete;
    Aligned& operator=(const Aligned&) = delete;
    void* data;
};

struct StageBlock {
    // The residues read the prime records, which need levels to be sized.
    StageBlock(const VstTableSpec& spec, bool records) : n(spec.primes) {
        vst_tables_setup(tables, spec, records ? VstLevelPair{13, 9} : VstLevelPair{0, 0});
        if (records) VstTables::allocate(tables);
        // Only these three layout fields are set, by hand. They come before the plan's sizes
        // below, which are worked out from this layout. The stride of q + 1 leaves one unused
        // vector after each prime's 8, so code that assumes packed primes reads the wrong place.
        layout.kernel_vectors = q;
        layout.kernel_length = 4 * q;
        layout.block_stride = q + 1;
        plan.layout = &layout;
        plan.kernels = &vst_stage_kernels(n);
        plan.block_bits = 24 * uint64_t(n - 1) * layout.kernel_length;
        plan.point_bytes = vst_stage_point_bytes(layout, n);
        plan.row_bytes = vst_stage_row_bytes(layout, n);
    }
    ~StageBlock() { aligned_free(tables.prime_records); }
    // The plan points at this object's own layout and the destructor frees the prime records, so a
    // copy would refer to the other object's layout and free the records twice.
    StageBlock(const StageBlock&) = delete;
    StageBlock& operator=(const StageBlock&) = delete;
    uint64_t prime(int i) const { return uint64_t(tables.spec->prime_values[i]); }
    uint64_t bits_per_point() const { return 24 * uint64_t(n - 1); }

    const int n;
    VstTables tables{};
    VstLayout layout;
    StagePlan plan{};
};

// One spec each of a few prime counts, the widest included.
std::vector<const VstTableSpec*> some_specs() {
    std::vector<const VstTableSpec*> specs;
    for (int primes : {4, 7, 11})
        for (const VstTableSpec& spec : vst_table_specs)
            if (spec.primes == primes) {
                specs.push_back(&spec);
                break;
            }
    return specs;
}

// gmp_randstate_t is an array type, so the parameter refers to the caller's generator and
// successive calls continue one sequence.
void random_words(std::vector<uint32_t>& words, gmp_randstate_t random) {
    for (uint32_t& w : words) w = uint32_t(gmp_urandomb_ui(random, 32));
}

TEST(VstStages, InputStageGivesEveryPointModuloEveryPrime) {
    gmp_randstate_t random;
    gmp_randinit_default(random);
    gmp_randseed_ui(random, 29);
    for (const VstTableSpec* spec : some_specs()) {
        StageBlock block(*spec, true);
        const uint64_t wpb = block.plan.block_bits / 32;
        // Two blocks of words, so that block 1 exists when it is named as the next one; only block
        // 0 is read and checked.
        std::vector<uint32_t> source(2 * wpb);
        random_words(source, random);
        Aligned points(block.plan.point_bytes), scratch(read_block_scratch_bytes(block.plan));
        InputStageStorage storage;
        InputStage* stage = make_input_stage_vst(storage, &block.tables, &block.plan, source.data(), source.size());
        // Naming a following block or none must not change the residues of block 0.
        for (uint64_t next : {uint64_t(1), no_next_block}) {
            ASSERT_EQ(stage->read_block(points.data, 0, scratch.data, next), 0);
            Mpz all;
            // Least significant word first, native byte order within a word, so bit 0 of the
            // integer is bit 0 of the first word.
            mpz_import(all, wpb, -1, 4, 0, 0, source.data());
            const auto* row = static_cast<const double*>(points.data);
            for (uint64_t t = 0; t < block.layout.kernel_length; ++t) {
                Mpz point;
                // The shift and the remainder cut out bits [t * bits, (t + 1) * bits): for n = 4,
                // point 2 is bits 144 to 215.
                mpz_fdiv_q_2exp(point, all, t * block.bits_per_point());
                mpz_fdiv_r_2exp(point, point, block.bits_per_point());
                for (int i = 0; i < block.n; ++i) {
                    const uint64_t p = block.prime(i);
                    // The stride counts vectors of 4 doubles, so prime i starts at double 36 * i.
                    const double r = row[i * block.layout.block_stride * 4 + t];
                    ASSERT_EQ(double(int64_t(r)), r);
                    // The stage may leave any whole representative, negative ones too, so both
                    // sides are compared in [0, p): with p = 7, -3 becomes -3 + 7 = 4.
                    const int64_t got = (int64_t(r) % int64_t(p) + int64_t(p)) % int64_t(p);
                    ASSERT_EQ(uint64_t(got), mpz_fdiv_ui(point, p)) << "n=" << block.n << " t=" << t << " i=" << i;
                }
            }
        }
    }
    gmp_randclear(random);
}

// The residues come in as the inverse transform leaves them, times the
// transform length b * 2^exponent; the stage scales them back first.
TEST(VstStages, OutputStageSumsExactCoefficientsIntoWords) {
    gmp_randstate_t random;
    gmp_randinit_default(random);
    gmp_randseed_ui(random, 30);
    bool wide_check = false;
    constexpr uint32_t exponent = 5;
    for (auto [primes, base] : {std::pair{4, 1}, std::pair{7, 3}, std::pair{9, 5}, std::pair{11, 7}}) {
        StageBlock block(*vst_find_spec(primes, base), true);
        // 32, 96, 160 and 224 for the four bases. It serves only as the factor on the residues;
        // the block keeps its 32 points.
        const uint64_t transform_length = uint64_t(base) << exponent;
        const uint64_t length = block.layout.kernel_length, wpb = block.plan.block_bits / 32;
        // Coefficients within 0.45 of the modulus, the largest among them.
        Mpz modulus, half, span;
        mpz_set_ui(modulus, 1);
        for (int i = 0; i < block.n; ++i) mpz_mul_ui(modulus, modulus, block.prime(i));
        // half is 0.45 of the modulus rounded down. Random coefficients lie in [-half, half - 1],
        // and point 3 is set to half itself so that the upper extreme always occurs.
        mpz_mul_ui(half, modulus, 45);
        mpz_fdiv_q_ui(half, half, 100);
        mpz_mul_2exp(span, half, 1);
        Aligned points(block.plan.point_bytes), copy(block.plan.point_bytes);
        auto* row = static_cast<double*>(points.data);
        Mpz sum;
        for (uint64_t t = 0; t < length; ++t) {
            Mpz c;
            if (t == 3) {
                mpz_set(c, half);
            } else {
                mpz_urandomm(c, random, span);
                mpz_sub(c, c, half);
            }
            Mpz term;
            mpz_mul_2exp(term, c, t * block.bits_per_point());
            mpz_add(sum, sum, term);
            for (int i = 0; i < block.n; ++i) {
                const uint64_t p = block.prime(i);
                // The remainder is never negative, even for negative c; values above p / 2 then
                // move down by p. With p = 7, c = -3 gives 4 and then -3.
                int64_t r = int64_t(mpz_fdiv_ui(c, p));
                if (uint64_t(r) > p / 2) r -= int64_t(p);
                // The product is formed in 128 bits so that it cannot overflow before the
                // reduction.
                int64_t scaled = int64_t((unsigned __int128)(mpz_fdiv_ui(c, p)) * transform_length % p);
                if (uint64_t(scaled) > p / 2) scaled -= int64_t(p);
                const uint64_t at = i * block.layout.block_stride * 4 + t;
                // The copy keeps the plain residues for the direct reconstruction, while the
                // stage's input carries the transform length as a factor.
                static_cast<double*>(copy.data)[at] = double(r);
                row[at] = double(scaled);
            }
        }
        Aligned columns(block.plan.row_bytes);
        // The reference check value comes from the unscaled residues, so the stage matches it only
        // if it removes the factor exactly.
        const uint64_t want_check =
            vst_reconstruct(block.tables, block.layout, static_cast<const double*>(copy.data),
                            static_cast<int64_t*>(columns.data));
        wide_check = wide_check || want_check > UINT32_MAX;

        // The filler makes a word that the stage fails to write show up as a mismatch.
        std::vector<uint32_t> words(wpb, 0xdeadbeef);
        const OutputWindow window{words.data(), 0, wpb};
        OutputStageStorage storage;
        const OutputStageViews views =
            make_output_stage_vst(storage, &block.tables, &block.plan, exponent, 0, nullptr, 0, window, 0);
        Aligned scratch(write_block_scratch_bytes(block.plan));
        EXPECT_EQ(views.stage->write_block(points.data, 0, scratch.data), want_check) << "n=" << block.n;

        Mpz want, got;
        // The window holds one block, so the sum is compared modulo 2^block_bits. Flooring gives a
        // negative sum its two's complement words: -1 would be all ones.
        mpz_fdiv_r_2exp(want, sum, block.plan.block_bits);
        mpz_import(got, wpb, -1, 4, 0, 0, words.data());
        EXPECT_EQ(mpz_cmp(got, want), 0) << "n=" << block.n;
    }
    EXPECT_TRUE(wide_check);  // a check value beyond 32 bits reached the flag
    gmp_randclear(random);
}

}  // namespace
}  // namespace kvp
