// The FFT's algorithm objects: texts and limit, the multipliers they build,
// their memory figures, and their four products against GMP, with the table
// limit and scratch checks in front of them.
#include "transforms/fft/fft_algorithm.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "core/exceptions.h"
#include "multiply/table_sizers.h"
#include "numbers/compute_context.h"
#include "platform/aligned_malloc.h"
#include "transforms/fft/fft_constants.h"
#include "transforms/fft/float_fft.h"

namespace kvp {
namespace {

TEST(FftAlgorithm, TextsAndLimit) {
    const MulAlgorithmBase* objects[] = {&fft_algorithm<uint32_t>(), &fft_algorithm<uint64_t>()};
    for (const MulAlgorithmBase* a : objects) {
        EXPECT_EQ(a->max_bits, 100663296u);
        EXPECT_STREQ(a->tag, "FFT");
        EXPECT_STREQ(a->name, "Floating-Point FFT");
        EXPECT_STREQ(a->version, "FFTv3");
        EXPECT_STREQ(a->description, "Short-Vector FMA");
    }
    EXPECT_EQ(&fft_algorithm<uint64_t>(), &fft_algorithm<uint64_t>());
}

struct BuildCase {
    bool wide;  // 64-bit words
    uint64_t length;
    int32_t b, k, bits;
};

TEST(FftAlgorithm, BuildsTheFixedTransformUpTo2048BitsThenTheSizeRows) {
    // The lengths sit on both sides of 2048 bits: 64 words of 32 bits fill it exactly, while 65
    // words are 2080 bits and move on to 20 bits per point. In 64-bit words the same step lies
    // between 32 and 33.
    const BuildCase cases[] = {
        {false, 1, 1, 7, 16},  {false, 64, 1, 7, 16},  {false, 65, 1, 7, 20},
        {true, 32, 1, 7, 16},  {true, 33, 1, 7, 20},   {true, 16384, 1, 16, 16},
    };
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.wide ? 64 : 32) << "-bit words, length " << c.length);
        MultiplierBuffer buffer;
        MultiplierGuard m(c.wide ? fft_algorithm<uint64_t>().build(&buffer, c.length, 1)
                                 : fft_algorithm<uint32_t>().build(&buffer, c.length, 1));
        // static_cast checks nothing at run time; it holds because both algorithm objects build a
        // FloatFFT.
        const auto& fft = static_cast<const FloatFFT&>(*m);
        EXPECT_STREQ(m->tag(), "FFT");
        // The multiplier keeps the requested size, not the row's: 65 words of 32 bits give 2080,
        // and capacity only has to reach that.
        EXPECT_EQ(m->bits, c.length * (c.wide ? 64 : 32));
        EXPECT_EQ(fft.params.b, c.b);
        EXPECT_EQ(fft.params.k, c.k);
        EXPECT_EQ(fft.params.bits, c.bits);
        EXPECT_GE(fft.capacity, m->bits);
        EXPECT_EQ(m->spectrum_bytes, 8 * fft.params.length);
        EXPECT_EQ(m->work_bytes, 4 * fft.params.length);
    }
}

TEST(FftAlgorithm, MemoryFiguresAreTheLargestUpToTheCoveringRow) {
    uint64_t spectrum = 0, work = 0;
    // The fixed transform: 128 points.
    EXPECT_EQ(fft_algorithm<uint32_t>().memory_sizes(spectrum, work, 64, 1), 512u + 2 * 1024u);
    EXPECT_EQ(spectrum, 1024u);
    EXPECT_EQ(work, 512u);
    // Never below what the built multiplier uses.
    for (uint64_t length : {uint64_t(33), uint64_t(1000), uint64_t(16384), uint64_t(1) << 20}) {
        const uint64_t total = fft_algorithm<uint64_t>().memory_sizes(spectrum, work, length, 1);
        MultiplierBuffer buffer;
        MultiplierGuard m(fft_algorithm<uint64_t>().build(&buffer, length, 1));
        EXPECT_GE(spectrum, m->spectrum_bytes) << length;
        EXPECT_GE(work, m->work_bytes) << length;
        // The total is the largest sum found in one row. It cannot exceed the sum of the separate
        // maxima, and it must still cover the multiplier that is actually built.
        EXPECT_LE(total, work + 2 * spectrum) << length;
        EXPECT_GE(total, m->work_bytes + 2 * m->spectrum_bytes) << length;
        EXPECT_EQ(fft_algorithm<uint64_t>().scratch_bytes(length, 1), total);
    }
}

