// The sizing walks of the number-theoretic transforms' algorithm objects
// (the memory of a product up to a length and of its CRT product) and the
// CRT product itself, over row lists of the test's choosing and the tests'
// reference driver, against GMP.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "core/exceptions.h"
#include "multiply/mul_algorithm.h"
#include "multiply/param_record.h"
#include "multiply/table_sizers.h"
#include "numbers/compute_context.h"
#include "numbers/numbers_fixture.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/shared_parallelizer.h"
#include "support/guarded_block.h"
#include "transforms/module_transform.h"
#include "transforms/ntt/ntt_reference.h"
#include "transforms/ntt/ntt_schedule.h"
#include "algorithms/ntt/ntt_rows_fixture.h"
#include "transforms/ntt/ntt_sizing.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt32/ntt32_module.h"

namespace kvp {
namespace {

using namespace test::rows;

TEST(CrtSizingTest, MemorySizesVisitTheRowsUpToTheFirstThatReaches) {
    const ParamRow r4 = row_with_levels(4), r5 = row_with_levels(5), r6 = row_with_levels(6);
    const RowLists lists({r5, r6}, {r4, r6});
    const Figures f4 = figures(r4), f5 = figures(r5), f6 = figures(r6);
    uint64_t spectrum = 1, work = 1;
    // Below the first row's length: exactly the first row of each list.
    uint64_t total = ntt_memory_sizes<uint32_t>(ntt32_module, spectrum, work, 1, 1);
    EXPECT_EQ(spectrum, std::max(f4.spectrum, f5.spectrum));
    EXPECT_EQ(work, std::max(f4.work, f5.work));
    EXPECT_EQ(total, std::max(2 * f4.spectrum + f4.work, 2 * f5.spectrum + f5.work));
    // Past r5: r6 of the tuned list joins; 64-bit words count twice the bits.
    total = ntt_memory_sizes<uint64_t>(ntt32_module, spectrum, work, words_of(r5) / 2 + 1, 1);
    EXPECT_EQ(spectrum, f6.spectrum);
    EXPECT_EQ(total, 2 * f6.spectrum + f6.work);
}

// A row whose half has 3 levels counts its own full product (2 spectra);
// the next row up counts 2.5 spectra of its half.
TEST(CrtSizingTest, CrtMemoryTakesTheHalfOrFallsBackToTheFullRow) {
    const ParamRow r4 = row_with_levels(4), r5 = row_with_levels(5);
    ParamRow h5 = r5;
    h5.k--;
    const Figures f4 = figures(r4), half5 = figures(h5);
    EXPECT_THROW(figures(ParamRow{r4.p, r4.m, int8_t(r4.k - 1), r4.pbk, r4.bk, r4.ck}), TransformTooSmallException);
    const RowLists lists({}, {r4, r5});
    EXPECT_EQ(ntt_crt_memory<uint32_t>(ntt32_module, words_of(r4), 1), 2 * f4.spectrum + f4.work);
    EXPECT_EQ(ntt_crt_memory<uint32_t>(ntt32_module, words_of(r5), 1),
              std::max(2 * f4.spectrum + f4.work, 5 * half5.spectrum / 2 + half5.work));
    EXPECT_EQ(5 * half5.spectrum / 2 % 32, 0u);
    EXPECT_EQ(ntt_crt_memory<uint64_t>(ntt32_module, words_of(r4) / 2, 1), 2 * f4.spectrum + f4.work);
}

// The multiplier for a length is the module's transform from that length
// (64-bit words count twice the bits); no row long enough raises.
TEST(CrtSizingTest, MakeMultiplierBuildsTheTransformForTheLength) {
    const ParamRow r4 = row_with_levels(4), r5 = row_with_levels(5);
    const RowLists lists({}, {r4, r5});
    MultiplierBuffer storage;
    for (const uint64_t words : {uint64_t(1), words_of(r4), words_of(r4) + 1}) {
        MultiplierGuard m(ntt_make_multiplier<uint32_t>(ntt32_module, &storage, words, 3));
        const auto& t = static_cast<const NttTransform&>(*m);
        EXPECT_EQ(t.bits, 32 * words);
        EXPECT_EQ(t.conv_bits, cbitlen(words <= words_of(r4) ? r4 : r5, 32));
        EXPECT_STREQ(t.tag(), "N32");
    }
    MultiplierGuard m(ntt_make_multiplier<uint64_t>(ntt32_module, &storage, words_of(r4) / 2 + 1, 1));
    EXPECT_EQ(static_cast<const NttTransform&>(*m).conv_bits, cbitlen(r5, 32));
    EXPECT_THROW(ntt_make_multiplier<uint32_t>(ntt32_module, &storage, words_of(r5) + 1, 1),
                 LimitExceededException);
}

// ---------------------------------------------------------------------------
// The CRT product

template <typename W>
std::vector<W> crt_window(const ParamRow& row, uint64_t tasks, const std::vector<W>& a, const std::vector<W>& b,
                          uint64_t s, uint64_t e) {
    Workspace workspace(row, ntt_crt_memory<W>(ntt32_module, a.size() + b.size(), tasks), tasks);
    test::GuardedArray<W> out(e - s, W(0xDEADBEEF), 0, 1);
    ntt_multiply_crt<W>(ntt32_module, workspace.ctx, out.data(), s, e, a.data(), a.size(), b.data(),
                        b.size());
    EXPECT_TRUE(out.guards_intact()) << "written past the window";
    return out.values();
}

// The row's half has 3 levels: the row's own transform multiplies, and its
// words are those of a plain mul_rr_xx.
TEST(CrtProductTest, AHalfUnderFourLevelsFallsBackToTheFullProduct) {
    const ParamRow r4 = row_with_levels(4);
    const RowLists lists({}, {r4, row_with_levels(5)});
    test::ReferenceNtt reference(ntt32_module);
    std::mt19937_64 rng(4);
    const uint64_t words = words_of(r4);
    const auto a = test::random_words<uint32_t>(rng, words / 2 + 3, 1);
    const auto b = test::random_words<uint32_t>(rng, words - a.size(), 3);
    for (const uint64_t tasks : {1, 8}) {
        const auto got = crt_window(r4, tasks, a, b, 0, words);
        EXPECT_TRUE(reference.last.cyclic);
        EXPECT_EQ(reference.last.levels, 4u);
        EXPECT_EQ(got, gmp_window(a, b, 0, words)) << tasks;
        Workspace workspace(r4, ntt_crt_memory<uint32_t>(ntt32_module, words, tasks), tasks);
        const NttTransform offered(ntt32_module, record_of(r4), tasks);
        NttTransform full(ntt32_module, record_of(r4), ntt_tasks_for_spectrum(offered.spectrum_bytes, offered.tasks));
        unsigned char* buffer = static_cast<unsigned char*>(workspace.ctx.scratch);
        const TransformContext ctx{tasks, workspace.ctx.parallelizer, nullptr, workspace.ctx.tables};
        std::vector<uint32_t> plain(words);
        full.mul_rr_xx(ctx, buffer + 2 * full.spectrum_bytes, plain.data(), 0, words, buffer, a.data(), a.size(),
                       buffer + full.spectrum_bytes, b.data(), b.size());
        EXPECT_EQ(got, plain);
        EXPECT_EQ(crt_window(r4, tasks, b, a, 7, words - 5), gmp_window(a, b, 7, words - 5));
    }
}

// A row whose half has 4 levels: CRT_mulp over the half, for operand
// lengths on both sides of F and windows whole and partial, on 32-bit and
// 64-bit words, with 1 and 8 tasks.
template <typename W>
void check_crt_products(std::mt19937_64& rng) {
    const ParamRow r4 = row_with_levels(4), r5 = row_with_levels(5);
    const RowLists lists({}, {r4, r5});
    test::ReferenceNtt reference(ntt32_module);
    const uint64_t per = sizeof(W) / 4;
    const uint64_t F = words_of(r5) / 2 / per;  // the half's length in words of W
    struct Case {
        uint64_t na, nb;
    };
    const Case cases[] = {{F, F}, {F + 1, F - 1}, {2 * F - 1, 1}, {F - 3, F / 2}, {F / 2, F + 7}};
    for (const uint64_t tasks : {1, 8}) {
        for (const Case& c : cases) {
            const auto a = test::random_words<W>(rng, c.na, 3);
            const auto b = test::random_words<W>(rng, c.nb, 1);
            const uint64_t n = c.na + c.nb;
            SCOPED_TRACE(std::to_string(c.na) + " x " + std::to_string(c.nb) + ", tasks " + std::to_string(tasks));
            EXPECT_EQ(crt_window(r5, tasks, a, b, 0, n), gmp_window(a, b, 0, n));
            EXPECT_FALSE(reference.last.cyclic);
            EXPECT_EQ(reference.last.levels, 4u);
            const uint64_t s = rng() % n, e = s + 1 + rng() % (n - s);
            EXPECT_EQ(crt_window(r5, tasks, a, b, s, e), gmp_window(a, b, s, e)) << s << ".." << e;
        }
    }
}

TEST(CrtProductTest, ProductsThroughTheHalfTransformMatchGmp) {
    std::mt19937_64 rng(121);
    check_crt_products<uint32_t>(rng);
    check_crt_products<uint64_t>(rng);
}

TEST(CrtProductTest, NoRowLongEnoughPassesLimitExceeded) {
    const RowLists lists({}, {row_with_levels(4)});
    const uint64_t words = words_of(ntt32_module.sizing.default_rows.back()) + 1;
    const std::vector<uint32_t> a(words / 2 + 1, 1), b(words / 2 + 1, 1);
    ComputeContext ctx;
    std::vector<uint32_t> out(1);
    EXPECT_THROW(ntt_multiply_crt<uint32_t>(ntt32_module, ctx, out.data(), 0, 1, a.data(), a.size(), b.data(),
                                            b.size()),
                 LimitExceededException);
}

}  // namespace
}  // namespace kvp
