// Far squares and products through the far transforms of the Vector
// Transform, the 64-bit NTT and Code 17 and the disk-swapping passes, against
// GMP: budgets and seek sizes that force several out-of-core passes,
// workspaces whose buffers end in short column blocks, windows, the
// wrap-around halves, the 64-bit forms, and the checks that guard a run when
// a spectrum or a result word is damaged in far memory. One table of
// families.
#include <gtest/gtest.h>

#include <gmp.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "algorithms/ntt/far_family_fixture.h"
#include "core/exceptions.h"
#include "multiply/param_record.h"
#include "numbers/swap_context.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/shared_parallelizer.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/ntt_sizing.h"
#include "transforms/ntt/ntt_swap_transform.h"

#include "farmemory/in_memory_far.h"
#include "numbers/numbers_fixture.h"

namespace kvp {
namespace {

using test::InMemoryFarArray;
using test::Mpz;

struct FarWorkspace {
    explicit FarWorkspace(uint64_t bytes) : data(aligned_malloc(bytes, 64)), bytes(bytes) {}
    ~FarWorkspace() { aligned_free(data); }
    SwapScanContext context(TransformTableSet* tables, uint64_t tasks) const {
        return SwapScanContext{nullptr, bytes, tasks, data, &shared_parallelizer(), &default_async_launcher(), tables};
    }
    void* data;
    uint64_t bytes;
};

class FarProductRuns : public test::FarFamilyTest {
protected:
    // A far transform for `words`-word products with the tasks and seek size
    // asked, at the fewest in-memory levels (those of a budget of 0, which
    // alone would leave one task), then with `below` levels fewer, as long as
    // the blocks hold the top pass's levels (a top pass deeper than the
    // blocks does not fit the least buffer).
    // With `outside` set, the levels outside memory instead.
    NttSwapTransform transform(uint64_t words, uint64_t seek, uint64_t tasks, uint32_t below = 0,
                               uint32_t outside = 0) const {
        const uint32_t least = NttSwapTransform::from_length(module(), 32 * words, 0, seek, tasks).memory_levels;
        NttSwapTransform t = NttSwapTransform::from_length(module(), 32 * words, ~uint64_t(0), seek, tasks);
        const uint32_t memory = outside != 0 ? t.levels - outside : least - std::min(below, least);
        t.configure(std::max(2u, memory));
        while (t.pass_levels > t.memory_levels) t.configure(t.memory_levels + 1);
        return t;
    }

    static std::vector<uint32_t> product(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        return test::gmp_product(a, b);
    }