TEST(FftAlgorithm, BeyondTheLastRowIsRefused) {
    MultiplierBuffer buffer;
    uint64_t spectrum = 0, work = 0;
    const uint64_t over64 = fft_max_bits / 64 + 1, over32 = fft_max_bits / 32 + 1;
    EXPECT_THROW(fft_algorithm<uint64_t>().build(&buffer, over64, 1), LimitExceededException);
    EXPECT_THROW(fft_algorithm<uint32_t>().build(&buffer, over32, 1), LimitExceededException);
    EXPECT_THROW(fft_algorithm<uint64_t>().memory_sizes(spectrum, work, over64, 1), LimitExceededException);
    // 2^61 - 1 words of 64 bits are more bits than uint64_t can hold. Such a length must be
    // refused, not wrapped into one that is served.
    EXPECT_THROW(fft_algorithm<uint64_t>().build(&buffer, ~uint64_t(0) / 8, 1), LimitExceededException);
    // The last row itself is served.
    MultiplierGuard m(fft_algorithm<uint64_t>().build(&buffer, fft_max_bits / 64, 1));
    EXPECT_EQ(m->bits, fft_max_bits);
}

struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    ~Mpz() { mpz_clear(v); }
};

// Words [s, e) of x·y.
template <typename W>
std::vector<W> gmp_window(const std::vector<W>& x, const std::vector<W>& y, uint64_t s, uint64_t e) {
    Mpz X, Y, P;
    mpz_import(X.v, x.size(), -1, sizeof(W), 0, 0, x.data());
    mpz_import(Y.v, y.size(), -1, sizeof(W), 0, 0, y.data());
    mpz_mul(P.v, X.v, Y.v);
    // The shift drops the s low words. Words from e on are still exported and are cut off by the
    // resize.
    mpz_fdiv_q_2exp(P.v, P.v, s * sizeof(W) * 8);
    // mpz_export writes only the significant words, and none for zero, so the vector is filled
    // with zeros first and has room for the whole product.
    std::vector<W> out(x.size() + y.size(), 0);
    size_t count = 0;
    mpz_export(out.data(), &count, -1, sizeof(W), 0, 0, P.v);
    out.resize(e - s);
    return out;
}

// (exact - got) modulo the window's size: what the carries of the dropped low
// columns left out, small but not zero.
template <typename W>
uint64_t window_shortfall(const std::vector<W>& exact, const std::vector<W>& got) {
    Mpz E, G, M;
    mpz_import(E.v, exact.size(), -1, sizeof(W), 0, 0, exact.data());
    mpz_import(G.v, got.size(), -1, sizeof(W), 0, 0, got.data());
    mpz_sub(E.v, E.v, G.v);
    // M starts at 0 and becomes 2^(window bits), so the remainder is never negative. If the exact
    // window is 0 and the result is all ones, the shortfall is 1, a single missing carry. A result
    // too large by 1 gives 2^bits - 1 instead and fails the callers' small bound.
    mpz_setbit(M.v, exact.size() * sizeof(W) * 8);
    mpz_mod(E.v, E.v, M.v);
    return mpz_fits_ulong_p(E.v) ? mpz_get_ui(E.v) : ~uint64_t(0);
}

// Twiddle tables up to `limit` bits and scratch of `scratch_bytes`.
struct ProductSetup {
    std::unique_ptr<void, void (*)(void*)> tables_block{nullptr, aligned_free};
    std::unique_ptr<void, void (*)(void*)> scratch{nullptr, aligned_free};
    TransformTableSet set;
    ComputeContext ctx;

    ProductSetup(uint64_t limit, uint64_t scratch_bytes) {
        build_fft_constants();
        // One sizer gives both the size of the block and the layout of the tables in it, and
        // set.limit must record the same limit.
        const FftTableSizer sizer(limit);
        tables_block.reset(aligned_malloc(sizer.bytes(), 64));
        sizer.place(tables_block.get());
        set.limit = limit;
        set.fft = tables_block.get();
        scratch.reset(aligned_malloc(scratch_bytes, 64));
        // The context points at this object's own set, so a setup must stay in place and outlive
        // the calls that use it.
        ctx.tables = &set;
        ctx.scratch = scratch.get();
        ctx.scratch_bytes = scratch_bytes;
    }
};

