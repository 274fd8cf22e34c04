// The far Hybrid NTT: how the far transform fits its in-memory levels to a
// budget and seek size and plans its passes, its memory estimate, the far
// output and input fill, and the far transform's operations through the
// disk-swapping passes over in-memory far arrays against GMP and the
// in-memory transform: several passes, tasks, column blocks, windows above
// row boundaries, structured operands, damaged spectra, short workspaces.
#include "transforms/fft/hybrid_ntt_swap.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "multiply/recording_node.h"
#include "multiply/reference_algorithm.h"
#include "multiply/table_sizers.h"
#include "numbers/compute_context.h"
#include "numbers/numbers_fixture.h"
#include "numbers/swap_fixture.h"
#include "platform/aligned_malloc.h"
#include "support/child_process.h"
#include "transforms/fft/fft_constants.h"
#include "transforms/fft/hybrid_ntt.h"
#include "transforms/fft/hybrid_ntt_ring.h"
#include "transforms/fft/hybrid_ntt_test_support.h"
#include "transforms/swap/disk_swapping_fft.h"

namespace kvp {
namespace {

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
        if (c.budget == Budget::fits) { EXPECT_LE(t.scratch_bytes, budget); }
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
        EXPECT_EQ(t.finish_bytes, c.pass);
        EXPECT_EQ(t.memory_bytes, c.memory);
        EXPECT_EQ(t.spectrum_bytes, c.spectrum);
        // The rows' tails and, as many, their records below a window.
        EXPECT_EQ(t.scratch_bytes, (c.work + 2 * c.pass + c.memory + 63) / 64 * 64);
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

// The level plan of every configuration from 3 levels in memory (the fit
// makes 4 and more, or k - 2): the top pass and the column passes the
// disk-swapping recursion makes under pass_levels_max cover the outer levels
// in `passes` passes, none of one level or beyond the seek levels. (With 2
// levels in memory an odd count of outer levels leaves one level over, which
// the drivers refuse before anything moves.)
TEST(HybridNttSwapFit, ThePassPlanMakesThePassesCounted) {
    uint64_t configurations = 0;
    for (std::span<const HybridNttRow> rows : {std::span<const HybridNttRow>(hybrid_ntt_primary_rows),
                                               std::span<const HybridNttRow>(hybrid_ntt_secondary_rows)}) {
        for (const HybridNttRow& row : rows) {
            for (uint64_t seek : {uint64_t(1), uint64_t(4096), unbounded}) {
                for (uint32_t m = 3; m + 2 <= row.levels; m++) {
                    HybridNttSwapTransform t = on_row(row, seek);
                    t.configure(m, 1);
                    SCOPED_TRACE(testing::Message() << "(" << row.levels << ", " << row.root_step << ") m " << m
                                                    << " seek " << seek);
                    const uint32_t S = t.memory_levels;
                    ASSERT_LE(t.pass_levels, t.pass_levels_max);
                    ASSERT_LE(t.pass_levels_max, std::max(t.seek_levels, 2u));
                    uint32_t b = t.params.levels - t.pass_levels, passes = 1;
                    while (b > S) {
                        const uint32_t l = DiskSwappingFFT::pass_levels(b, S, t.pass_levels_max);
                        ASSERT_LE(l, t.pass_levels_max);
                        b -= l;
                        passes++;
                    }
                    ASSERT_EQ(b, S);
                    EXPECT_EQ(passes, t.passes);
                    configurations++;
                }
            }
        }
    }
    EXPECT_GT(configurations, 10000u);
}

// ---------------------------------------------------------------------------
// The memory estimate.

TEST(HybridNttSwapMemory, LargestOfBothTablesAtFourLevels) {
    const uint64_t ts = task_scratch(4);
    // The secondary (8, 2) at 4 levels: 256 elements of 20 bytes far, and
    // 4 pass levels + 4 blocks of 16 in memory.
    const uint64_t s1_memory = (ts + 2 * 320 + 1280 + 63) / 64 * 64;
    struct Case {
        const char* what;
        uint64_t n_bits;
        uint64_t far, memory;
    } cases[] = {
        {"512 bits: (4, 32) and (8, 2), the secondary row larger", 512, 5120, s1_memory},
        // The secondary (9, 1) has the larger spectrum; the primary walk ends
        // at (4, 320), whose 40-word elements' product scratch, 2 pass
        // levels (4·164 bytes, twice) and 4 blocks of 4 take the most memory.
        {"8193 bits: both walks go on", 8193, 10240, (task_scratch(40) + 2 * 704 + 2624 + 63) / 64 * 64},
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

// The tables of every row the runs take: FFT blocks for elements of up to
// 64 words and beyond.
TransformTableSet* element_tables() {
    static test::HntElementTables tables(hybrid_ntt_swap_algorithm<uint32_t>(), uint64_t(1) << 23);
    return &tables.set;
}

// The far transform on `row` at its capacity with m levels in memory.
HybridNttSwapTransform configured(const HybridNttRow& row, uint32_t m, uint64_t seek, uint64_t tasks) {
    HybridNttSwapTransform t = on_row(row, seek);
    t.configure(m, tasks);
    t.update_sizes();
    return t;
}

// A workspace of `bytes` bytes over the element tables; background
// transfers through `launcher` (null: the default one).
struct FarWorkspace {
    FarWorkspace(uint64_t bytes, uint64_t tasks, bool threaded, AsyncLauncher* launcher = nullptr,
                 const SwapContext* origin = nullptr)
        : words((bytes + 3) / 4), bytes(bytes) {
        context = SwapScanContext{origin,
                                  bytes,
                                  tasks,
                                  words.data(),
                                  threaded ? &test::threaded_parallelizer() : nullptr,
                                  launcher != nullptr ? launcher : &default_async_launcher(),
                                  element_tables()};
    }
    test::AlignedWords words;
    uint64_t bytes;
    SwapScanContext context;
};

// Operands, spectra and results lie off the start of their arrays.
constexpr uint64_t kSourceOffset = 12, kSpectrumOffset = 64, kResultOffset = 8;

struct FarRun {
    uint64_t extra = 0;  // workspace beyond the scratch: wider column blocks
    uint64_t tasks = 1;
    bool threaded = false;
    AsyncLauncher* launcher = nullptr;
    const SwapContext* origin = nullptr;  // its seek bytes decide where the window is finished
};

// Runs between the steps of a product on the spectrum of a: 0 after the
// forward, 1 after the pointwise step.
using SpectrumHook = std::function<void(InMemoryFarArray&, int)>;

// Words [s, e) of a * b (b empty: a squared) through t.
// `result_reads` (may be null) receives the bytes read back from the result.
std::vector<uint32_t> far_product(const HybridNttSwapTransform& t, const FarRun& r, const std::vector<uint32_t>& a,
                                  const std::vector<uint32_t>& b, uint64_t s, uint64_t e,
                                  const SpectrumHook& hook = nullptr, uint64_t* result_reads = nullptr) {
    FarWorkspace w(t.scratch_bytes + r.extra, r.tasks, r.threaded, r.launcher, r.origin);
    InMemoryFarArray fa(kSourceOffset + 4 * a.size()), sa(kSpectrumOffset + t.spectrum_bytes);
    InMemoryFarArray out(kResultOffset + 4 * (e - s));
    fa.store(a.data(), kSourceOffset, 4 * a.size());
    t.forward(nullptr, w.context, sa, kSpectrumOffset, a.size(), fa, kSourceOffset);
    if (hook) hook(sa, 0);
    if (b.empty()) {
        t.fsqr(nullptr, w.context, sa, kSpectrumOffset, sa, kSpectrumOffset);
    } else {
        InMemoryFarArray fb(4 * b.size()), sb(t.spectrum_bytes);
        fb.store(b.data(), 0, 4 * b.size());
        t.forward(nullptr, w.context, sb, 0, b.size(), fb, 0);
        t.fmul(nullptr, w.context, sa, kSpectrumOffset, sb, 0);
    }
    if (hook) hook(sa, 1);
    t.inverse(nullptr, w.context, sa, kSpectrumOffset, s, out, kResultOffset, e);
    if (result_reads != nullptr) *result_reads = out.bytes_read();
    std::vector<uint32_t> got(e - s);
    out.load(got.data(), kResultOffset, 4 * got.size());
    return got;
}

std::vector<uint32_t> gmp_window(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, uint64_t s,
                                 uint64_t e) {
    const std::vector<uint32_t>& y = b.empty() ? a : b;
    return test::gmp_product_window(a.data(), a.size(), y.data(), y.size(), s, e);
}

// Every operation checks the product's length, then the workspace against
// the scratch figure, before anything moves: a workspace one byte short
// reads and writes nothing.
TEST(HybridNttSwapTransform, LengthsAndWorkspacesAreCheckedFirst) {
    const HybridNttSwapTransform t = configured({9, 2}, 4, 4096, 1);
    const uint64_t words = t.bits / 32;
    InMemoryFarArray source(4 * words), spectrum(t.spectrum_bytes), other(t.spectrum_bytes), out(4 * words);
    const auto untouched = [&] {
        for (const InMemoryFarArray* a : {&source, &spectrum, &other, &out}) {
            EXPECT_EQ(a->bytes_read(), 0u);
            EXPECT_EQ(a->bytes_written(), 0u);
        }
    };
    using Call = std::function<void(const SwapScanContext&)>;
    const std::pair<const char*, Call> calls[] = {
        {"forward", [&](const SwapScanContext& w) { t.forward(nullptr, w, spectrum, 0, words, source, 0); }},
        {"forward64", [&](const SwapScanContext& w) { t.forward64(nullptr, w, spectrum, 0, words / 2, source, 0); }},
        {"fsqr", [&](const SwapScanContext& w) { t.fsqr(nullptr, w, spectrum, 0, spectrum, 0); }},
        {"fmul", [&](const SwapScanContext& w) { t.fmul(nullptr, w, spectrum, 0, other, 0); }},
        {"inverse", [&](const SwapScanContext& w) { t.inverse(nullptr, w, spectrum, 0, 0, out, 0, words); }},
        {"inverse64", [&](const SwapScanContext& w) { t.inverse64(nullptr, w, spectrum, 0, 3, out, 0, words / 2); }},
    };
    FarWorkspace short_one(t.scratch_bytes - 1, 1, false);
    for (const auto& [what, call] : calls) {
        SCOPED_TRACE(what);
        try {
            call(short_one.context);
            ADD_FAILURE() << "no exception";
        } catch (const BufferTooSmallException& e) {
            EXPECT_EQ(e.function, "");
            EXPECT_EQ(e.buffer_size, t.scratch_bytes - 1);
            EXPECT_EQ(e.required_size, t.scratch_bytes);
        }
        untouched();
    }

    // Too long: the transform's tag, its bits and the bits asked, whatever
    // the workspace.
    const SwapScanContext none;
    const std::pair<uint64_t, Call> too_long[] = {
        {32 * (words + 1), [&](const SwapScanContext& w) { t.forward(nullptr, w, spectrum, 0, words + 1, source, 0); }},
        {64 * (words / 2 + 1),
         [&](const SwapScanContext& w) { t.forward64(nullptr, w, spectrum, 0, words / 2 + 1, source, 0); }},
        {32 * (words + 1), [&](const SwapScanContext& w) { t.inverse(nullptr, w, spectrum, 0, 0, out, 0, words + 1); }},
        // A start beyond the end counts as the window's end.
        {32 * (words + 1), [&](const SwapScanContext& w) { t.inverse(nullptr, w, spectrum, 0, words + 1, out, 0, 4); }},
        {64 * (words / 2 + 1),
         [&](const SwapScanContext& w) { t.inverse64(nullptr, w, spectrum, 0, 0, out, 0, words / 2 + 1); }},
    };
    for (const auto& [asked, call] : too_long) {
        SCOPED_TRACE(asked);
        try {
            call(none);
            ADD_FAILURE() << "no exception";
        } catch (const ConvolutionTooSmallException& e) {
            EXPECT_EQ(e.function, "HNT");
            EXPECT_EQ(e.convolution_size, t.bits);
            EXPECT_EQ(e.requested_size, asked);
        }
        untouched();
    }
}

// The pointwise steps of FFT elements need tables that cover the
// transform: without them, or with tables for shorter products, they raise
// before anything moves. Karatsuba elements need none.
TEST(HybridNttSwapTransform, ElementProductsNeedTheirTables) {
    const HybridNttSwapTransform t = configured({9, 9}, 4, 4096, 1);
    ASSERT_GT(t.params.element_words, 23u);
    test::HntElementTables shorter(hybrid_ntt_swap_algorithm<uint32_t>(), t.bits - 1);
    InMemoryFarArray spectrum(t.spectrum_bytes), other(t.spectrum_bytes);
    FarWorkspace w(t.scratch_bytes, 1, false);
    for (TransformTableSet* tables : {static_cast<TransformTableSet*>(nullptr), &shorter.set}) {
        w.context.tables = tables;
        for (bool square : {true, false}) {
            try {
                if (square) {
                    t.fsqr(nullptr, w.context, spectrum, 0, spectrum, 0);
                } else {
                    t.fmul(nullptr, w.context, spectrum, 0, other, 0);
                }
                ADD_FAILURE() << "no exception";
            } catch (const InvalidParametersException& e) {
                EXPECT_EQ(e.function, "HNT");
                EXPECT_EQ(e.message, "The transform's tables are not built.");
            }
        }
    }
    EXPECT_EQ(spectrum.bytes_read() + spectrum.bytes_written() + other.bytes_read(), 0u);
    const HybridNttSwapTransform small = configured({9, 2}, 4, 4096, 1);
    FarWorkspace none(small.scratch_bytes, 1, false);
    none.context.tables = nullptr;
    InMemoryFarArray s2(small.spectrum_bytes);
    EXPECT_NO_THROW(small.fsqr(nullptr, none.context, s2, 0, s2, 0));
}

// The status line while each operation runs: "HNT-<passes>F: ", "HNT-PS: ",
// "HNT-PM: ", "HNT-<passes>I: " in colour R, each taken off at its end.
TEST(HybridNttSwapTransform, OperationsLabelTheStatusLine) {
    const HybridNttSwapTransform t = configured({8, 2}, 2, 4096, 1);
    ASSERT_EQ(t.passes, 3u);
    std::mt19937_64 rng(3);
    const std::vector<uint32_t> a = test::random_words<uint32_t>(rng, 100);
    FarWorkspace w(t.scratch_bytes, 1, false);
    InMemoryFarArray fa(400), sa(t.spectrum_bytes), sb(t.spectrum_bytes), out(4 * 200);
    fa.store(a.data(), 0, 400);
    const std::pair<std::vector<std::string>, std::function<void(StatusNode*)>> steps[] = {
        {{"R HNT", "R -", "R 3", "R F: "}, [&](StatusNode* n) { t.forward(n, w.context, sa, 0, 100, fa, 0); }},
        {{"R HNT", "R -", "R 3", "R F: "}, [&](StatusNode* n) { t.forward(n, w.context, sb, 0, 100, fa, 0); }},
        {{"R HNT", "R -PM: "}, [&](StatusNode* n) { t.fmul(n, w.context, sa, 0, sb, 0); }},
        {{"R HNT", "R -PS: "}, [&](StatusNode* n) { t.fsqr(n, w.context, sb, 0, sb, 0); }},
        {{"R HNT", "R -", "R 3", "R I: "}, [&](StatusNode* n) { t.inverse(n, w.context, sa, 0, 0, out, 0, 200); }},
    };
    for (const auto& [labels, step] : steps) {
        test::RecordingNode node;
        step(&node);
        // The passes' own items follow the label.
        const std::vector<std::string> pushed = node.pushed();
        ASSERT_GE(pushed.size(), labels.size());
        EXPECT_EQ(std::vector<std::string>(pushed.begin(), pushed.begin() + labels.size()), labels);
        EXPECT_TRUE(node.open.empty());
    }
    std::vector<uint32_t> got(200);
    out.load(got.data(), 0, 800);
    EXPECT_EQ(got, gmp_window(a, a, 0, 200));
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
// The far transform's products through the disk-swapping passes.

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

struct RunCase {
    const char* what;
    HybridNttRow row;
    uint32_t m;       // levels in memory
    uint64_t seek;
    uint32_t passes;  // as the configuration counts them
    FarRun run;
    uint64_t na, nb;  // 32-bit operand words; nb 0: a square
    int pattern;
};

// Squares and products of several rows (Karatsuba and FFT elements), two
// and three far passes, tasks, wider column blocks: the whole product
// against GMP and the in-memory transform, and windows from word 0, just
// above the first row boundary, inside and near the top against GMP.
TEST(HybridNttSwapTransform, ProductsAndWindowsEqualGmp) {
    const RunCase cases[] = {
        {"(8, 2) square, three passes", {8, 2}, 2, 4096, 3, {}, 128, 0, 0},
        {"(8, 2) product, two passes, wider blocks", {8, 2}, 3, 4096, 2, {3000, 1, false}, 120, 136, 3},
        {"(8, 4) product 10 : 1, two passes", {8, 4}, 3, unbounded, 2, {777, 1, false}, 698, 70, 3},
        {"(9, 2) square, two tasks", {9, 2}, 4, 4096, 2, {0, 2, true}, 768, 0, 2},
        {"(9, 2) product, all-ones runs, in order on two tasks' slices", {9, 2}, 4, 4096, 2, {5000, 2, false},
         700, 836, 1},
        {"(9, 9) FFT elements, product, two tasks", {9, 9}, 4, 4096, 2, {0, 2, true}, 5000, 3704, 3},
        {"(11, 1) square, four tasks", {11, 1}, 5, 4096, 2, {12345, 4, true}, 7168, 0, 0},
        {"(11, 3) FFT elements, product, three tasks", {11, 3}, 4, 4096, 2, {0, 3, true}, 23000, 24000, 0},
        {"(13, 1) FFT elements, square, three passes", {13, 1}, 4, 4096, 3, {1 << 16, 2, true}, 126976, 0, 1},
    };
    std::mt19937_64 rng(1974);
    for (const RunCase& c : cases) {
        const HybridNttSwapTransform t = configured(c.row, c.m, c.seek, c.run.tasks);
        SCOPED_TRACE(testing::Message() << c.what << ": top " << t.pass_levels << ", column passes up to "
                                        << t.pass_levels_max << ", task bits " << t.task_bits);
        ASSERT_EQ(t.passes, c.passes);
        const std::vector<uint32_t> a = test::random_words<uint32_t>(rng, c.na, c.pattern);
        const std::vector<uint32_t> b = test::random_words<uint32_t>(rng, c.nb, c.pattern);
        const uint64_t n = c.na + (c.nb == 0 ? c.na : c.nb);
        ASSERT_LE(32 * n, t.bits);
        const std::vector<uint32_t> whole = far_product(t, c.run, a, b, 0, n);
        EXPECT_EQ(whole, gmp_window(a, b, 0, n)) << "against GMP";
        EXPECT_EQ(whole, in_memory_product(c.row, a, b, n)) << "against the in-memory transform";
        const uint64_t row_words = t.params.piece_words << (t.params.levels - t.pass_levels);
        for (const auto& [s, e] : {std::pair{uint64_t(0), n - 7}, std::pair{row_words + 1, n},
                                   std::pair{n / 3, 2 * n / 3}, std::pair{n - 5, n}}) {
            EXPECT_EQ(far_product(t, c.run, a, b, s, e), gmp_window(a, b, s, e)) << "window [" << s << ", " << e << ")";
        }
    }
}

// Windows that start just below, at and above the row boundaries of the top
// pass, by one word, among the T words a row's last tail is added to, and
// beyond them, up to several rows above word 0. The square of 2^(32n) - 1
// is 1, zeros, then all ones: below word n every row sends a carry through
// a whole row of words that are all ones before the tails are added, so a
// window above them gets its lowest words right only from the rows' records
// below it. Products of all-ones numbers and of long all-ones runs likewise,
// and one whose zeros lie in the last row.
TEST(HybridNttSwapTransform, WindowsAboveRowBoundariesAreExact) {
    const HybridNttSwapTransform t = configured({9, 2}, 3, 4096, 1);
    ASSERT_EQ(t.pass_levels, 3u);  // 8 rows
    const uint64_t M = t.params.piece_words, T = t.params.element_words - M;
    const uint64_t row_words = M << (t.params.levels - t.pass_levels);
    std::mt19937_64 rng(5);
    const auto ones = [](uint64_t n) { return std::vector<uint32_t>(n, ~uint32_t(0)); };
    struct Operands {
        const char* what;
        std::vector<uint32_t> a, b;
    };
    std::vector<uint32_t> run = test::random_words<uint32_t>(rng, 600, 1);
    run[0] = 1;
    // (2^(32·150) - 1)^2 · 2^(32·1236): its zeros reach into the last row.
    std::vector<uint32_t> high(1236, 0);
    high.insert(high.end(), 150, ~uint32_t(0));
    const Operands operands[] = {
        {"(2^(32·700) - 1)^2", ones(700), {}},
        {"(2^(32·767) - 1)^2: the product fills the rows", ones(767), {}},
        {"(2^(32·700) - 1)(2^(32·500) - 1)", ones(700), ones(500)},
        {"all-ones runs times 2^(32·900) - 1", run, ones(900)},
        {"(2^(32·150) - 1) times that shifted up by 1236 words", ones(150), high},
    };
    // Transfers on the calling thread: many small runs.
    test::InlineLauncher launcher;
    FarRun run_inline;
    run_inline.launcher = &launcher;
    for (const Operands& o : operands) {
        SCOPED_TRACE(o.what);
        const uint64_t n = o.a.size() + (o.b.empty() ? o.a.size() : o.b.size());
        ASSERT_LE(32 * n, t.bits);
        // Boundaries 1, 2, 3, 5 and 7 of 8, below and above word n / 2.
        for (uint64_t boundary : {row_words, 2 * row_words, 3 * row_words, 5 * row_words, 7 * row_words}) {
            if (boundary >= n) continue;
            for (uint64_t s : {boundary - 1, boundary, boundary + 1, boundary + T - 1, boundary + T + 1,
                               boundary + row_words / 2}) {
                for (uint64_t e : {s + 3, n}) {
                    if (e > n || e <= s) continue;
                    ASSERT_EQ(far_product(t, run_inline, o.a, o.b, s, e), gmp_window(o.a, o.b, s, e))
                        << "window [" << s << ", " << e << ")";
                }
            }
        }
    }
}

// With seeks that cost more than the window and room for it in the
// workspace, the rows' tails are added into the window in memory: the result
// is read back once, whole, and every window equals GMP's, carries through
// runs of ones included.
TEST(HybridNttSwapTransform, WindowsSettledInMemoryEqualGmp) {
    const HybridNttSwapTransform t = configured({9, 2}, 3, 4096, 1);
    ASSERT_EQ(t.pass_levels, 3u);
    SwapContext costly_seeks;
    costly_seeks.seek_bytes = uint64_t(1) << 30;
    FarRun in_memory;
    in_memory.extra = uint64_t(1) << 20;
    in_memory.origin = &costly_seeks;
    const uint64_t row_words = t.params.piece_words << (t.params.levels - t.pass_levels);
    std::mt19937_64 rng(41);
    for (int pattern : {0, 1}) {
        const std::vector<uint32_t> a = test::random_words<uint32_t>(rng, 700, pattern);
        const std::vector<uint32_t> b = test::random_words<uint32_t>(rng, 500, pattern);
        const uint64_t n = a.size() + b.size();
        for (const auto& [s, e] : {std::pair{uint64_t(0), n}, std::pair{row_words - 1, n},
                                   std::pair{row_words + 1, 3 * row_words + 2}, std::pair{n / 3, n - 1}}) {
            SCOPED_TRACE("pattern " + std::to_string(pattern) + ", window [" + std::to_string(s) + ", " +
                         std::to_string(e) + ")");
            uint64_t reads = 0;
            EXPECT_EQ(far_product(t, in_memory, a, b, s, e, nullptr, &reads), gmp_window(a, b, s, e));
            EXPECT_EQ(reads, 4 * (e - s));
        }
    }
}

// Which coefficient each element of a block is: on (8, 2) (M = 1, e = 4) a
// block of 2^4 rows by 4 columns from column 4 holds coefficients
// 4 + 16i + j. With the window [40, 100) the rows below 36 and from 100 on
// write nothing.
TEST(HybridNttSwapEngine, BlockElementsAreTheirRowsAndColumnsCoefficients) {
    const HybridNttParams p = HybridNttParams::of_row({8, 2});
    const uint32_t a = 4;
    const uint64_t n = 4, d = 4, rows = 16;
    HybridNttSwapEngine engine;
    engine.context = HybridNttContext::init(p.element_words, nullptr);
    engine.piece_words = p.piece_words;
    test::AlignedWords data(p.element_stride * n * rows), scratch(engine.context.task_scratch_bytes / 4);
    std::vector<uint32_t> tails(rows * p.element_stride, 0);
    const HybridNttSwapOutput output{40, 100, p.piece_words, p.levels, p.element_words, p.element_stride,
                                     tails.data()};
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

// An element of a far spectrum overwritten, after the forward or after the
// pointwise step, makes the inverse raise "Coefficient is too large." with
// no function name, rather than return wrong words. (A single flipped bit
// is another matter: the ring's twiddles are shifts, so such an error can
// keep every coefficient in range; far memory with checksums catches it,
// see hybrid_ntt_far_products_test.cpp.)
TEST(HybridNttSwapTransform, ADamagedSpectrumRaisesFromTheInverse) {
    struct Case {
        const char* what;
        HybridNttRow row;
        uint32_t m;
        uint64_t na;
    } cases[] = {
        {"(8, 4), Karatsuba elements", {8, 4}, 3, 384},
        {"(9, 9), FFT elements", {9, 9}, 4, 4352},
    };
    std::mt19937_64 rng(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HybridNttSwapTransform t = configured(c.row, c.m, 4096, 1);
        const std::vector<uint32_t> a = test::random_words<uint32_t>(rng, c.na);
        const uint64_t K = uint64_t(1) << t.params.levels;
        for (const uint64_t element : {uint64_t(0), uint64_t(37), K / 2 + 1, K - 1}) {
            for (int step : {0, 1}) {
                SCOPED_TRACE(testing::Message() << "element " << element << " after step " << step);
                try {
                    far_product(t, {}, a, {}, 0, 2 * c.na, [&](InMemoryFarArray& spectrum, int at) {
                        if (at != step) return;
                        auto* x = reinterpret_cast<uint32_t*>(spectrum.data() + kSpectrumOffset +
                                                              element * t.element_bytes);
                        for (uint64_t i = 0; i < t.params.element_words; i++) x[i] = uint32_t(rng());
                    });
                    ADD_FAILURE() << "no exception";
                } catch (const AlgorithmFailedException& e) {
                    EXPECT_EQ(e.function, "");
                    EXPECT_EQ(e.message, "Coefficient is too large.");
                }
            }
        }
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

}  // namespace
}  // namespace kvp