    // a * b (b empty: a squared), words [s, e), through t in `extra` bytes
    // more than its scratch.
    std::vector<uint32_t> run(const NttSwapTransform& t, const std::vector<uint32_t>& a,
                              const std::vector<uint32_t>& b, uint64_t s, uint64_t e, uint64_t extra,
                              uint64_t tasks) const {
        FarWorkspace w(t.scratch_bytes + extra);
        const SwapScanContext ctx = w.context(&tables(t.bits), tasks);
        InMemoryFarArray fa(4 * a.size()), spectrum(t.spectrum_bytes), other(t.spectrum_bytes), out(4 * (e - s));
        fa.store(a.data(), 0, 4 * a.size());
        t.forward(nullptr, ctx, spectrum, 0, a.size(), fa, 0);
        if (b.empty()) {
            t.fsqr(nullptr, ctx, spectrum, 0, spectrum, 0);
        } else {
            InMemoryFarArray fb(4 * b.size());
            fb.store(b.data(), 0, 4 * b.size());
            t.forward(nullptr, ctx, other, 0, b.size(), fb, 0);
            t.fmul(nullptr, ctx, spectrum, 0, other, 0);
        }
        t.inverse(nullptr, ctx, spectrum, 0, s, out, 0, e);
        std::vector<uint32_t> got(e - s);
        out.load(got.data(), 0, 4 * got.size());
        return got;
    }
};

TEST_P(FarProductRuns, SquaresAndProductsEqualGmp) {
    std::mt19937_64 rng(97);
    struct Case {
        uint64_t words;  // of the product
        uint64_t seek;
        uint64_t extra;  // workspace beyond the scratch: short column blocks
        uint64_t tasks;
        uint32_t below;  // levels fewer in memory than at a budget of 0
        uint32_t outside = 0;  // else the levels outside memory
    };
    for (const Case c : {Case{1 << 10, 4096, 0, 1, 0}, Case{1 << 12, uint64_t(1) << 40, 12345, 2, 2},
                         Case{1 << 14, uint64_t(1) << 40, 100000, 3, 4}, Case{1 << 16, 1 << 20, 777, 2, 5},
                         Case{1 << 16, uint64_t(1) << 40, 3 << 16, 4, 7}, Case{1 << 14, 4096, 5000, 2, 1},
                         Case{1 << 16, uint64_t(1) << 40, 3 << 16, 4, 3}, Case{1 << 17, 4096, 1000, 3, 0, 4},
                         Case{1 << 17, uint64_t(1) << 40, 5000, 4, 0, 5}}) {
        const NttSwapTransform t = transform(c.words, c.seek, c.tasks, c.below, c.outside);
        // Every family's rows of 2^16 words and more have the levels for it;
        // at 2^17 words the blocks are deep enough for several tasks too.
        if ((c.below >= 4 || c.outside >= 4) && c.words >= 1 << 16) {
            EXPECT_GE(t.passes, 2u);
        }
        if (c.outside == 4) {
            EXPECT_GE(t.tasks, 2u);
        }
        SCOPED_TRACE(::testing::Message() << c.words << " words: L " << t.levels << ", S " << t.memory_levels
                                          << ", top " << t.pass_levels << ", passes " << t.passes);
        const auto a = test::random_words<uint32_t>(rng, c.words / 2);
        const auto b = test::random_words<uint32_t>(rng, c.words / 2 - 3);
        const auto square = product(a, a);
        EXPECT_EQ(run(t, a, {}, 0, c.words, c.extra, c.tasks), square);
        const auto ab = product(a, b);
        EXPECT_EQ(run(t, a, b, 0, ab.size(), c.extra, c.tasks), ab);
        // Windows: inside a part, on a boundary, near the top.
        for (uint64_t s : {uint64_t(1), uint64_t(37), c.words / 4, c.words / 2 + 5}) {
            const uint64_t e = std::min<uint64_t>(ab.size(), s + c.words / 3 + 11);
            EXPECT_EQ(run(t, a, b, s, e, c.extra, c.tasks), std::vector<uint32_t>(ab.begin() + s, ab.begin() + e))
                << "window [" << s << ", " << e << ")";
        }
    }
}

// A budget below what the fewest in-memory levels need with every task
// gives a transform with fewer tasks that fits it, down to one task at a
// budget of 0; its products are still exact. (The tasks are at most
// 2^(S - top levels): four in the 64-bit NTT's transform of 2^16 words.)
TEST_P(FarProductRuns, ATightBudgetTradesTasksForMemory) {
    std::mt19937_64 rng(7);
    const uint64_t words = 1 << 16;
    const NttSwapTransform all = transform(words, 4096, 8);
    ASSERT_EQ(all.tasks, std::min<uint64_t>(8, uint64_t(1) << (all.memory_levels - all.pass_levels)));
    ASSERT_GE(all.tasks, 4u);
    const NttSwapTransform least = NttSwapTransform::from_length(module(), 32 * words, 0, 4096, 8);
    EXPECT_EQ(least.tasks, 1u);
    EXPECT_EQ(least.memory_levels, all.memory_levels);
    EXPECT_LT(least.scratch_bytes, all.scratch_bytes);
    const NttSwapTransform tight =
        NttSwapTransform::from_length(module(), 32 * words, all.scratch_bytes - 1, 4096, 8);
    EXPECT_LT(tight.tasks, all.tasks);
    EXPECT_GE(tight.tasks, 1u);
    EXPECT_LE(tight.scratch_bytes, all.scratch_bytes - 1);
    const auto a = test::random_words<uint32_t>(rng, words / 2);
    const auto b = test::random_words<uint32_t>(rng, words / 2 - 3);
    const auto ab = product(a, b);
    EXPECT_EQ(run(tight, a, b, 0, ab.size(), 0, 8), ab);
    EXPECT_EQ(run(least, a, b, 0, ab.size(), 0, 8), ab);
}

// Operands of all-ones words: carries run across whole parts.
TEST_P(FarProductRuns, CarriesCrossWholePartsOfOnes) {
    const uint64_t words = 1 << 14;
    const NttSwapTransform t = transform(words, uint64_t(1) << 40, 2, 4);
    const std::vector<uint32_t> a(words / 2, 0xffffffffu);
    const auto square = product(a, a);
    EXPECT_EQ(run(t, a, {}, 0, words, 0, 2), square);
    EXPECT_EQ(run(t, a, {}, words / 2 - 7, words, 0, 2),
              std::vector<uint32_t>(square.begin() + words / 2 - 7, square.end()));
}

TEST_P(FarProductRuns, TheLargestOnceEqualsGmp) {
    std::mt19937_64 rng(101);
    const uint64_t words = 1 << 20;
    const NttSwapTransform t = transform(words, uint64_t(1) << 40, 2, 3);
    const auto a = test::random_words<uint32_t>(rng, words / 2);
    EXPECT_EQ(run(t, a, {}, 0, words, 4096 + 100, 2), product(a, a));
}

// The wrap-around halves: the product modulo 2^conv_bits - 1 and + 1.
TEST_P(FarProductRuns, CyclicAndNegacyclicHalves) {
    std::mt19937_64 rng(103);
    // The row's own length: the halves cover all of it.
    ParamRecord row;
    select_module_row(row, module(), 32 << 13);
    NttSwapTransform t(module(), row, 0, uint64_t(1) << 40, 2);
    t.configure(std::max(2u, t.memory_levels - std::min(3u, t.memory_levels)));
    const uint64_t F = t.conv_bits / 32;
    const auto a = test::random_words<uint32_t>(rng, F);
    const auto b = test::random_words<uint32_t>(rng, F - 5);
    FarWorkspace w(t.scratch_bytes);
    const SwapScanContext ctx = w.context(&tables(t.bits), 2);
    for (bool cyclic : {true, false}) {
        InMemoryFarArray fa(4 * a.size()), fb(4 * b.size());
        fa.store(a.data(), 0, 4 * a.size());
        fb.store(b.data(), 0, 4 * b.size());
        InMemoryFarArray s1(t.spectrum_bytes), s2(t.spectrum_bytes), out(4 * F);
        uint32_t top = 0;
        if (cyclic) {
            t.forward_cyclic(nullptr, ctx, s1, 0, a.size(), fa, 0);
            t.forward_cyclic(nullptr, ctx, s2, 0, b.size(), fb, 0);
            t.fmul(nullptr, ctx, s1, 0, s2, 0);
            EXPECT_EQ(t.inverse_cyclic(nullptr, ctx, s1, 0, out, 0), 0u);
        } else {
            t.forward_negacyclic(nullptr, ctx, s1, 0, a.size(), fa, 0);
            t.forward_negacyclic(nullptr, ctx, s2, 0, b.size(), fb, 0);
            t.fmul(nullptr, ctx, s1, 0, s2, 0);
            top = t.inverse_negacyclic(nullptr, ctx, s1, 0, out, 0);
        }
        std::vector<uint32_t> got(F);
        out.load(got.data(), 0, 4 * F);
        Mpz x, y, m, value;
        test::mpz_from_words(x, a.data(), a.size());
        test::mpz_from_words(y, b.data(), b.size());
        mpz_mul(x, x, y);
        mpz_setbit(m, 32 * F);
        if (cyclic) mpz_sub_ui(m, m, 1); else mpz_add_ui(m, m, 1);
        mpz_mod(x, x, m);
        test::mpz_from_words(value, got.data(), F);
        if (top != 0) {
            Mpz high;
            mpz_setbit(high, 32 * F);
            mpz_add(value, value, high);
        }
        mpz_mod(value, value, m);
        EXPECT_EQ(mpz_cmp(value, x), 0) << (cyclic ? "cyclic" : "negacyclic");
    }
}

// n 64-bit words act as 2n 32-bit words.
TEST_P(FarProductRuns, SixtyFourBitFormsDoubleTheCounts) {
    std::mt19937_64 rng(107);
    const NttSwapTransform t = transform(1 << 12, 4096, 1);
    const auto a = test::random_words<uint32_t>(rng, 1 << 11);
    const auto square = product(a, a);
    FarWorkspace w(t.scratch_bytes);
    const SwapScanContext ctx = w.context(&tables(t.bits), 1);
    InMemoryFarArray fa(4 * a.size()), spectrum(t.spectrum_bytes), out(4 * square.size());
    fa.store(a.data(), 0, 4 * a.size());
    t.forward64(nullptr, ctx, spectrum, 0, a.size() / 2, fa, 0);
    t.fsqr(nullptr, ctx, spectrum, 0, spectrum, 0);
    t.inverse64(nullptr, ctx, spectrum, 0, 3, out, 0, square.size() / 2 - 1);
    std::vector<uint32_t> got(square.size() - 8);
    out.load(got.data(), 0, 4 * got.size());
    EXPECT_EQ(got, std::vector<uint32_t>(square.begin() + 6, square.end() - 2));
}

// The squared spectrum of 2^11 random words on a transform of 2^12 words
// and one task, with room for the square.
struct SquaredSpectrum {
    NttSwapTransform t;
    std::vector<uint32_t> a;
    FarWorkspace w;
    SwapScanContext ctx;
    InMemoryFarArray fa, spectrum, out;
    // `tables` gives the table set for a transform of that many bits.
    SquaredSpectrum(const NttSwapTransform& transform, const std::function<TransformTableSet*(uint64_t)>& tables,
                    std::mt19937_64& rng)
        : t(transform),
          a(test::random_words<uint32_t>(rng, 1 << 11)),
          w(t.scratch_bytes),
          ctx(w.context(tables(t.bits), 1)),
          fa(4 * a.size()),
          spectrum(t.spectrum_bytes),
          out(4 << 12) {
        fa.store(a.data(), 0, 4 * a.size());
        t.forward(nullptr, ctx, spectrum, 0, a.size(), fa, 0);
        t.fsqr(nullptr, ctx, spectrum, 0, spectrum, 0);
    }
};

// A damaged spectrum word makes the inverse's coefficients too large; a
// damaged product word is what the caller's residue checks see (the product
// is no longer a * b).
TEST_P(FarProductRuns, ADamagedSpectrumIsCaughtByTheCoefficientCheck) {
    std::mt19937_64 rng(109);
    SquaredSpectrum sq(transform(1 << 12, 4096, 1), [this](uint64_t bits) { return &tables(bits); }, rng);
    const NttSwapTransform& t = sq.t;
    const SwapScanContext& ctx = sq.ctx;
    InMemoryFarArray &spectrum = sq.spectrum, &out = sq.out;
    // Scramble a few packed words of one point.
    std::vector<uint64_t> junk(8);
    for (uint64_t& x : junk) x = rng();
    spectrum.store(junk.data(), t.sizes.point_bytes * 5, 64);
    try {
        t.inverse(nullptr, ctx, spectrum, 0, 0, out, 0, 1 << 12);
        FAIL() << "no exception";
    } catch (const ConvolutionFailedException& e) {
        EXPECT_EQ(e.message, "Coefficient is too large.");
    }
}

// On a far memory without checksums, one flipped bit anywhere in a squared
// spectrum, whichever point, prime or bit it hits, leaves some coefficient
// out of range: the inverse raises and never returns a wrong square.
TEST_P(FarProductRuns, AFlippedBitAnywhereInASpectrumIsCaught) {
    std::mt19937_64 rng(111);
    SquaredSpectrum sq(transform(1 << 12, 4096, 1), [this](uint64_t bits) { return &tables(bits); }, rng);
    const NttSwapTransform& t = sq.t;
    const std::vector<uint32_t>& a = sq.a;
    const SwapScanContext& ctx = sq.ctx;
    InMemoryFarArray &spectrum = sq.spectrum, &out = sq.out;
    std::vector<unsigned char> bytes(t.spectrum_bytes);
    spectrum.load(bytes.data(), 0, bytes.size());
    // The undamaged spectrum gives the square.
    {
        InMemoryFarArray copy(t.spectrum_bytes);
        copy.store(bytes.data(), 0, bytes.size());
        t.inverse(nullptr, ctx, copy, 0, 0, out, 0, 1 << 12);
        std::vector<uint32_t> got(1 << 12);
        out.load(got.data(), 0, 4 * got.size());
        ASSERT_EQ(got, product(a, a));
    }
    for (int i = 0; i < 100; ++i) {
        const uint64_t at = i == 0 ? 0 : i == 1 ? bytes.size() - 1 : rng() % bytes.size();
        const uint8_t bit = uint8_t(1u << (rng() % 8));
        bytes[at] ^= bit;
        InMemoryFarArray damaged(t.spectrum_bytes);
        damaged.store(bytes.data(), 0, bytes.size());
        bytes[at] ^= bit;
        try {
            t.inverse(nullptr, ctx, damaged, 0, 0, out, 0, 1 << 12);
            ADD_FAILURE() << "byte " << at << " of " << bytes.size() << ", bit " << int(bit) << ": no exception";
        } catch (const ConvolutionFailedException& e) {
            EXPECT_EQ(e.message, "Coefficient is too large.");
        }
    }
}

// Every row of the family, up to its largest product, is sized by its far
// drivers over the static records, as the memory walks of swap mode size
// them: a point is a block of the spectrum, a word-side point a block's
// words, and the scratch holds the areas and the least transfer buffer.
TEST_P(FarProductRuns, EveryRowIsSizedByTheFarDrivers) {
    uint64_t rows = 0;
    ntt_walk_rows(module(), module().max_bits, [&](const ParamRecord& r) {
        try {
            const NttSwapTransform t(module(), r, 0, 4096, 8);
            SCOPED_TRACE(testing::Message() << "p " << r.p << ", m " << r.m << ", k " << r.k);
            EXPECT_EQ(t.sizes.point_bytes, t.plan.block_bytes);
            EXPECT_EQ(t.sizes.word_bytes, t.plan.block_bits / 8);
            EXPECT_EQ(t.spectrum_bytes, t.sizes.point_bytes << t.levels);
            EXPECT_GE(t.scratch_bytes, t.fixed_bytes(true) + t.memory_bytes + 4095);
            ++rows;
        } catch (const TransformTooSmallException&) {
        }
    });
    EXPECT_GT(rows, 20u);
}

INSTANTIATE_TEST_SUITE_P(Families, FarProductRuns, testing::ValuesIn(test::ntt_far_families), test::far_family_name);

}  // namespace
}  // namespace kvp
