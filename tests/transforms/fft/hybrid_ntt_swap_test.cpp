// The far Hybrid NTT: how the far transform fits its in-memory levels to a
// budget and seek size, its memory estimate, the far output and input fill,
// the engine driven block by block over far memory against the in-memory
// transform and GMP, and the far algorithm objects.
#include "transforms/fft/hybrid_ntt_swap.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "multiply/table_sizers.h"
#include "numbers/compute_context.h"
#include "numbers/numbers_fixture.h"
#include "platform/aligned_malloc.h"
#include "support/child_process.h"
#include "transforms/fft/fft_constants.h"
#include "transforms/fft/hybrid_ntt.h"
#include "transforms/fft/hybrid_ntt_far_driver.h"
#include "transforms/fft/hybrid_ntt_ring.h"
#include "transforms/fft/hybrid_ntt_test_support.h"

namespace kvp {
namespace {

using test::HntFarDriver;
using test::InMemoryFarAllocator;
using test::InMemoryFarArray;
using test::Mpz;

constexpr uint64_t unbounded = ~uint64_t(0);

uint64_t task_scratch(uint64_t e) { return HybridNttContext::init(e, nullptr).task_scratch_bytes; }

// A transform on `row` at its capacity, unconfigured.
HybridNttSwapTransform on_row(const HybridNttRow& row, uint64_t seek) {
    return HybridNttSwapTransform(row, hybrid_ntt_row_capacity(row), seek);
}

// The scratch of `row` with m levels in memory.
uint64_t scratch_at(const HybridNttRow& row, uint32_t m, uint64_t seek, uint64_t tasks) {
    HybridNttSwapTransform t = on_row(row, seek);
    t.configure(m, tasks);
    t.update_sizes();
    return t.scratch_bytes;
}

// ---------------------------------------------------------------------------
// Fitting the in-memory levels.

enum class Budget { zero, unbounded, fits, one_short };

struct FitCase {
    const char* what;
    HybridNttRow row;
    Budget budget;
    uint32_t m;  // for fits / one_short: the levels whose scratch sets the budget
    uint64_t seek;
    uint32_t memory_levels, seek_levels, passes, pass_levels;
};

TEST(HybridNttSwapFit, InMemoryLevelsPassesAndSeek) {
    const FitCase cases[] = {
        {"budget 0, k 8", {8, 2}, Budget::zero, 0, 4096, 4, 4, 1, 4},
        {"budget 0, k 9: five outer levels in two passes", {9, 1}, Budget::zero, 0, 4096, 4, 4, 2, 2},
        {"budget 0, k 12", {12, 2}, Budget::zero, 0, 4096, 4, 4, 2, 4},
        {"budget 0, k 13", {13, 1}, Budget::zero, 0, 4096, 4, 4, 3, 3},
        {"budget 0, k 19, seek beyond any transfer", {19, 2}, Budget::zero, 0, unbounded, 4, 4, 4, 3},
        {"k 8 unbounded: clamped at k - 2, two outer levels", {8, 2}, Budget::unbounded, 0, 4096, 6, 4, 1, 2},
        {"k 8 unbounded, seek 1: every transfer long enough", {8, 2}, Budget::unbounded, 0, 1, 6, 6, 1, 2},
        {"k 4 at any budget: k - 2", {4, 32}, Budget::unbounded, 0, 4096, 2, 2, 1, 2},
        {"k 4, budget 0", {4, 32}, Budget::zero, 0, 4096, 2, 2, 1, 2},
        {"k 5, budget 0", {5, 32}, Budget::zero, 0, 4096, 3, 3, 1, 2},
        {"k 13, 7 levels fit, seek beyond any transfer", {13, 1}, Budget::fits, 7, unbounded, 7, 4, 2, 3},
        {"k 13, 7 levels fit, 520-byte transfers reach seek 500", {13, 1}, Budget::fits, 7, 500, 7, 5, 2, 3},
        {"k 13, 7 levels fit, seek 100: one pass", {13, 1}, Budget::fits, 7, 100, 7, 7, 1, 6},
        {"k 13, one byte short of 7 levels", {13, 1}, Budget::one_short, 7, 100, 6, 6, 2, 3},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t budget = 0;
        switch (c.budget) {
            case Budget::zero: budget = 0; break;
            case Budget::unbounded: budget = unbounded; break;
            case Budget::fits: budget = scratch_at(c.row, c.m, c.seek, 1); break;
            case Budget::one_short: budget = scratch_at(c.row, c.m, c.seek, 1) - 1; break;
        }
        HybridNttSwapTransform t = on_row(c.row, c.seek);
        t.fit_memory(budget, 1);
        EXPECT_EQ(t.memory_levels, c.memory_levels);
        EXPECT_EQ(t.seek_levels, c.seek_levels);
        EXPECT_EQ(t.passes, c.passes);
        EXPECT_EQ(t.pass_count(), c.passes);
        EXPECT_EQ(t.pass_levels, c.pass_levels);
        if (c.budget == Budget::fits) EXPECT_LE(t.scratch_bytes, budget);
    }
}

TEST(HybridNttSwapFit, TaskBitsBoundedByLevels) {
    struct Case {
        const char* what;
        HybridNttRow row;
        uint64_t budget, tasks;
        uint32_t task_bits;
        uint64_t granted;
    } cases[] = {
        {"one task", {8, 2}, unbounded, 1, 0, 1},
        {"no tasks asked", {8, 2}, unbounded, 0, 0, 1},
        {"three tasks: two bits, three tasks", {8, 2}, unbounded, 3, 2, 3},
        {"64 tasks: half the 6 memory levels", {8, 2}, unbounded, 64, 3, 8},
        {"8 tasks: memory levels less pass levels", {13, 1}, 0, 8, 1, 2},
        {"8 tasks, pass levels = memory levels", {8, 2}, 0, 8, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HybridNttSwapTransform t = on_row(c.row, 4096);
        t.fit_memory(c.budget, c.tasks);
        EXPECT_EQ(t.task_bits, c.task_bits);
        EXPECT_EQ(t.engine.depth, c.task_bits);
        EXPECT_EQ(t.tasks, c.granted);
        EXPECT_EQ(t.work_bytes, task_scratch(t.params.element_words) << c.task_bits);
    }
}

TEST(HybridNttSwapFit, ByteFigures) {
    const uint64_t ts = task_scratch(4);  // every row here has 4-word elements (20 bytes)
    struct Case {
        const char* what;
        HybridNttRow row;
        uint64_t budget, tasks;
        uint64_t work, pass, memory, spectrum;
    } cases[] = {
        // 4 pass levels: 320 bytes; 4 blocks of 2^4: 1280; 256 elements: 5120.
        {"k 8, budget 0", {8, 2}, 0, 1, ts, 320, 1280, 5120},
        // 8 tasks: 3 task bits; 2 pass levels: 80 -> 128; 4 blocks of 2^6.
        {"k 8 unbounded, 8 tasks", {8, 2}, unbounded, 8, 8 * ts, 128, 5120, 5120},
        {"k 9, budget 0", {9, 1}, 0, 1, ts, 128, 1280, 10240},
        {"k 4", {4, 32}, 0, 1, ts, 128, 320, 320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HybridNttSwapTransform t = on_row(c.row, 4096);
        t.fit_memory(c.budget, c.tasks);
        EXPECT_EQ(t.element_bytes, 20u);
        EXPECT_EQ(t.work_bytes, c.work);
        EXPECT_EQ(t.pass_bytes, c.pass);
        EXPECT_EQ(t.memory_bytes, c.memory);
        EXPECT_EQ(t.spectrum_bytes, c.spectrum);
        EXPECT_EQ(t.scratch_bytes, (c.work + c.pass + c.memory + 63) / 64 * 64);
    }
}

TEST(HybridNttSwapFit, FromLength) {
    // 8192 bits: the primary table's (4, 320) (9,728 bits) before the
    // secondary's (8, 2) (8,192 bits).
    const HybridNttSwapTransform t(8192, 4096, unbounded, 1);
    EXPECT_EQ(t.bits, 8192u);
    EXPECT_EQ(t.params.levels, 4u);
    EXPECT_EQ(t.params.root_step, 320u);
    EXPECT_EQ(t.memory_levels, 2u);
    EXPECT_EQ(t.seek_bytes, 4096u);
    EXPECT_EQ(t.engine.piece_words, t.params.piece_words);
    EXPECT_EQ(t.conv_bits, 0u);

    const uint64_t beyond = hybrid_ntt_row_capacity(hybrid_ntt_secondary_rows.back()) + 1;
    try {
        HybridNttSwapTransform too_long(beyond, 4096, 0, 1);
        ADD_FAILURE() << "no exception";
    } catch (const LimitExceededException& e) {
        EXPECT_EQ(e.attempted, beyond);
        EXPECT_EQ(e.limit, 0u);
    }
}

// ---------------------------------------------------------------------------
// The memory estimate.

TEST(HybridNttSwapMemory, LargestOfBothTablesAtFourLevels) {
    const uint64_t ts = task_scratch(4);
    // The secondary (8, 2) at 4 levels: 256 elements of 20 bytes far, and
    // 4 pass levels + 4 blocks of 16 in memory.
    const uint64_t s1_memory = (ts + 320 + 1280 + 63) / 64 * 64;
    struct Case {
        const char* what;
        uint64_t n_bits;
        uint64_t far, memory;
    } cases[] = {
        {"512 bits: (4, 32) and (8, 2), the secondary row larger", 512, 5120, s1_memory},
        // The secondary (9, 1) has the larger spectrum; the primary walk ends
        // at (4, 320), whose 40-word elements' product scratch, 2 pass
        // levels (4·164 bytes) and 4 blocks of 4 take the most memory.
        {"8193 bits: both walks go on", 8193, 10240, (task_scratch(40) + 704 + 2624 + 63) / 64 * 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Four memory levels leave these rows no task bits.
        for (uint64_t tasks : {uint64_t(1), uint64_t(8)}) {
            uint64_t far = 1, memory = 1;
            hybrid_ntt_swap_memory(far, memory, c.n_bits, 4096, tasks);
            EXPECT_EQ(far, c.far);
            EXPECT_EQ(memory, c.memory);
        }
    }

    const uint64_t last = hybrid_ntt_row_capacity(hybrid_ntt_secondary_rows.back());
    uint64_t far = 0, memory = 0;
    hybrid_ntt_swap_memory(far, memory, last, 4096, 1);
    EXPECT_GT(far, 0u);
    try {
        hybrid_ntt_swap_memory(far, memory, last + 1, 4096, 1);
        ADD_FAILURE() << "no exception";
    } catch (const LimitExceededException& e) {
        EXPECT_EQ(e.attempted, last + 1);
        EXPECT_EQ(e.limit, 0u);
    }
}

// ---------------------------------------------------------------------------
// The far transform's own operations.

TEST(HybridNttSwapTransform, OperationsAreNotAvailableYet) {
    const HybridNttSwapTransform t(8192, 4096, unbounded, 1);
    InMemoryFarArray a(1 << 16), b(1 << 16);
    const SwapScanContext ws;
    const std::function<void()> calls[] = {
        [&] { t.forward(nullptr, ws, a, 0, 4, b, 0); },
        [&] { t.forward64(nullptr, ws, a, 0, 4, b, 0); },
        [&] { t.fsqr(nullptr, ws, a, 0, a, 0); },
        [&] { t.fmul(nullptr, ws, a, 0, b, 0); },
        [&] { t.inverse(nullptr, ws, a, 0, 0, b, 0, 8); },
        [&] { t.inverse64(nullptr, ws, a, 0, 0, b, 0, 8); },
    };
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, "HNT");
            EXPECT_EQ(e.message, "Hybrid NTT is not available yet.");
        }
    }
}

TEST(HybridNttSwapTransform, WrapAroundHalvesStopTheProgram) {
    const HybridNttSwapTransform t(8192, 4096, unbounded, 1);
    InMemoryFarArray a(1 << 16), b(1 << 16);
    const SwapScanContext ws;
    const std::function<void()> calls[] = {
        [&] { t.forward_cyclic(nullptr, ws, a, 0, 4, b, 0); },
        [&] { t.inverse_cyclic(nullptr, ws, a, 0, b, 0); },
        [&] { t.forward_negacyclic(nullptr, ws, a, 0, 4, b, 0); },
        [&] { t.inverse_negacyclic(nullptr, ws, a, 0, b, 0); },
    };
    for (const auto& call : calls) {
        const test::ChildResult r = test::run_in_child(call);
        EXPECT_NE(r.exit_code, 0);
        EXPECT_NE(r.output.find("Invalid Function Parameters:"), std::string::npos) << r.output;
    }
}

TEST(HybridNttSwapTransform, SameParametersByRow) {
    const HybridNttSwapTransform a(8192, 4096, unbounded, 1);
    const HybridNttSwapTransform a_small(9000, 1 << 20, 0, 4);  // same row, other fit
    const HybridNttSwapTransform b(20000, 4096, unbounded, 1);
    EXPECT_TRUE(a.same_parameters(a_small));
    EXPECT_FALSE(a.same_parameters(b));
    EXPECT_FALSE(b.same_parameters(a));
}

// ---------------------------------------------------------------------------
// The far output and the input fill.

// The secondary row (8, 4): e 8, M 3, tails of 5 words.
constexpr HybridNttRow kRowE8{8, 4};

struct PutCase {
    const char* what;
    uint64_t start, end;
    bool writes;          // out and tail receive the coefficient
    bool clears_tail;     // the tail is zeroed, out untouched
};

TEST(HybridNttSwapOutput, PutWritesWholePiecesAndChainsTheTail) {
    const HybridNttParams p = HybridNttParams::of_row(kRowE8);
    const uint64_t e = p.element_words, M = p.piece_words, T = e - M, j = 5, P = j * M;
    std::mt19937_64 rng(74);
    const PutCase cases[] = {
        {"window from 0", 0, 1000, true, false},
        {"window starting inside the coefficient: still M words", P + 2, 1000, true, false},
        {"window ending inside its piece", 0, P + 1, true, false},
        {"coefficient at the window's end", 0, P, false, false},
        {"coefficient wholly below the window", P + e + 1, 1000, false, true},
        {"coefficient far below the window: tail left to the driver", P + e + M + 1, 1000, false, false},
    };
    for (const PutCase& c : cases) {
        SCOPED_TRACE(c.what);
        // x below 2^(32(e - 1)), stored as x·2^k, as the inverse leaves it.
        std::vector<uint32_t> x = test::random_words<uint32_t>(rng, e + 1);
        x[e - 1] = x[e] = 0;
        std::vector<uint32_t> element(e + 1), tmp(e + 1), out(M, 0xdeadbeef);
        ring_mul_root(x.data(), 2 * p.levels, element.data(), e);
        std::vector<uint32_t> tail = test::random_words<uint32_t>(rng, p.element_stride);
        const std::vector<uint32_t> tail_before = tail;

        HybridNttSwapOutput output{c.start, c.end, M, p.levels, e, p.element_stride, nullptr};
        EXPECT_EQ(output.put(out.data(), element.data(), tail.data(), j, tmp.data()), 0u);
        if (c.writes) {
            // out then tail hold x + the old tail's T words.
            Mpz want, old_tail, got;
            test::mpz_from_words(want, x.data(), e);
            test::mpz_from_words(old_tail, tail_before.data(), T);
            mpz_add(want, want, old_tail);
            std::vector<uint32_t> joined(out);
            joined.insert(joined.end(), tail.begin(), tail.begin() + T);
            test::mpz_from_words(got, joined.data(), e);
            EXPECT_EQ(mpz_cmp(got, want), 0);
        } else {
            EXPECT_EQ(out, std::vector<uint32_t>(M, 0xdeadbeef));
            for (uint64_t i = 0; i < T; i++) EXPECT_EQ(tail[i], c.clears_tail ? 0 : tail_before[i]) << i;
        }
    }
}

TEST(HybridNttSwapOutput, PutFlagsACoefficientNoProductHas) {
    const HybridNttParams p = HybridNttParams::of_row(kRowE8);
    const uint64_t e = p.element_words, M = p.piece_words;
    struct Case {
        const char* what;
        uint32_t word;  // the word of x set
        uint32_t flag;
    } cases[] = {
        {"word e - 2 set: a product's", uint32_t(e - 2), 0},
        {"word e - 1 set", uint32_t(e - 1), 1},
        {"2^N: the top word", uint32_t(e), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> x(e + 1, 0), element(e + 1), tmp(e + 1), out(M), tail(p.element_stride, 0);
        x[c.word] = 1;
        ring_mul_root(x.data(), 2 * p.levels, element.data(), e);
        const HybridNttSwapOutput output{0, 1000, M, p.levels, e, p.element_stride, nullptr};
        EXPECT_EQ(output.put(out.data(), element.data(), tail.data(), 2, tmp.data()), c.flag);
    }
}

TEST(HybridNttSwapFill, ElementsTakeTheirPiecesCutAtTheWordCount) {
    const uint64_t M = 3, e = 8, count = 6;
    std::vector<uint32_t> words(count * M);
    for (uint64_t i = 0; i < words.size(); i++) words[i] = uint32_t(0x1000 + i);
    for (uint64_t word_count : {count * M, uint64_t(10), uint64_t(9), uint64_t(1), uint64_t(0)}) {
        SCOPED_TRACE(word_count);
        std::vector<uint32_t> data(count * (e + 1), 0xdeadbeef);
        hnt_fill_elements(data.data(), count, words.data(), word_count, M, e);
        for (uint64_t t = 0; t < count; t++) {
            for (uint64_t i = 0; i <= e; i++) {
                const uint64_t w = t * M + i;
                const uint32_t want = i < M && w < word_count ? words[w] : 0;
                EXPECT_EQ(data[t * (e + 1) + i], want) << "element " << t << " word " << i;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The engine over far memory, block by block.

struct DriverCase {
    const char* what;
    HybridNttRow row;
    uint32_t a;         // column levels
    uint64_t n, r;      // columns per block, rows per row batch
    uint32_t depth;
    bool threaded;
    uint64_t na, nb;    // 32-bit operand words; nb 0: a square
    int pattern;
    uint64_t cut;       // product words dropped from the window's end
};

// The tables of every row the driver cases take (the largest: (9, 9),
// 278,528 bits).
TransformTableSet* element_tables() {
    static test::HntElementTables tables(hybrid_ntt_swap_algorithm<uint32_t>(), 278528);
    return &tables.set;
}

std::vector<uint32_t> gmp_product(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    Mpz x, y;
    test::mpz_from_words(x, a.data(), a.size());
    test::mpz_from_words(y, b.data(), b.size());
    mpz_mul(x, x, y);
    return test::words_from_mpz<uint32_t>(x, a.size() + b.size());
}

// The far product of a and b (b empty: a squared), window [0, end).
std::vector<uint32_t> far_product(const DriverCase& c, const HybridNttParams& p, const std::vector<uint32_t>& a,
                                  const std::vector<uint32_t>& b, uint64_t end, uint32_t& flag,
                                  uint64_t corrupt = ~uint64_t(0)) {
    HntFarDriver driver(p, c.a, c.n, c.r, c.depth, c.threaded ? &test::threaded_parallelizer() : nullptr,
                        element_tables());
    InMemoryFarArray source_a(4 * a.size()), spectrum_a(driver.spectrum_bytes());
    source_a.store(a.data(), 0, 4 * a.size());
    driver.forward(spectrum_a, source_a, a.size());
    if (b.empty()) {
        driver.square_rows(spectrum_a);
    } else {
        InMemoryFarArray source_b(4 * b.size()), spectrum_b(driver.spectrum_bytes());
        source_b.store(b.data(), 0, 4 * b.size());
        driver.forward(spectrum_b, source_b, b.size());
        driver.multiply_rows(spectrum_a, spectrum_b);
    }
    if (corrupt != ~uint64_t(0)) {
        std::mt19937_64 rng(corrupt);
        auto* element = reinterpret_cast<uint32_t*>(spectrum_a.data() + corrupt * driver.element_bytes());
        for (uint64_t i = 0; i < p.element_words; i++) element[i] = uint32_t(rng());
    }
    std::vector<uint32_t> out(end);
    flag = driver.inverse(spectrum_a, out.data(), end);
    return out;
}

// The in-memory transform's window [0, end) of the same product.
std::vector<uint32_t> in_memory_product(const HybridNttRow& row, const std::vector<uint32_t>& a,
                                        const std::vector<uint32_t>& b, uint64_t end) {
    HybridNTT m(row, hybrid_ntt_row_capacity(row), 1);
    test::AlignedWords work(m.work_bytes / 4), S(m.spectrum_bytes / 4), K(m.spectrum_bytes / 4);
    const TransformContext ctx{1, nullptr, nullptr, element_tables()};
    std::vector<uint32_t> out(end);
    m.forward(ctx, work.data(), S.data(), a.data(), a.size());
    if (b.empty()) {
        m.inverse_fsqr(ctx, work.data(), S.data(), S.data(), out.data(), 0, end);
    } else {
        m.forward(ctx, work.data(), K.data(), b.data(), b.size());
        m.inverse_fmul(ctx, work.data(), S.data(), K.data(), out.data(), 0, end);
    }
    return out;
}

TEST(HybridNttSwapDriver, BlocksOfColumnsGiveTheInMemoryWords) {
    const DriverCase cases[] = {
        {"(8, 2) square, one block", {8, 2}, 4, 16, 16, 0, false, 128, 0, 0, 0},
        {"(8, 2) square, blocks of 4 columns, rows 2 at a time", {8, 2}, 4, 4, 2, 0, false, 128, 0, 0, 0},
        {"(8, 2) all-ones square at capacity, blocks of 1", {8, 2}, 4, 1, 4, 0, false, 128, 0, 1, 0},
        {"(8, 4) product, blocks of 4, window cut", {8, 4}, 4, 4, 4, 0, false, 400, 368, 0, 7},
        {"(8, 4) product 10 : 1, 3 column levels", {8, 4}, 3, 8, 8, 0, false, 698, 70, 3, 0},
        {"(9, 2) square, 5 column levels, two tasks", {9, 2}, 5, 4, 8, 1, true, 768, 0, 2, 0},
        {"(9, 2) product, blocks of 2, four task slices in order", {9, 2}, 5, 2, 32, 2, false, 700, 836, 0, 1},
        {"(9, 9) FFT elements, square, blocks of 4", {9, 9}, 5, 4, 8, 0, false, 4352, 0, 0, 0},
        {"(9, 9) FFT elements, product, 4 column levels, two tasks", {9, 9}, 4, 8, 4, 1, true, 5000, 3704, 3, 11},
    };
    std::mt19937_64 rng(1974);
    for (const DriverCase& c : cases) {
        SCOPED_TRACE(c.what);
        const HybridNttParams p = HybridNttParams::of_row(c.row);
        const std::vector<uint32_t> a = test::random_words<uint32_t>(rng, c.na, c.pattern);
        const std::vector<uint32_t> b = test::random_words<uint32_t>(rng, c.nb, c.pattern);
        const uint64_t end = c.na + (c.nb == 0 ? c.na : c.nb) - c.cut;
        ASSERT_LE(32 * (end + c.cut), p.capacity_bits);

        uint32_t flag = 1;
        const std::vector<uint32_t> far = far_product(c, p, a, b, end, flag);
        EXPECT_EQ(flag, 0u);
        std::vector<uint32_t> want = gmp_product(a, b.empty() ? a : b);
        want.resize(end);
        EXPECT_EQ(far, want) << "against GMP";
        EXPECT_EQ(far, in_memory_product(c.row, a, b, end)) << "against the in-memory transform";
    }
}

// Which coefficient each element of a block is: on (8, 2) (M = 1, e = 4) a
// block of 2^4 rows by 4 columns from column 4 holds coefficients
// 4 + 16i + j. With the window [40, 100) the rows below 36 and from 100 on
// write nothing.
TEST(HybridNttSwapDriver, BlockElementsAreTheirRowsAndColumnsCoefficients) {
    const HybridNttParams p = HybridNttParams::of_row({8, 2});
    const uint32_t a = 4;
    const uint64_t n = 4, d = 4, rows = 16;
    HybridNttSwapEngine engine;
    engine.context = HybridNttContext::init(p.element_words, nullptr);
    engine.piece_words = p.piece_words;
    test::AlignedWords data(p.element_stride * n * rows), scratch(engine.context.task_scratch_bytes / 4);
    std::vector<std::vector<uint32_t>> tails(rows, std::vector<uint32_t>(p.element_stride, 0));
    std::vector<uint32_t*> tail_ptrs;
    for (auto& t : tails) tail_ptrs.push_back(t.data());
    const HybridNttSwapOutput output{40, 100, p.piece_words, p.levels, p.element_words, p.element_stride,
                                     tail_ptrs.data()};
    std::vector<uint32_t> out(n * rows, 0xaaaaaaaa);
    EXPECT_EQ(engine.inverse_columns_output(a, n, out.data(), data.data(), p.levels, d, scratch.data(), nullptr,
                                            output),
              0u);
    for (uint64_t i = 0; i < rows; i++) {
        const uint64_t j0 = d + 16 * i;
        const bool written = j0 + p.element_words >= 40 && j0 < 100;
        for (uint64_t j = 0; j < n; j++)
            EXPECT_EQ(out[i * n + j], written ? 0u : 0xaaaaaaaa) << "row " << i << " column " << j;
    }
}

TEST(HybridNttSwapDriver, CorruptedFarSpectrumSetsTheFlag) {
    const DriverCase c{"(8, 4) square, blocks of 4", {8, 4}, 4, 4, 4, 0, false, 384, 0, 0, 0};
    const HybridNttParams p = HybridNttParams::of_row(c.row);
    std::mt19937_64 rng(7);
    const std::vector<uint32_t> a = test::random_words<uint32_t>(rng, c.na);
    for (uint64_t element : {uint64_t(0), uint64_t(37), uint64_t(255)}) {
        SCOPED_TRACE(element);
        uint32_t flag = 0;
        far_product(c, p, a, {}, 2 * c.na, flag, element);
        EXPECT_EQ(flag, 1u);
    }
}

// ---------------------------------------------------------------------------
// The far algorithm objects.

TEST(HybridNttSwapAlgorithm, TextsAndTables) {
    const auto& a32 = hybrid_ntt_swap_algorithm<uint32_t>();
    const auto& a64 = hybrid_ntt_swap_algorithm<uint64_t>();
    for (const MulAlgorithmBase* a : {static_cast<const MulAlgorithmBase*>(&a32), static_cast<const MulAlgorithmBase*>(&a64)}) {
        EXPECT_EQ(a->max_bits, uint64_t(32767) << 28);
        EXPECT_STREQ(a->tag, "HNT");
        EXPECT_STREQ(a->name, "Hybrid NTT");
        EXPECT_STREQ(a->version, "HNTs");
        EXPECT_STREQ(a->description, "original");
    }
    // 512 bits meet only 4-word elements: the FFT's fixed 128-point block.
    MulSizer sizer, block;
    a64.prepare_tables(sizer, 512);
    block.fft.add_size(1, 7);
    EXPECT_EQ(std::vector<uint32_t>(sizer.fft.levels, sizer.fft.levels + 8),
              std::vector<uint32_t>(block.fft.levels, block.fft.levels + 8));
    EXPECT_EQ(sizer.fft.limit, block.fft.limit);
}

TEST(HybridNttSwapAlgorithm, BuildAndMemoryFollowTheLength) {
    const auto& a32 = hybrid_ntt_swap_algorithm<uint32_t>();
    const auto& a64 = hybrid_ntt_swap_algorithm<uint64_t>();
    FarProductContext request;
    request.memory_bytes = 1 << 20;
    request.seek_bytes = 1 << 16;
    request.tasks = 4;
    MultiplierBuffer b32, b64;
    SwapTransformGuard t32(a32.build(&b32, request, 4096));
    SwapTransformGuard t64(a64.build(&b64, request, 2048));
    const auto* h = dynamic_cast<const HybridNttSwapTransform*>(t32.get());
    ASSERT_NE(h, nullptr);
    const HybridNttSwapTransform direct(4096 * 32, 1 << 16, 1 << 20, 4);
    EXPECT_EQ(h->bits, 4096u * 32);
    EXPECT_EQ(t64->bits, 4096u * 32);
    EXPECT_TRUE(h->same_parameters(*t64));
    EXPECT_EQ(h->memory_levels, direct.memory_levels);
    EXPECT_EQ(h->passes, direct.passes);
    EXPECT_EQ(h->task_bits, direct.task_bits);
    EXPECT_EQ(h->scratch_bytes, direct.scratch_bytes);

    for (uint64_t n : {uint64_t(8), uint64_t(1000), uint64_t(300000)}) {
        SCOPED_TRACE(n);
        uint64_t far32 = 0, memory32 = 0, far64 = 0, memory64 = 0, far = 0, memory = 0;
        EXPECT_EQ(a32.memory_sizes(far32, memory32, 2 * n, nullptr, 2), memory32);
        EXPECT_EQ(a64.memory_sizes(far64, memory64, n, nullptr, 2), memory64);
        hybrid_ntt_swap_memory(far, memory, 64 * n, 4096, 2);
        EXPECT_EQ(far32, far);
        EXPECT_EQ(far64, far);
        EXPECT_EQ(memory32, memory);
        EXPECT_EQ(memory64, memory);
    }
    uint64_t far = 0, memory = 0;
    EXPECT_THROW(a64.memory_sizes(far, memory, uint64_t(1) << 40, nullptr, 1), LimitExceededException);

    ComputeContext ctx;
    ctx.tasks = 3;
    MultiplierBuffer m;
    MultiplierGuard in_memory(a64.build_in_memory(&m, 1000, ctx));
    const auto* hnt = dynamic_cast<const HybridNTT*>(in_memory.get());
    ASSERT_NE(hnt, nullptr);
    EXPECT_EQ(hnt->bits, 64000u);
    EXPECT_EQ(hnt->tasks, 3u);
}

template <typename W>
void far_square_case(uint64_t memory_bytes, uint64_t n, uint64_t s, uint64_t e) {
    std::mt19937_64 rng(n + s);
    const std::vector<W> operand = test::random_words<W>(rng, n);
    InMemoryFarAllocator alloc;
    std::unique_ptr<PersistentMemory> in = alloc.create(n * sizeof(W));
    in->store(operand.data(), 0, n * sizeof(W));
    test::AlignedWords work(memory_bytes / 4 + 16);
    FarProductContext ctx;
    ctx.memory_bytes = memory_bytes;
    ctx.work = work.data();
    std::unique_ptr<PersistentMemory> result;
    hybrid_ntt_swap_algorithm<W>().sqr_truncated(result, nullptr, ctx, alloc, e - s, s, e, *in, 0, n);
    ASSERT_NE(result, nullptr);
    std::vector<W> got(e - s);
    result->load(got.data(), 0, (e - s) * sizeof(W));
    Mpz x;
    test::mpz_from_words(x, operand.data(), n);
    mpz_mul(x, x, x);
    const std::vector<W> all = test::words_from_mpz<W>(x, 2 * n);
    EXPECT_EQ(got, std::vector<W>(all.begin() + s, all.begin() + e));
}

// Lengths whose rows multiply their elements without FFT tables (e <= 23).
TEST(HybridNttSwapAlgorithm, FarSquareInMemoryWhenItFits) {
    far_square_case<uint32_t>(1 << 20, 40, 0, 80);
    far_square_case<uint64_t>(1 << 20, 36, 0, 72);
    far_square_case<uint64_t>(1 << 20, 36, 5, 60);
}

TEST(HybridNttSwapAlgorithm, FarSquareBeyondMemoryIsNotAvailableYet) {
    for (uint64_t memory : {uint64_t(0), uint64_t(256)}) {
        try {
            far_square_case<uint64_t>(memory, 36, 0, 72);
            ADD_FAILURE() << "no exception";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.message, "Hybrid NTT is not available yet.");
        }
    }
}

}  // namespace
}  // namespace kvp
