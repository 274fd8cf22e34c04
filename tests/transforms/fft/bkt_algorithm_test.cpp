/*
 * Checks the basecase/Karatsuba algorithm objects and the multiplier they build, then the FFT's
 * length table and the square of far-memory operands that runs in memory. GMP is the reference for
 * full products and for windows that start at word 0, while other windows are compared with the
 * library's own windowed square. The templates cover 32-bit and 64-bit words. A multiplier call
 * works in one block that the caller cuts into a first spectrum, a second spectrum and work space,
 * so the sizes the multiplier reports decide whether those calls fit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "multiply/bkt_algorithm.h"
#include "multiply/reference_algorithm.h"
#include "platform/system/status_nodes.h"
#include "support/console_capture.h"
#include "transforms/fft/fft_algorithm.h"
#include "transforms/fft/fft_lengths.h"
#include "transforms/pending_algorithm.h"

namespace kvp {
namespace {

using test::InMemoryFarAllocator;
using test::InMemoryFarArray;

using test::gmp_product;
using test::gmp_product_window;
using test::Guarded;
using test::GuardedScratch;

TEST(BasecaseKaratsuba, ObjectsCarryTheirTexts) {
    const MulAlgorithmBase* objects[] = {&bkt_algorithm<uint32_t>(), &bkt_algorithm<uint64_t>()};
    for (const MulAlgorithmBase* a : objects) {
        EXPECT_EQ(a->max_bits, 65536u);
        EXPECT_STREQ(a->tag, "BKT");
        EXPECT_STREQ(a->name, "Basecase/Karatsuba");
        EXPECT_STREQ(a->version, "MULB");
        EXPECT_STREQ(a->description, "Basic Multiply");
    }
    EXPECT_EQ(&bkt_algorithm<uint64_t>(), &bkt_algorithm<uint64_t>());
}

TEST(BasecaseKaratsuba, MemoryFigures) {
    struct Case {
        int word_bits;
        uint64_t length;
        uint64_t spectrum, work, total;
    };
    // Spectrum is the product's bytes rounded up to a multiple of 64, and total is work plus two
    // spectra. For 100 words of 64 bits, 800 bytes round up to 832, and 5440 + 2 * 832 = 7104. The
    // rows for 22 and 44 words agree because both lengths are 176 bytes.
    const Case cases[] = {
        {64, 1, 64, 64, 192},       {32, 1, 64, 64, 192},       {32, 2, 64, 64, 192},
        {64, 22, 192, 576, 960},    {32, 44, 192, 576, 960},    // below both thresholds
        {64, 23, 192, 1152, 1536},  {32, 45, 192, 1152, 1536},  // the Karatsuba terms start
        {64, 100, 832, 5440, 7104}, {32, 100, 448, 2624, 3520},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.word_bits) + "-bit L=" + std::to_string(c.length));
        uint64_t spectrum = 0, work = 0, total = 0;
        if (c.word_bits == 32) {
            total = bkt_algorithm<uint32_t>().memory_sizes(spectrum, work, c.length, 1);
        } else {
            total = bkt_algorithm<uint64_t>().memory_sizes(spectrum, work, c.length, 1);
        }
        EXPECT_EQ(spectrum, c.spectrum);
        EXPECT_EQ(work, c.work);
        EXPECT_EQ(total, c.total);
    }
}

// Squares and products through the algorithm object, with scratch exactly
// as large as scratch_bytes of the product length says.
template <typename W>
void check_products(uint64_t na, uint64_t nb, const std::vector<W>& a, const std::vector<W>& b) {
    const auto& algorithm = bkt_algorithm<W>();
    {
        GuardedScratch scratch(algorithm.scratch_bytes(2 * na, 1));
        Guarded<W> out(2 * na);
        algorithm.sqr(scratch.context(), out.data(), a.data(), na);
        EXPECT_EQ(out.contents(), gmp_product(a, a)) << "square of " << na;
        EXPECT_TRUE(out.guards_intact());
        EXPECT_TRUE(scratch.guards_intact());
    }
    {
        // The product gets its own scratch, since na + nb can be smaller than 2 * na and the
        // square's larger block would hide an overrun.
        GuardedScratch scratch(algorithm.scratch_bytes(na + nb, 1));
        Guarded<W> out(na + nb);
        algorithm.mul(scratch.context(), out.data(), a.data(), na, b.data(), nb);
        EXPECT_EQ(out.contents(), gmp_product(a, b)) << na << " x " << nb;
        EXPECT_TRUE(out.guards_intact());
        EXPECT_TRUE(scratch.guards_intact());
    }
}

template <typename W>
void check_products_all_lengths() {
    // All-ones operands make the word products as large as they can be, which strains the carries.
    // The random pairs are unequal instead: n / 2 + 1 never exceeds n here, so the longer operand
    // comes first, as in 100 by 51, with 1 by 1 at the bottom.
    std::mt19937_64 rng(21 + sizeof(W));
    for (uint64_t n = 1; n <= 100; n++) {
        const std::vector<W> ones(n, static_cast<W>(~W(0)));
        check_products<W>(n, n, ones, ones);
        auto r = test::random_words<W>(rng, n, int(n % 4));
        auto q = test::random_words<W>(rng, n / 2 + 1, 0);
        check_products<W>(n, q.size(), r, q);
        r.back() = 0;  // a zero high word
        check_products<W>(n, q.size(), r, q);
    }
    // Around the in-memory table's largest basecase/Karatsuba product.
    for (uint64_t n : {161u, 162u, 163u}) {
        const std::vector<W> ones(n, static_cast<W>(~W(0)));
        check_products<W>(n, n, ones, ones);
    }
}

TEST(BasecaseKaratsuba, SquaresAndProductsEqualGmp) {
    check_products_all_lengths<uint32_t>();
    check_products_all_lengths<uint64_t>();
}

// Through the multiplier: a full inverse square is the algorithm's square; a
// window from 0 is exact; any other window is the algorithm's windowed
// square; an empty operand gives exactly e - s zero words.
template <typename W>
void check_multiplier_windows() {
    const auto& algorithm = bkt_algorithm<W>();
    std::mt19937_64 rng(31 + sizeof(W));
    const TransformContext ctx;
    for (uint64_t n : {1u, 7u, 8u, 22u, 23u, 24u, 50u, 81u}) {
        const auto a = test::random_words<W>(rng, n, int(n % 4));
        const uint64_t L = 2 * n;
        // The buffer is declared before the guard and so outlives it, which matters because the
        // multiplier is built inside it.
        MultiplierBuffer buffer;
        MultiplierGuard m(algorithm.build(&buffer, L, 1));
        // For n = 7 these are [0,14), [0,7), [1,14), [7,8), [3,13) and [13,14): the full square,
        // its low half, one dropped word, a single middle word, a cut at both ends and the top
        // word alone.
        const std::pair<uint64_t, uint64_t> windows[] = {{0, L}, {0, n}, {1, L}, {n, n + 1}, {n / 2, L - 1}, {L - 1, L}};
        for (auto [s, e] : windows) {
            if (s >= e) continue;
            SCOPED_TRACE("n=" + std::to_string(n) + " [" + std::to_string(s) + "," + std::to_string(e) + ")");
            GuardedScratch scratch(m->work_bytes + 2 * m->spectrum_bytes);
            auto* base = static_cast<char*>(scratch.data());
            Guarded<W> out(e - s);
            m->sqr_r_x(ctx, base + 2 * m->spectrum_bytes, out.data(), s, e, base, a.data(), n);
            EXPECT_TRUE(out.guards_intact());
            EXPECT_TRUE(scratch.guards_intact());

            std::vector<W> direct(e - s);
            GuardedScratch ascratch(algorithm.scratch_bytes(L, 1));
            if (s == 0 && e == L) {
                algorithm.sqr(ascratch.context(), direct.data(), a.data(), n);
            } else {
                algorithm.sqr_truncated(ascratch.context(), direct.data(), s, e, a.data(), n);
            }
            EXPECT_EQ(out.contents(), direct);
            // Only a window from word 0 drops no low columns, so only there must the words be
            // GMP's; a later start may lack the carries of what it skipped.
            if (s == 0) {
                EXPECT_EQ(out.contents(), gmp_product_window(a.data(), n, a.data(), n, s, e));
            }
        }
        // One empty operand: zeros, and nothing beyond them (windows within
        // the multiplier's length).
        GuardedScratch scratch(m->work_bytes + 2 * m->spectrum_bytes);
        auto* base = static_cast<char*>(scratch.data());
        // With n = 1 the multiplier covers L = 2 words, so z is 1 and the window [1, 1 + z) ends
        // at 2. From n = 7 on z is 3, and 1 + z stays within L.
        const uint64_t z = std::min<uint64_t>(3, L - 1);
        Guarded<W> out(z);
        // An operand is empty by its length of 0, while its pointer stays valid. Here it is the
        // second operand, in the next call the first.
        m->mul_rr_xx(ctx, base + 2 * m->spectrum_bytes, out.data(), 1, 1 + z, base, a.data(), n,
                     base + m->spectrum_bytes, a.data(), 0);
        EXPECT_EQ(out.contents(), std::vector<W>(z, 0));
        EXPECT_TRUE(out.guards_intact());
        m->mul_rr_xx(ctx, base + 2 * m->spectrum_bytes, out.data(), 0, z, base, a.data(), 0, base + m->spectrum_bytes,
                     a.data(), n);
        EXPECT_EQ(out.contents(), std::vector<W>(z, 0));
        EXPECT_TRUE(out.guards_intact());
    }
}

TEST(BasecaseKaratsubaMultiplier, WindowsAndEmptyOperands) {
    check_multiplier_windows<uint32_t>();
    check_multiplier_windows<uint64_t>();
}

// Every combined operation of both multiplier instances, in both word
// forms, equals GMP on full products.
template <typename MW, typename W>
void check_combined(std::mt19937_64& rng, uint64_t na, uint64_t nb) {
    const TransformContext ctx;
    const auto a = test::random_words<W>(rng, na, 3);
    const auto b = test::random_words<W>(rng, nb, 1);
    const auto c = test::random_words<W>(rng, na, 0);
    // Built for the longest product these words need in the multiplier's own
    // word size.
    const uint64_t L = (2 * std::max(na, nb)) * sizeof(W) / sizeof(MW);
    // Twice the longer operand covers both the 2 * na square and the na + nb product. For 5 and 3
    // words of 64 bits in a 32-bit multiplier, L is 10 * 8 / 4 = 20.
    BasecaseKaratsubaMultiplier<MW> m(L);
    GuardedScratch scratch(m.work_bytes + 2 * m.spectrum_bytes);
    auto* W_ = static_cast<char*>(scratch.data());
    char* K = W_ + m.spectrum_bytes;
    char* work = K + m.spectrum_bytes;
    std::vector<W> out(na + nb), sq(2 * na);
    m.sqr_r_x(ctx, work, sq.data(), 0, 2 * na, W_, a.data(), na);
    EXPECT_EQ(sq, gmp_product(a, a));
    // This call leaves c in K, and the next one is given no words for its second operand. It must
    // therefore run before mul_rr_xx hands K over for b.
    m.sqr_rx_xf(ctx, work, sq.data(), 0, 2 * na, W_, c.data(), na, K);
    EXPECT_EQ(sq, gmp_product(c, c));
    m.mul_rf_xf(ctx, work, sq.data(), 0, 2 * na, W_, a.data(), na, K);  // K still holds c
    EXPECT_EQ(sq, gmp_product(a, c));
    m.mul_rr_xx(ctx, work, out.data(), 0, na + nb, W_, a.data(), na, K, b.data(), nb);
    EXPECT_EQ(out, gmp_product(a, b));
    m.mul_rr_xf(ctx, work, out.data(), 0, na + nb, W_, c.data(), na, K, b.data(), nb);
    EXPECT_EQ(out, gmp_product(c, b));
    EXPECT_TRUE(scratch.guards_intact());
}

TEST(BasecaseKaratsubaMultiplier, CombinedOperationsInBothWordForms) {
    std::mt19937_64 rng(41);
    const std::pair<uint64_t, uint64_t> shapes[] = {{1, 1}, {5, 3}, {12, 12}, {23, 23}, {24, 11}, {70, 69}, {30, 100}};
    for (auto [na, nb] : shapes) {
        SCOPED_TRACE(std::to_string(na) + "x" + std::to_string(nb));
        check_combined<uint32_t, uint32_t>(rng, na, nb);
        check_combined<uint32_t, uint64_t>(rng, na, nb);
        // Doubling the lengths makes each operand a whole number of 64-bit words: the 5 by 3 shape
        // becomes 10 by 6 words of 32 bits, which are 5 by 3 words of 64.
        check_combined<uint64_t, uint32_t>(rng, 2 * na, 2 * nb);
        check_combined<uint64_t, uint64_t>(rng, na, nb);
    }
}

TEST(BasecaseKaratsubaMultiplier, SameParametersCompareLengthIn64BitWords) {
    struct Case {
        uint64_t a, b;
        bool same;
    };
    // Lengths in 32-bit words are halved, rounding up, before they are compared: 99 and 100 both
    // give 50, while 101 gives 51. Each pair is also tried with the sides swapped, so the
    // comparison must be symmetric.
    const Case cases[] = {{99, 100, true}, {100, 101, false}, {63, 64, true}, {64, 65, false}, {1, 2, true}};
    for (const Case& c : cases) {
        const BasecaseKaratsubaMultiplier<uint32_t> x(c.a), y(c.b);
        EXPECT_EQ(x.same_parameters(y), c.same) << c.a << " vs " << c.b;
        EXPECT_EQ(y.same_parameters(x), c.same) << c.b << " vs " << c.a;
    }
    // Across word sizes: 100 words of 32 bits are 50 of 64.
    EXPECT_TRUE(BasecaseKaratsubaMultiplier<uint32_t>(100).same_parameters(BasecaseKaratsubaMultiplier<uint64_t>(50)));
    EXPECT_FALSE(BasecaseKaratsubaMultiplier<uint64_t>(51).same_parameters(BasecaseKaratsubaMultiplier<uint32_t>(100)));
}

TEST(LengthMasks, KeepTheLowBitsSoBitsFit) {
    // A length times the word size has to fit in 64 bits: 59 bits leave room for the factor 32 =
    // 2^5, and 58 bits for 64 = 2^6.
    EXPECT_EQ(max_length_mask59(~uint64_t(0)), (uint64_t(1) << 59) - 1);
    EXPECT_EQ(max_length_mask58(~uint64_t(0)), (uint64_t(1) << 58) - 1);
    // Higher bits are dropped, not clamped: 2^59 becomes 0 and 2^58 + 5 becomes 5, so the result
    // does not reveal that a length was too large.
    EXPECT_EQ(max_length_mask59(uint64_t(1) << 59), 0u);
    EXPECT_EQ(max_length_mask58((uint64_t(1) << 58) + 5), 5u);
    EXPECT_EQ(max_length_mask59(12345), 12345u);
    EXPECT_EQ(max_length_mask58(~uint64_t(0)) << 6 >> 6, max_length_mask58(~uint64_t(0)));
}

TEST(FftMemorySizes, WalksTheLengthTable) {
    struct Case {
        uint64_t bits;
        uint64_t spectrum, work, total, bits_per_point;
    };
    // Each row follows from its point count, with 8 bytes a point for the spectrum and 4 for work.
    // 2049 bits overfill 128 * 16 = 2048, so the 20-bit row with room for 2560 takes them, and
    // 2561 bits need 256 points. The last case fills the table exactly: 8388608 * 12 = 100663296.
    const Case cases[] = {
        {1, 1024, 512, 2560, 16},
        {2048, 1024, 512, 2560, 16},     // first row: 128 points of 16 bits
        {2049, 1024, 512, 2560, 20},     // 128 points of 20 bits
        {2561, 2048, 1024, 5120, 16},    // 256 points
        {100663296, 8 * 8388608, 4 * 8388608, 20 * 8388608, 12},
    };
    for (const Case& c : cases) {
        uint64_t spectrum = 0, work = 0, p = 0;
        EXPECT_EQ(fft_memory_sizes(spectrum, work, c.bits, &p), c.total) << c.bits;
        EXPECT_EQ(spectrum, c.spectrum) << c.bits;
        EXPECT_EQ(work, c.work) << c.bits;
        EXPECT_EQ(p, c.bits_per_point) << c.bits;
    }
    try {
        uint64_t spectrum = 0, work = 0;
        // This is one bit more than the last row holds. The exception carries the requested bits,
        // but its limit stays 0 and its texts empty, so a handler cannot read the maximum from it.
        fft_memory_sizes(spectrum, work, 100663297);
        FAIL() << "no exception";
    } catch (const LimitExceededException& e) {
        EXPECT_EQ(e.attempted, 100663297u);
        EXPECT_EQ(e.limit, 0u);
        EXPECT_EQ(e.function, "");
        EXPECT_EQ(e.message, "");
    }
}

TEST(FftMemorySizes, LengthTableAndObjectFigures) {
    ASSERT_EQ(fft_length_table.size(), 95u);
    EXPECT_EQ(fft_length_table.front().capacity(), 2048u);
    EXPECT_EQ(fft_length_table.back().capacity(), fft_max_bits);
    // Strictly rising capacities let a walk stop at the first row that is large enough, and make
    // the last row the maximum.
    for (size_t i = 1; i < fft_length_table.size(); i++)
        EXPECT_LT(fft_length_table[i - 1].capacity(), fft_length_table[i].capacity()) << i;

    // The objects size length * word bits; figures are the largest of every
    // row up to the covering one.
    for (uint64_t L : {1u, 64u, 65u, 1000u, 32768u, 3145728u}) {
        uint64_t want_s = 0, want_w = 0, want_t = 0;
        for (const FftLengthRow& row : fft_length_table) {
            const uint64_t s = (8 * row.points() + 63) / 64 * 64, w = (4 * row.points() + 63) / 64 * 64;
            want_s = std::max(want_s, s);
            want_w = std::max(want_w, w);
            want_t = std::max(want_t, w + 2 * s);
            // The test comes after the maxima so that the covering row counts too. L = 65 is 2080
            // bits, so the walk passes the 2048-bit row and ends at the one for 2560.
            if (row.capacity() >= 32 * L) break;
        }
        uint64_t s = 0, w = 0;
        EXPECT_EQ(fft_algorithm<uint32_t>().memory_sizes(s, w, L, 1), want_t) << L;
        EXPECT_EQ(s, want_s);
        EXPECT_EQ(w, want_w);
        // The same bits take half as many 64-bit words, so odd lengths such as 65 have no
        // counterpart to compare.
        if (L % 2 == 0) {
            EXPECT_EQ(fft_algorithm<uint64_t>().scratch_bytes(L / 2, 1), want_t) << L;
        }
    }
    uint64_t s = 0, w = 0;
    // First one word past the maximum, then a length whose bit count does not fit in 64 bits. Both
    // must raise instead of giving figures.
    EXPECT_THROW(fft_algorithm<uint64_t>().memory_sizes(s, w, fft_max_bits / 64 + 1, 1), LimitExceededException);
    EXPECT_THROW(fft_algorithm<uint64_t>().memory_sizes(s, w, ~uint64_t(0), 1), LimitExceededException);
}

// A far-memory algorithm whose in-memory multiplier is basecase/Karatsuba,
// to run the shared in-memory square of far-memory operands.
template <typename W>
class BktSwapAlgorithm final : public PendingSwapAlgorithm<W> {
public:
    BktSwapAlgorithm() : PendingSwapAlgorithm<W>(~uint64_t(0), "TST", nullptr, nullptr, nullptr) {}
    SizedMultiplier* build_in_memory(void* buffer, uint64_t length, const ComputeContext&) const override {
        return bkt_algorithm<W>().build(buffer, length, 1);
    }
};

template <typename W>
void check_swap_sqr_in_memory() {
    const BktSwapAlgorithm<W> algorithm;
    std::mt19937_64 rng(51);
    // The operand lies 3 words into an array of 45, with 2 words behind it. D = 90 exceeds the 80
    // words of the full square, which leaves a tail to check.
    const uint64_t n = 40, offset = 3 * sizeof(W), D = 90;
    const auto a = test::random_words<W>(rng, n, 3);
    InMemoryFarArray source((n + 5) * sizeof(W));
    source.store(a.data(), offset, n * sizeof(W));
    InMemoryFarAllocator allocator;

    // The need is the same for both windows: spectrum and work space for a product of 80 words,
    // plus 80 words more. The region is 64 bytes larger, yet only ctx.memory_bytes counts as the
    // budget.
    const auto figures = bkt_figures<W>(2 * n);
    const uint64_t need = figures.spectrum_bytes + figures.work_bytes + 2 * sizeof(W) * n;
    std::vector<unsigned char> region(need + 64);

    struct Window {
        uint64_t s, e;
    };
    for (Window win : {Window{0, 2 * n}, Window{5, 2 * n - 7}}) {
        SCOPED_TRACE("[" + std::to_string(win.s) + "," + std::to_string(win.e) + ")");
        FarProductContext ctx;
        ctx.work = region.data();

        // One byte short: nothing happens, the holder keeps its array.
        ctx.memory_bytes = need - 1;
        std::unique_ptr<PersistentMemory> holder = std::make_unique<InMemoryFarArray>(8);
        FarMemory* before = holder.get();
        // The pass for the first window has already read from source, so the counter is cleared to
        // show that a refusal reads nothing.
        source.reset_counters();
        EXPECT_FALSE(algorithm.swap_try_sqr_in_memory(nullptr, ctx, allocator, holder, D, win.s, win.e, source,
                                                      offset, n));
        EXPECT_EQ(holder.get(), before);
        EXPECT_EQ(source.bytes_read(), 0u);

        // The exact need: a new array of D words holding the window.
        test::ConsoleCapture capture;
        LinearConsoleNode status;
        ctx.memory_bytes = need;
        ASSERT_TRUE(algorithm.swap_try_sqr_in_memory(&status, ctx, allocator, holder, D, win.s, win.e, source,
                                                     offset, n));
        EXPECT_EQ(status.pushed(), 0u);  // the label is gone again
        ASSERT_NE(holder.get(), nullptr);
        // The new array has D words whatever the window: 80 words and 10 zeros for [0, 80), 68
        // words and 22 zeros for [5, 73). Word s of the square lands at word 0.
        EXPECT_EQ(holder->size(), D * sizeof(W));
        std::vector<W> got(win.e - win.s);
        holder->load(got.data(), 0, got.size() * sizeof(W));
        std::vector<W> want(win.e - win.s);
        // The scratch size is in bytes and the division rounds down; the 2 extra words cover the
        // remainder and keep the vector from being empty.
        std::vector<W> kernel_scratch(sqr_window_scratch<W>(win.s, win.e, n) / sizeof(W) + 2);
        sqr_window(want.data(), win.s, win.e, a.data(), n, kernel_scratch.data());
        EXPECT_EQ(got, want);
        if (win.s == 0) {
            EXPECT_EQ(got, gmp_product(a, a));
        }
        std::vector<W> rest(D - got.size());
        holder->load(rest.data(), got.size() * sizeof(W), rest.size() * sizeof(W));
        EXPECT_EQ(rest, std::vector<W>(rest.size(), 0));
    }
}

TEST(SwapTrySqrInMemory, BudgetDecidesAndResultLandsInANewArray) {
    check_swap_sqr_in_memory<uint32_t>();
    check_swap_sqr_in_memory<uint64_t>();
}

}  // namespace
}  // namespace kvp
