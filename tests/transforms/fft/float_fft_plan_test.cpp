// The Hybrid NTT's element products through the floating-point FFT: exact
// block sizes, element plans and their scratch, the fold of a double-length
// product, and the element square and product modulo 2^(32e) + 1 against GMP.
#include "support/guarded_block.h"
#include "transforms/fft/float_fft_plan.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/exceptions.h"
#include "multiply/fft_table_sizer.h"
#include "multiply/table_sizers.h"
#include "platform/aligned_malloc.h"
#include "transforms/fft/fft_constants.h"
#include "transforms/fft/fft_lengths.h"
#include "transforms/fft/float_fft.h"
#include "transforms/fft/hybrid_ntt_ring.h"

namespace kvp {
namespace {

// The 1152-bit block is 1·2^7 = 128 points of 9 bits, and 128·9 gives back the full 1152, so no
// bit of capacity is left over.
TEST(FftExactSize, TheFixedBlockAndEveryBlockRowAreTakenOnlyExactly) {
    const FftParams fixed = FftParams::set_exact(1152);
    EXPECT_EQ(fixed.b, 1);
    EXPECT_EQ(fixed.k, 7);
    EXPECT_EQ(fixed.bits, 9);
    EXPECT_EQ(fixed.length, 128u);
    EXPECT_EQ(fixed.capacity, 1152u);
    // Asking for a row's own capacity must give back that row and not a larger one, so the points
    // are rebuilt as b·2^k and compared along with the bits per point.
    for (const FftLengthRow& row : fft_block_length_table) {
        const FftParams p = FftParams::set_exact(row.capacity());
        EXPECT_EQ(p.capacity, row.capacity());
        EXPECT_EQ(uint64_t(p.b) << p.k, row.points());
        EXPECT_EQ(p.bits, row.bits);
    }
    // 1151 and 1153 lie one bit to either side of the fixed block, and the last entry is one
    // 32-bit word short of a row. Rounding in either direction would make these succeed.
    for (uint64_t bits : {uint64_t(1), uint64_t(768), uint64_t(1151), uint64_t(1153), uint64_t(1281),
                          fft_block_length_table[100].capacity() - 32}) {
        EXPECT_THROW(FftParams::set_exact(bits), InvalidParametersException) << bits;
    }
    // Beyond the largest row the exception type changes: the size is over the limit, not merely
    // between two rows.
    EXPECT_THROW(FftParams::set_exact(fft_block_length_table.back().capacity() + 1), LimitExceededException);
}

TEST(FloatFftPlan, ElementsUpTo23WordsUseKaratsubaAboveThatTheExactFft) {
    const FloatFftPlan k = FloatFftPlan::init(20, nullptr);
    EXPECT_EQ(k.kind, 0u);
    EXPECT_EQ(k.words, 20u);
    // 2·20 product words and one Karatsuba level of 20 at the product
    // threshold 12 (10 is below it).
    EXPECT_EQ(k.karatsuba_scratch_bytes, 4u * (40 + 20));
    // 11 words stay below the product threshold of 12, so there is no Karatsuba level and the
    // scratch is the 22 product words alone.
    EXPECT_EQ(FloatFftPlan::init(11, nullptr).karatsuba_scratch_bytes, 4u * 22);

    // An empty table set is enough here, because the plan is only checked for holding its address;
    // no transform runs.
    TransformTableSet tables;
    const FloatFftPlan f = FloatFftPlan::init(36, &tables);
    EXPECT_EQ(f.kind, 1u);
    EXPECT_EQ(f.radix_type, 1u);
    EXPECT_EQ(f.fft_levels, 7u);
    EXPECT_EQ(f.bits_per_point, 9u);
    EXPECT_EQ(f.tables, &tables);
    // 24 words are the first size past the Karatsuba range, and their 768 bits are no exact block
    // size, so no kind of plan fits.
    EXPECT_THROW(FloatFftPlan::init(24, nullptr), InvalidParametersException);

    // Squares go deeper (threshold 8): levels 20 and 10; 12 for 11 words.
    EXPECT_EQ(FloatFftPlan::scratch_bytes(20), 4u * (40 + 20 + 10));
    EXPECT_EQ(FloatFftPlan::scratch_bytes(11), 4u * (22 + 12));
    // 36 words make 128 points: two spectra of 8·128 = 1024 bytes and a work array of 4·128 = 512,
    // together 2560 bytes.
    EXPECT_EQ(FloatFftPlan::scratch_bytes(36), 2u * 1024 + 512);
}

// Owns one GMP integer that starts at zero. Pass it by reference: a copy would share the limbs and
// clear them a second time.
struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    ~Mpz() { mpz_clear(v); }
};

// x·y mod 2^(32e) + 1 as e + 1 words.
std::vector<uint32_t> fermat(const uint32_t* x, const uint32_t* y, uint64_t e) {
    Mpz X, Y, m;
    mpz_import(X.v, e, -1, 4, 0, 0, x);
    mpz_import(Y.v, e, -1, 4, 0, 0, y);
    // The fresh integer is zero, so setting bit 32e and adding one yields the modulus 2^(32e) + 1.
    mpz_setbit(m.v, 32 * e);
    mpz_add_ui(m.v, m.v, 1);
    mpz_mul(X.v, X.v, Y.v);
    mpz_mod(X.v, X.v, m.v);
    // The largest residue is 2^(32e) itself, which needs word e. The zero fill matters because
    // mpz_export writes only the significant words, and none at all for zero.
    std::vector<uint32_t> out(e + 1, 0);
    mpz_export(out.data(), nullptr, -1, 4, 0, 0, X.v);
    return out;
}

TEST(RingReduce, FoldsTheHighHalfNegatively) {
    const uint64_t e = 6;
    // The 7s in z are stale data: a reduction that skipped a word, the top one included, would
    // leave one behind.
    std::vector<uint32_t> P(2 * e, 0xffffffffu), z(e + 1, 7);
    ring_reduce(P.data(), z.data(), e);  // 2^(2N) − 1: lo − hi = 0
    EXPECT_EQ(z, std::vector<uint32_t>(e + 1, 0));

    std::fill(P.begin(), P.end(), 0);
    P[e] = 1;  // 2^N ≡ −1, kept as 2^N
    ring_reduce(P.data(), z.data(), e);
    std::vector<uint32_t> top(e + 1, 0);
    top[e] = 1;
    EXPECT_EQ(z, top);

    std::mt19937_64 rng(7);
    for (uint32_t& w : P) w = uint32_t(rng());
    std::copy(P.begin(), P.begin() + e, P.begin() + e);
    // Adds one to the high half. A word that wraps to 0 carries into the next, and the first that
    // does not wrap ends the loop. Then lo − hi = −1, which must again come out as 2^N.
    for (uint64_t i = e; i < 2 * e && ++P[i] == 0; i++) {
    }  // hi = lo + 1
    ring_reduce(P.data(), z.data(), e);
    EXPECT_EQ(z, top);

    // Random products, also folded onto their own low half.
    for (int round = 0; round < 20; round++) {
        std::vector<uint32_t> x(e), y(e), one(e, 0);
        one[0] = 1;
        for (uint32_t& w : x) w = uint32_t(rng());
        for (uint32_t& w : y) w = uint32_t(rng());
        Mpz X, Y;
        mpz_import(X.v, e, -1, 4, 0, 0, x.data());
        mpz_import(Y.v, e, -1, 4, 0, 0, y.data());
        mpz_mul(X.v, X.v, Y.v);
        std::vector<uint32_t> product(2 * e + 1, 0);
        mpz_export(product.data(), nullptr, -1, 4, 0, 0, X.v);
        product.resize(2 * e);
        std::vector<uint32_t> want = fermat(x.data(), y.data(), e);
        ring_reduce(product.data(), z.data(), e);
        EXPECT_EQ(z, want);
        // In place, the result's top word e is also the lowest word of the high half, so writing
        // it early would spoil input that is still to be folded.
        ring_reduce(product.data(), product.data(), e);
        EXPECT_EQ(std::vector<uint32_t>(product.begin(), product.begin() + e + 1), want);
    }
}

// Element sizes of both kinds: basecase and Karatsuba elements, the fixed
// block and block rows from the first to the larger ones.
std::vector<uint64_t> element_sizes() {
    // 7 and 8 lie around the squaring threshold, 11 and 12 around the product threshold; 23 is the
    // last Karatsuba size and 36 = 1152 / 32 the fixed block.
    std::vector<uint64_t> sizes = {1, 2, 5, 7, 8, 11, 12, 13, 20, 23, 36};
    // The caller sizes its FFT tables from the last element, so the row with the largest capacity
    // has to stay at the end.
    for (std::size_t row : {0u, 1u, 2u, 5u, 9u, 17u, 30u, 60u, 100u, 140u})
        sizes.push_back(fft_block_length_table[row].capacity() / 32);
    return sizes;
}

struct Tables {
    // set.fft points into this memory, so plans that use the set must not run after this object is
    // gone.
    std::unique_ptr<void, void (*)(void*)> block{nullptr, aligned_free};
    TransformTableSet set;
    explicit Tables(uint64_t block_bits) {
        build_fft_constants();
        // The order counts: reserve the size, compute the sizes, allocate bytes(), and only then
        // place the tables in the block.
        FftTableSizer sizer;
        sizer.reserve(block_bits);
        sizer.compute_sizes();
        block.reset(aligned_malloc(sizer.bytes(), 64));
        sizer.place(block.get());
        set.fft = block.get();
    }
};

TEST(FloatFftPlan, ElementSquaresAndProductsEqualGmpInTheirScratch) {
    const std::vector<uint64_t> sizes = element_sizes();
    Tables tables(32 * sizes.back());
    std::mt19937_64 rng(11);
    constexpr uint32_t guard = 0xa5a5a5a5u;
    for (uint64_t e : sizes) {
        const FloatFftPlan plan = FloatFftPlan::init(e, &tables.set);
        const uint64_t bytes = FloatFftPlan::scratch_bytes(e);
        // The scratch with guard words behind it.
        test::GuardedArray<uint32_t> scratch((bytes + 3) / 4, guard, 0, 16);
        // All ones is the largest element, 2^(32e) − 1, and zero the smallest. With three random
        // ones they give 25 ordered pairs for each size.
        std::vector<std::vector<uint32_t>> operands = {std::vector<uint32_t>(e, 0xffffffffu), std::vector<uint32_t>(e, 0)};
        for (int i = 0; i < 3; i++) {
            std::vector<uint32_t> r(e);
            for (uint32_t& w : r) w = uint32_t(rng());
            operands.push_back(r);
        }
        for (const auto& x : operands)
            for (const auto& y : operands) {
                std::vector<uint32_t> a(e + 1, 0);
                std::copy(x.begin(), x.end(), a.begin());
                FloatFFT::multiply_words(plan, a.data(), y.data(), scratch.data());
                EXPECT_EQ(a, fermat(x.data(), y.data(), e)) << "product, e = " << e;
                std::copy(x.begin(), x.end(), a.begin());
                // The product may have left a 1 in the top word, and the copy above restores only
                // the e low words.
                a[e] = 0;
                FloatFFT::square_words(plan, a.data(), scratch.data());
                EXPECT_EQ(a, fermat(x.data(), x.data(), e)) << "square, e = " << e;
                EXPECT_TRUE(scratch.guards_intact()) << e;
            }
    }
}

// Kind 2 is neither Karatsuba nor FFT. The null scratch shows that such a plan must return before
// touching any memory.
TEST(FloatFftPlan, AnyOtherKindLeavesTheWordsAlone) {
    FloatFftPlan plan = FloatFftPlan::init(4, nullptr);
    plan.kind = 2;
    std::vector<uint32_t> a = {1, 2, 3, 4, 5};
    const std::vector<uint32_t> b = {6, 7, 8, 9};
    FloatFFT::multiply_words(plan, a.data(), b.data(), nullptr);
    FloatFFT::square_words(plan, a.data(), nullptr);
    EXPECT_EQ(a, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace kvp