template <typename W>
void check_products() {
    const FloatFftAlgorithm<W>& a = fft_algorithm<W>();
    std::mt19937_64 rng(104);
    constexpr uint64_t word_bits = sizeof(W) * 8;
    const uint64_t words = (uint64_t(1) << 20) / word_bits;  // the largest product of the tests
    // Tables and scratch are built once for 2^20 bits. No operand is longer than words / 2, so na
    // + nb and 2 * na stay within words, which is 16384 for 64-bit words.
    ProductSetup setup(uint64_t(1) << 20, a.scratch_bytes(words, 1));
    const uint64_t sizes[] = {1, 3, 40, 100, 333, 2000, words / 2};
    for (uint64_t na : sizes) {
        const uint64_t nb = sizes[rng() % std::size(sizes)];
        SCOPED_TRACE(testing::Message() << word_bits << "-bit words, " << na << " x " << nb);
        std::vector<W> x(na), y(nb);
        for (W& w : x) w = W(rng());
        for (W& w : y) w = W(rng());
        x.back() |= W(1) << (word_bits - 1);  // full-sized top words
        // The fill of 7 lets a word that the product fails to write show up in the comparison.
        std::vector<W> out(na + nb, W(7));
        a.mul(setup.ctx, out.data(), x.data(), na, y.data(), nb);
        EXPECT_EQ(out, gmp_window(x, y, 0, na + nb));
        std::vector<W> sq(2 * na, W(7));
        a.sqr(setup.ctx, sq.data(), x.data(), na);
        EXPECT_EQ(sq, gmp_window(x, x, 0, 2 * na));

        // For 40 by 100 words the window is [46, 105), cut at both ends. Carries from below s may
        // be missing, hence a bound on the shortfall instead of equality.
        const uint64_t s = (na + nb) / 3, e = na + nb - (na + nb) / 4;
        std::vector<W> window(e - s, W(7));
        a.mul_truncated(setup.ctx, window.data(), s, e, x.data(), na, y.data(), nb);
        EXPECT_LE(window_shortfall(gmp_window(x, y, s, e), window), na + nb);
        // The + 1 keeps t above 0 even for na = 1, where the window is [1, 2), so the square drops
        // low words at each size.
        const uint64_t t = 2 * na / 3 + 1;
        std::vector<W> sq_window(2 * na - t, W(7));
        a.sqr_truncated(setup.ctx, sq_window.data(), t, 2 * na, x.data(), na);
        EXPECT_LE(window_shortfall(gmp_window(x, x, t, 2 * na), sq_window), 2 * na);
    }
}

TEST(FftAlgorithm, ProductsEqualGmp) {
    check_products<uint32_t>();
    check_products<uint64_t>();
}

TEST(FftAlgorithm, TablesOrScratchTooSmallAreRefusedBeforeWriting) {
    const FloatFftAlgorithm<uint64_t>& a = fft_algorithm<uint64_t>();
    const uint64_t n = 200;  // 25600 bits
    std::vector<uint64_t> x(n, 3), out(2 * n, 9);
    {
        // The 400-word square is 25600 bits, above the table limit of 16384, while the scratch is
        // large enough, so the refusal can only come from the tables.
        ProductSetup setup(16384, a.scratch_bytes(2 * n, 1));
        try {
            a.sqr(setup.ctx, out.data(), x.data(), n);
            ADD_FAILURE() << "no exception";
        } catch (const LimitExceededException& e) {
            EXPECT_EQ(e.limit, 0u);
            EXPECT_EQ(e.attempted, 2 * n * 64);
        }
    }
    {
        // Now the tables reach far enough and the 4096 bytes of scratch do not.
        ProductSetup setup(1 << 20, 4096);
        EXPECT_THROW(a.mul(setup.ctx, out.data(), x.data(), n, x.data(), n), BufferTooSmallException);
    }
    // One output serves both refused calls, so the fill of 9 must survive the two of them.
    EXPECT_EQ(out, std::vector<uint64_t>(2 * n, 9));
}

}  // namespace
}  // namespace kvp
