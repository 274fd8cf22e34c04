// The far-memory CBRv2 conversion: whole runs against the in-memory driver
// (far levels through the reference far transform, one run over a
// "disk-raid0" far memory with the start-up far table), digits against
// MPFR, the input staging, the far join and its repairs, the budget edges
// and what is left after a failure.
#include "digits/radix/cbrv2_far.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/reference_far_setup.h"
#include "core/exceptions.h"
#include "digits/radix/cbrv2_run.h"
#include "digits/radix/convert_plan_p.h"
#include "digits/radix/progress_section.h"
#include "farmemory/in_memory_far.h"
#include "farmemory/raid0_fixture.h"
#include "functions/capturing_status.h"
#include "functions/newton/newton_fixture.h"
#include "multiply/far_products.h"
#include "numbers/swap_context.h"
#include "radix_oracle.h"
#include "support/digit_oracle.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::GuardedBlock;
using test::InMemoryFarArray;

constexpr uint64_t kFarTasks = 2;

template <typename W>
constexpr W far_radix = CBRv2::decimal_radix<W>();

template <typename W>
constexpr uint64_t kFixed = CBRv2::far_fixed_bytes<W>();

// Tables for the products of the longest conversion here (10^5 words).
TransformTableSet* far_test_tables() { return test::newton_context(kFarTasks, 2 * 65536 * 64).tables; }

template <typename W>
std::vector<W> far_random_fraction(uint64_t n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    return test::random_words<W>(rng, n);
}

// The in-memory total of a plan for `length` words: a RAM of that much
// after the fixed part keeps the levels of that length in memory.
template <typename W>
uint64_t far_in_memory_bytes(uint64_t length) {
    ConvertPlanP<W> p;
    ConvertPlanP<W>::make(p, far_radix<W>, length, nullptr, kFarTasks);
    return p.scratch_peak + sizeof(W) * length + p.spectrum_peak + p.work_bytes + p.spectrum_offset[p.levels];
}

// The RAM after the fixed part that leaves 4 levels in memory.
template <typename W>
uint64_t four_level_ram(uint64_t L) {
    ConvertPlanP<W> p;
    ConvertPlanP<W>::make(p, far_radix<W>, L, nullptr, kFarTasks);
    return far_in_memory_bytes<W>(p.base_len << 4);
}

// The plan run_far makes for that RAM.
template <typename W>
void sizing_plan(ConvertPlanS<W>& plan, uint64_t ram, uint64_t L, const FileAllocator* far = nullptr) {
    ConvertPlanSParameters parameters;
    parameters.record = FarProductContext{ram, kFarTasks};
    (void)far;
    ConvertPlanS<W>::make(plan, parameters, far_radix<W>, L);
}

// The reference far algorithm, its transforms long enough for the whole
// product of a level's operand and power: the real transforms wrap the
// product's top words onto its low words, which the conversion never keeps.
template <typename W>
struct FarReference : test::ReferenceFarSetup<W> {
    explicit FarReference(uint64_t L) { this->algorithm.extra_words = L + 64; }
};

template <typename W>
struct Words {
    std::vector<W> words;  // most significant last
    W overlap = 0;
};

template <typename W>
Words<W> in_memory_words(const std::vector<W>& x, uint64_t L) {
    const TransformContext context{kFarTasks, &shared_parallelizer(), nullptr, far_test_tables()};
    test::AlignedBlock memory(ConvertPlanP<W>::memory_bytes(far_radix<W>, L, kFarTasks));
    Words<W> r;
    r.words.assign(L, 0);
    CBRv2::run_in_memory<W>(nullptr, context, far_radix<W>, r.words.data(), L, &r.overlap, x.data() + x.size(),
                            x.size(), memory.get());
    return r;
}

// One far conversion: the fraction x (least significant first) two words
// above the start of a free-standing input array with a word above it, the
// L radix words two words above the start of the output with a sentinel
// above them, the RAM block guarded.
template <typename W>
struct FarRun {
    FileAllocator& allocator;
    GuardedBlock ram;
    SwapContext context;
    std::unique_ptr<InMemoryFarArray> input;
    std::unique_ptr<PersistentMemory> output;
    uint64_t L;
    static constexpr W sentinel = W(0x5a5a5a5a);

    FarRun(FileAllocator& far, const std::vector<W>& x, uint64_t L, uint64_t budget,
           std::unique_ptr<PersistentMemory> out = nullptr)
        : allocator(far), ram(budget), L(L) {
        const ComputeContext compute = test::newton_context(kFarTasks, 2 * 65536 * 64);
        context.far = &far;
        context.memory_bytes = budget;
        context.tasks = kFarTasks;
        context.buffer = ram.data();
        context.parallelizer = compute.parallelizer;
        context.tables = far_test_tables();
        context.far_allocator = &far;
        input = std::make_unique<InMemoryFarArray>((x.size() + 3) * sizeof(W));
        if (!x.empty()) input->store(x.data(), 2 * sizeof(W), x.size() * sizeof(W));
        const W above = W(0x77);
        input->store(&above, (x.size() + 2) * sizeof(W), sizeof(W));
        output = out ? std::move(out) : std::make_unique<InMemoryFarArray>((L + 3) * sizeof(W));
        const std::vector<W> fill(L + 3, W(0xdead));
        output->store(fill.data(), 0, fill.size() * sizeof(W));
        output->store(&sentinel, (L + 2) * sizeof(W), sizeof(W));
        out_array = dynamic_cast<InMemoryFarArray*>(output.get());
        x_words = x.size();
        input->reset_counters();
        if (out_array != nullptr) out_array->reset_counters();
    }
    InMemoryFarArray* out_array = nullptr;

    int run(StatusNode* sink, W* overlap) {
        return CBRv2::run_far<W>(context, sink, far_radix<W>, *output, (L + 2) * sizeof(W), L, overlap, *input,
                                 (x_words + 2) * sizeof(W), x_words);
    }
    Words<W> result(W overlap) const {
        Words<W> r;
        r.words.assign(L, 0);
        if (L != 0) output->load(r.words.data(), 2 * sizeof(W), L * sizeof(W));
        r.overlap = overlap;
        W top = 0;
        output->load(&top, (L + 2) * sizeof(W), sizeof(W));
        EXPECT_EQ(top, sentinel) << "wrote past the output";
        return r;
    }
    Words<W> convert(StatusNode* sink = nullptr) {
        W overlap = 0;
        EXPECT_EQ(run(sink, &overlap), 0);
        EXPECT_TRUE(ram.guards_intact());
        return result(overlap);
    }
    uint64_t x_words = 0;
};

// The far splits of a conversion of n words with `count` levels: one per
// block whose split lies at or above mem_levels.
template <typename W>
uint64_t far_splits(const ConvertPlanS<W>& plan, uint64_t n, uint32_t count) {
    int64_t L = static_cast<int64_t>(count) - 1;
    while (L >= 0 && (plan.base_len << L) >= n) L--;
    if (L < static_cast<int64_t>(plan.mem_levels)) return 0;
    const uint64_t c = plan.base_len << L;
    const auto k = static_cast<uint32_t>(L);
    return 1 + far_splits(plan, n - c, k) + far_splits(plan, c, k);
}

struct FarCase {
    uint64_t L;
    bool four_levels;  // else the RAM holds the whole conversion
};

class CBRv2FarRuns : public ::testing::TestWithParam<FarCase> {};

TEST_P(CBRv2FarRuns, EqualTheInMemoryDriverWordForWord) {
    using W = uint64_t;
    const FarCase c = GetParam();
    const std::vector<W> x = far_random_fraction<W>(c.L + c.L / 8 + 40, c.L);
    const uint64_t ram = c.four_levels ? four_level_ram<W>(c.L) : far_in_memory_bytes<W>(c.L);
    ConvertPlanS<W> plan;
    sizing_plan(plan, ram, c.L);
    if (c.L >= 1000) {
        ASSERT_EQ(plan.mem_levels, c.four_levels ? 4u : plan.all_levels);
        ASSERT_GT(plan.all_levels, 4u);
    }

    FarReference<W> far(c.L);
    FarRun<W> run(far.allocator, x, c.L, kFixed<W> + ram);
    test::CapturingStatusNode sink;
    const Words<W> got = run.convert(&sink);
    const Words<W> want = in_memory_words<W>(x, c.L);
    EXPECT_EQ(got.words, want.words);
    EXPECT_EQ(got.overlap, want.overlap);
    EXPECT_EQ(far.allocator.bytes_in_use(), 0u);
    EXPECT_TRUE(sink.line.empty());
    EXPECT_EQ(run.input->bytes_written(), 0u);

    const auto fmuls = std::count(far.algorithm.journal.begin(), far.algorithm.journal.end(), std::string("fmul"));
    if (c.L < 16) {
        // The direct kernel: no table, no far memory, no label.
        EXPECT_TRUE(far.allocator.sizes.empty());
        EXPECT_TRUE(sink.redraws.empty());
        EXPECT_EQ(run.out_array->bytes_written(), sizeof(W) * c.L);
        return;
    }
    ASSERT_FALSE(sink.redraws.empty());
    EXPECT_EQ(sink.redraws.front(), "w:Squaring...    ");
    if (c.four_levels) {
        EXPECT_EQ(static_cast<uint64_t>(fmuls), far_splits(plan, c.L, plan.all_levels));
        const uint32_t top = plan.all_levels - 1;
        EXPECT_TRUE(sink.saw(test::CapturingStatusNode::render(
            {{'w', "Converting...  "}, {'G', "-  "}, digits_item<W>(plan.mul_len[top] / 2), {'G', "  "}})));
        EXPECT_TRUE(sink.saw(test::CapturingStatusNode::render(
            {{'w', "Converting...  "}, {'G', "1"}, {'G', "-  "}, digits_item<W>(plan.mul_len[top - 1] / 2),
             {'G', "  "}})));
    } else {
        // Loaded once (the table and the fraction), converted in RAM, stored once.
        EXPECT_EQ(fmuls, 0);
        EXPECT_EQ(far.allocator.bytes_read(), plan.mem_spectra_bytes + plan.work_bytes);
        EXPECT_EQ(run.out_array->bytes_written(), sizeof(W) * c.L);
        EXPECT_TRUE(sink.saw("w:Converting...  |T::|Y: Loading..."));
        EXPECT_TRUE(sink.saw("w:Converting...  |T::|Y: Storing..."));
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, CBRv2FarRuns,
                         ::testing::Values(FarCase{15, true}, FarCase{1000, true}, FarCase{100000, true},
                                           FarCase{1000, false}, FarCase{100000, false}));

// The in-memory table loads of a conversion: after each far product the
// next in-memory sub-tree loads it again, the one after that finds it.
template <typename W>
void count_table_loads(const ConvertPlanS<W>& plan, uint64_t n, uint32_t count, bool& loaded, uint64_t& loads) {
    int64_t L = static_cast<int64_t>(count) - 1;
    while (L >= 0 && (plan.base_len << L) >= n) L--;
    if (L < static_cast<int64_t>(plan.mem_levels)) {
        if (!loaded) loads++;
        loaded = true;
        return;
    }
    loaded = false;
    const uint64_t c = plan.base_len << L;
    count_table_loads(plan, n - c, static_cast<uint32_t>(L), loaded, loads);
    count_table_loads(plan, c, static_cast<uint32_t>(L), loaded, loads);
}

// Far transforms work in the RAM after the fixed part, where the in-memory
// table lies: here every far product's write-back scribbles over that RAM,
// as a transform's workspace would, and the table must be loaded again.
TEST(CBRv2FarKernel, TheTableIsLoadedAgainOnlyAfterAFarProductUsedTheRam) {
    using W = uint64_t;
    const uint64_t L = 1000;
    const std::vector<W> x = far_random_fraction<W>(L + 200, 57);
    const uint64_t ram = four_level_ram<W>(L);
    ConvertPlanS<W> plan;
    sizing_plan(plan, ram, L);
    ASSERT_EQ(plan.mem_levels, 4u);
    FarReference<W> far(L);
    FarRun<W> run(far.allocator, x, L, kFixed<W> + ram);
    auto* const after_fixed = static_cast<unsigned char*>(run.ram.data()) + kFixed<W>;
    const uint64_t work_bytes = plan.far_work_bytes;
    const uint64_t table_bytes = plan.mem_spectra_bytes;
    ASSERT_NE(work_bytes, table_bytes);
    bool staged = false;
    uint64_t table_loads = 0;
    far.allocator.set_failure_hook([&](const InMemoryFarArray& a, bool store, uint64_t, uint64_t) {
        if (a.size() == table_bytes && !store) table_loads++;
        if (a.size() != work_bytes) return;
        // The first read of the workspace comes after the input is staged.
        if (!store) staged = true;
        if (store && staged) std::memset(after_fixed, 0xa5, ram);
    });
    const Words<W> got = run.convert();
    const Words<W> want = in_memory_words<W>(x, L);
    EXPECT_EQ(got.words, want.words);
    EXPECT_EQ(got.overlap, want.overlap);
    bool loaded = false;
    uint64_t loads = 0;
    count_table_loads(plan, L, plan.all_levels, loaded, loads);
    EXPECT_EQ(table_loads, loads);
    EXPECT_LT(loads, far_splits(plan, L, plan.all_levels) + 1);
}

// The 32-bit words with radix 10^9, through far levels and without levels.
TEST(CBRv2FarRuns32, ThirtyTwoBitWordsEqualTheInMemoryDriver) {
    using W = uint32_t;
    for (const uint64_t L : {15u, 1000u}) {
        SCOPED_TRACE(L);
        const std::vector<W> x = far_random_fraction<W>(L + L / 4 + 40, L + 3);
        const uint64_t ram = four_level_ram<W>(L);
        ConvertPlanS<W> plan;
        sizing_plan(plan, ram, L);
        if (L >= 16) {
            ASSERT_LT(plan.mem_levels, plan.all_levels);
        }
        FarReference<W> far(L);
        FarRun<W> run(far.allocator, x, L, kFixed<W> + ram);
        const Words<W> got = run.convert();
        const Words<W> want = in_memory_words<W>(x, L);
        EXPECT_EQ(got.words, want.words);
        EXPECT_EQ(got.overlap, want.overlap);
        EXPECT_EQ(far.allocator.bytes_in_use(), 0u);
    }
}

// The words of frac(x) for x = MPFR's Pi: n words, least significant first.
std::vector<uint64_t> pi_fraction_words(uint64_t n) {
    mpfr_t pi;
    mpfr_init2(pi, static_cast<mpfr_prec_t>(64 * n + 64));
    mpfr_const_pi(pi, MPFR_RNDZ);
    mpfr_frac(pi, pi, MPFR_RNDZ);
    mpfr_mul_2ui(pi, pi, 64 * n, MPFR_RNDZ);
    test::Mpz z;
    mpfr_get_z(z.v, pi, MPFR_RNDZ);
    mpfr_clear(pi);
    return test::words_from_mpz<uint64_t>(z, n);
}

TEST(CBRv2FarDigits, PisDecimalDigitsThroughFarLevelsMatchMpfr) {
    const uint64_t L = 1000;
    const std::vector<uint64_t> x = pi_fraction_words(1100);
    FarReference<uint64_t> far(L);
    FarRun<uint64_t> run(far.allocator, x, L, kFixed<uint64_t> + four_level_ram<uint64_t>(L));
    const Words<uint64_t> got = run.convert();
    EXPECT_GT(std::count(far.algorithm.journal.begin(), far.algorithm.journal.end(), std::string("fmul")), 0);
    std::string digits;
    for (uint64_t i = L; i-- > 0;) {
        char word[24];
        std::snprintf(word, sizeof(word), "%019llu", static_cast<unsigned long long>(got.words[i]));
        digits += word;
    }
    const std::string want = test::oracle_text([](mpfr_ptr v) { mpfr_const_pi(v, MPFR_RNDN); }, 10, 19 * L);
    ASSERT_EQ(want.substr(0, 2), "3.");
    // The last word may lie one unit low.
    EXPECT_EQ(digits.substr(0, 19 * (L - 1)), want.substr(2, 19 * (L - 1)));
}

// Far memory on disk and the far transforms of the start-up far table.
TEST(CBRv2FarRaid0, ADiskRaid0ConversionEqualsTheInMemoryDriver) {
    using W = uint64_t;
    const uint64_t L = 20000;
    test::Raid0Shape shape;
    shape.lanes = 2;
    shape.block_bits = 16;
    test::Raid0 raid0(shape);
    uint64_t ram = four_level_ram<W>(L);
    {
        ConvertPlanSParameters parameters;
        parameters.record = FarProductContext{ram, kFarTasks};
        ConvertPlanS<W> plan;
        ConvertPlanS<W>::make(plan, parameters, far_radix<W>, L);
        ram = std::max(ram, plan.ram_bytes);
    }
    ConvertPlanS<W> plan;
    sizing_plan(plan, ram, L);
    ASSERT_LT(plan.mem_levels, plan.all_levels);
    const std::vector<W> x = far_random_fraction<W>(L + 2000, 99);
    FarRun<W> run(*raid0.allocator, x, L, kFixed<W> + ram, raid0->create((L + 3) * sizeof(W)));
    const uint64_t before = raid0->bytes_in_use();
    const Words<W> got = run.convert();
    const Words<W> want = in_memory_words<W>(x, L);
    EXPECT_EQ(got.words, want.words);
    EXPECT_EQ(got.overlap, want.overlap);
    EXPECT_EQ(raid0->bytes_in_use(), before);
}

struct CopyCase {
    uint64_t a, b, k;
};

TEST(CBRv2CopyFarInput, TheTopWordsOfTheSourceLieAboveZerosInChunksFromTheTop) {
    using W = uint64_t;
    const std::vector<W> source_words = far_random_fraction<W>(40, 5);
    for (const CopyCase c : {CopyCase{10, 0, 4}, CopyCase{10, 3, 4}, CopyCase{10, 7, 3}, CopyCase{10, 10, 10},
                             CopyCase{10, 25, 4}, CopyCase{8, 2, 4}, CopyCase{5, 40, 1}, CopyCase{6, 4, 100}}) {
        SCOPED_TRACE(testing::Message() << "a " << c.a << " b " << c.b << " k " << c.k);
        // The source's top b words end one word below its end.
        InMemoryFarArray source(41 * sizeof(W));
        source.store(source_words.data(), 0, 40 * sizeof(W));
        source.reset_counters();
        InMemoryFarArray destination(20 * sizeof(W));
        const std::vector<W> fill(20, W(0xabcd));
        destination.store(fill.data(), 0, 20 * sizeof(W));
        std::vector<W> buffer(c.k, W(0x1111));
        test::CapturingStatusNode sink;
        CBRv2::copy_far_input<W>(&sink, destination, 15 * sizeof(W), c.a, source, 40 * sizeof(W), c.b, buffer.data(),
                                 c.k);
        std::vector<W> got(20);
        destination.load(got.data(), 0, 20 * sizeof(W));
        std::vector<W> want = fill;
        const uint64_t taken = std::min(c.a, c.b);
        for (uint64_t i = 0; i < c.a; i++) {
            // Destination word 14 - i from the top down.
            want[14 - i] = i < taken ? source_words[39 - i] : W(0);
        }
        EXPECT_EQ(got, want);
        EXPECT_EQ(source.bytes_written(), 0u);
        EXPECT_EQ(source.bytes_read(), sizeof(W) * taken);
        const uint64_t chunks = (c.a + c.k - 1) / c.k;
        ASSERT_EQ(sink.redraws.size(), chunks);
        for (uint64_t i = 0; i < chunks; i++) {
            EXPECT_EQ(sink.redraws[i],
                      "G:(" + std::to_string(i) + " / " + std::to_string(c.a / c.k + 1) + ")");
        }
        EXPECT_TRUE(sink.line.empty());
    }
}

TEST(CBRv2CopyFarInput, NoChunkWordsIsRefusedBeforeAnythingMoves) {
    InMemoryFarArray source(64), destination(64);
    uint32_t buffer = 0;
    try {
        CBRv2::copy_far_input<uint32_t>(nullptr, destination, 64, 4, source, 64, 4, &buffer, 0);
        FAIL() << "no exception";
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "CBRv2::copy_far_input()");
    }
    EXPECT_EQ(source.bytes_read() + destination.bytes_written(), 0u);
    // Nothing to write needs no buffer.
    CBRv2::copy_far_input<uint32_t>(nullptr, destination, 64, 0, source, 64, 4, &buffer, 0);
}

// A far block of radix words with a transfer journal: loads and stores as
// (offset in words, words), through the allocator's hook.
template <typename W>
struct JoinBlock {
    test::InMemoryFarAllocator allocator;
    std::unique_ptr<InMemoryFarArray> words;
    std::vector<std::pair<uint64_t, uint64_t>> loads, stores;

    explicit JoinBlock(const std::vector<W>& w) : words(allocator.create_array(w.size() * sizeof(W))) {
        words->store(w.data(), 0, w.size() * sizeof(W));
        allocator.set_failure_hook([this](const InMemoryFarArray&, bool store, uint64_t offset, uint64_t bytes) {
            (store ? stores : loads).emplace_back(offset / sizeof(W), bytes / sizeof(W));
        });
    }
    std::vector<W> read() const {
        std::vector<W> w(words->size() / sizeof(W));
        std::memcpy(w.data(), words->data(), words->size());
        return w;
    }
};

TEST(CBRv2FarJoin, ARepairRunsChunkByChunkThroughASmallBufferAndStopsAtTheWordThatTakesTheUnit) {
    using W = uint64_t;
    constexpr W R = far_radix<W>;
    // Below the block: word 0 (the lower block's top word); the block is
    // words [1, 41), its lowest 23 words at the edge of the radix.
    for (const bool add : {true, false}) {
        SCOPED_TRACE(add ? "add" : "subtract");
        std::vector<W> w(42, W(12345));
        for (uint64_t i = 1; i <= 23; i++) w[i] = add ? R - 1 : 0;
        JoinBlock<W> block(w);
        std::vector<W> buffer(6, 0);
        const bool used = CBRv2::check_far_overlap<W>(R, *block.words, 41 * sizeof(W), 40, 80, add ? 0 : R - 1,
                                                       add ? R - 1 : 0, buffer.data(), buffer.size());
        EXPECT_TRUE(used);
        std::vector<W> want = w;
        for (uint64_t i = 1; i <= 23; i++) want[i] = add ? 0 : R - 1;
        want[24] = add ? 12346 : 12344;
        EXPECT_EQ(block.read(), want);
        // Chunks of 2, 4, then the buffer's 6 words, up to the one holding word 24.
        const std::vector<std::pair<uint64_t, uint64_t>> chunks{{1, 2}, {3, 4}, {7, 6}, {13, 6}, {19, 6}};
        EXPECT_EQ(block.loads, chunks);
        EXPECT_EQ(block.stores, chunks);
    }
}

TEST(CBRv2FarJoin, ACarryPastTheTopIsDroppedAndCloseWordsStand) {
    using W = uint32_t;
    constexpr W R = far_radix<W>;
    {
        std::vector<W> w(12, R - 1);
        w[0] = 7;
        w[11] = 9;
        JoinBlock<W> block(w);
        W buffer[64];
        EXPECT_TRUE(CBRv2::check_far_overlap<W>(R, *block.words, 11 * sizeof(W), 10, 20, 0, R - 1, buffer, 64));
        std::vector<W> want(12, 0);
        want[0] = 7;
        want[11] = 9;
        EXPECT_EQ(block.read(), want);
    }
    for (const auto& [m, l] : std::vector<std::pair<W, W>>{{5, 5}, {5, 6}, {6, 5}, {0, 1}, {R - 1, R - 2}}) {
        std::vector<W> w(12, 3);
        JoinBlock<W> block(w);
        W buffer[4];
        EXPECT_FALSE(CBRv2::check_far_overlap<W>(R, *block.words, 11 * sizeof(W), 10, 20, m, l, buffer, 4));
        EXPECT_TRUE(block.loads.empty());
        EXPECT_TRUE(block.stores.empty());
    }
}

TEST(CBRv2FarJoin, AnIrreparableJoinNamesTheKernelTheBlockAndBothWords) {
    using W = uint64_t;
    constexpr W R = far_radix<W>;
    for (const auto& [m, l] : std::vector<std::pair<W, W>>{{5, 9}, {0, R - 2}, {R - 1, 1}}) {
        JoinBlock<W> block(std::vector<W>(12, 3));
        W buffer[4];
        try {
            CBRv2::check_far_overlap<W>(R, *block.words, 11 * sizeof(W), 10, 20, m, l, buffer, 4);
            FAIL() << "no exception";
        } catch (const AlgorithmFailedException& e) {
            EXPECT_EQ(e.function, "kvd_CBRv2_ci_btrf_S()");
            EXPECT_EQ(e.message, "Overlap Mismatch:\n    RL = 20\n    Expected = " + std::to_string(m) +
                                     "\n    Actual   = " + std::to_string(l));
        }
        EXPECT_TRUE(block.stores.empty());
    }
}

// A radix word of the output that goes bad in far memory before the join
// reads it: the join's check stops the run, which leaves nothing behind.
TEST(CBRv2FarJoin, ADamagedRadixWordAtAFarJoinStopsARealRun) {
    using W = uint64_t;
    const uint64_t L = 1000;
    const std::vector<W> x = far_random_fraction<W>(L + 200, 17);
    FarReference<W> far(L);
    FarRun<W> run(far.allocator, x, L, kFixed<W> + four_level_ram<W>(L), far.allocator.create_array((L + 3) * 8));
    const uint64_t output_bytes = run.output->size();
    const PersistentMemory* output = run.output.get();
    far.allocator.set_failure_hook([output](const InMemoryFarArray& a, bool store, uint64_t offset, uint64_t bytes) {
        if (&a != output || store || bytes != sizeof(W)) return;
        const_cast<InMemoryFarArray&>(a).data()[offset + 7] ^= 0x40;
    });
    test::CapturingStatusNode sink;
    W overlap = 0;
    try {
        run.run(&sink, &overlap);
        FAIL() << "no exception";
    } catch (const AlgorithmFailedException& e) {
        EXPECT_EQ(e.function, "kvd_CBRv2_ci_btrf_S()");
        EXPECT_EQ(e.message.rfind("Overlap Mismatch:\n    RL = ", 0), 0u) << e.message;
    }
    EXPECT_EQ(far.allocator.bytes_in_use(), output_bytes);
    EXPECT_TRUE(sink.line.empty());
}

TEST(CBRv2FarKernel, ARamOneByteShortOfAnInMemorySubTreeIsRefusedBeforeItLoads) {
    using W = uint64_t;
    const uint64_t L = 1000;
    const std::vector<W> x = far_random_fraction<W>(L + 200, 23);
    // Exactly the RAM of the largest in-memory sub-tree converts (the
    // four-level runs above); a byte less does not.
    const uint64_t ram = four_level_ram<W>(L) - 1;
    ConvertPlanS<W> plan;
    sizing_plan(plan, ram, L);
    ASSERT_EQ(plan.mem_levels, 4u);
    FarReference<W> far(L);
    FarRun<W> run(far.allocator, x, L, kFixed<W> + ram);
    test::CapturingStatusNode sink;
    W overlap = 0;
    try {
        run.run(&sink, &overlap);
        FAIL() << "no exception";
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "kvd_CBRv2_ci_btrf_S<wtype>()");
        EXPECT_EQ(e.buffer_size, ram);
        EXPECT_EQ(e.required_size, ram + 1);
    }
    EXPECT_TRUE(run.ram.guards_intact());
    // Smaller sub-trees below the first full one went through; that one
    // stored nothing.
    EXPECT_LT(run.out_array->bytes_written(), sizeof(W) * (L - (plan.base_len << 4)));
    EXPECT_EQ(far.allocator.bytes_in_use(), 0u);
    EXPECT_TRUE(sink.line.empty());
}

// Nothing at all is touched: the RAM keeps its pattern, no far memory is
// taken, nothing is shown or written.
template <typename W>
void expect_untouched(const FarRun<W>& run, const test::NotingFarAllocator& allocator,
                      const test::CapturingStatusNode& sink, bool ram_too) {
    if (ram_too) {
        const auto* bytes = static_cast<const unsigned char*>(run.ram.data());
        EXPECT_TRUE(std::all_of(bytes, bytes + run.ram.bytes(),
                                [](unsigned char b) { return b == GuardedBlock::kFill; }));
    }
    EXPECT_TRUE(run.ram.guards_intact());
    EXPECT_TRUE(allocator.sizes.empty());
    EXPECT_TRUE(sink.redraws.empty());
    EXPECT_EQ(run.out_array->bytes_written(), 0u);
    EXPECT_EQ(run.input->bytes_read(), 0u);
}

KVP_WORD_TYPED_SUITE(CBRv2FarBudget);

TYPED_TEST(CBRv2FarBudget, BelowTheFixedPartNothingIsTouched) {
    using W = TypeParam;
    const std::vector<W> x = far_random_fraction<W>(1200, 3);
    for (const uint64_t L : {15u, 1000u}) {
        FarReference<W> far(L);
        FarRun<W> run(far.allocator, x, L, kFixed<W> - 1);
        test::CapturingStatusNode sink;
        W overlap = 77;
        EXPECT_EQ(run.run(&sink, &overlap), CBRv2::kFarBudgetTooSmall);
        EXPECT_EQ(overlap, W(77));
        expect_untouched(run, far.allocator, sink, true);
    }
}

TYPED_TEST(CBRv2FarBudget, TheFixedPartAloneConvertsWithoutLevelsAndRefusesLevels) {
    using W = TypeParam;
    const std::vector<W> x = far_random_fraction<W>(1200, 4);
    {
        // Past the first check: the direct kernel needs no RAM.
        FarReference<W> far(15);
        FarRun<W> run(far.allocator, x, 15, kFixed<W>);
        const Words<W> got = run.convert();
        const Words<W> want = in_memory_words<W>(x, 15);
        EXPECT_EQ(got.words, want.words);
        EXPECT_EQ(got.overlap, want.overlap);
    }
    // A plan made with nothing after the fixed part keeps 4 levels in
    // memory; with not one word to stage the input through, the conversion
    // is refused before it takes or shows anything.
    ConvertPlanS<W> plan;
    sizing_plan(plan, 0, 1000);
    EXPECT_EQ(plan.mem_levels, 4u);
    for (const uint64_t extra : {uint64_t(0), sizeof(W) - 1}) {
        SCOPED_TRACE(extra);
        FarReference<W> far(1000);
        FarRun<W> run(far.allocator, x, 1000, kFixed<W> + extra);
        test::CapturingStatusNode sink;
        W overlap = 77;
        EXPECT_EQ(run.run(&sink, &overlap), CBRv2::kFarBudgetTooSmall);
        EXPECT_EQ(overlap, W(77));
        expect_untouched(run, far.allocator, sink, false);
    }
    {
        // One word is a chunk: the run goes on and the table build finds the
        // RAM too small, leaving nothing behind.
        FarReference<W> far(1000);
        FarRun<W> run(far.allocator, x, 1000, kFixed<W> + sizeof(W));
        test::CapturingStatusNode sink;
        W overlap = 0;
        EXPECT_THROW(run.run(&sink, &overlap), BufferTooSmallException);
        EXPECT_TRUE(run.ram.guards_intact());
        EXPECT_EQ(far.allocator.bytes_in_use(), 0u);
        EXPECT_TRUE(sink.line.empty());
    }
}

// The input staged in chunks of the whole RAM after the fixed part, however
// small that is: the chunk count on the labels gives the chunk size.
TYPED_TEST(CBRv2FarBudget, TheInputIsStagedInChunksOfTheRamAfterTheFixedPart) {
    using W = TypeParam;
    const uint64_t L = 1000;
    const std::vector<W> x = far_random_fraction<W>(L + L / 4 + 40, 8);
    const uint64_t ram = four_level_ram<W>(L);
    ConvertPlanS<W> plan;
    sizing_plan(plan, ram, L);
    const uint64_t a = plan.far_work_bytes / sizeof(W);
    const uint64_t k = ram / sizeof(W);
    ASSERT_LT(k, a) << "the staging must take more than one chunk";
    FarReference<W> far(L);
    FarRun<W> run(far.allocator, x, L, kFixed<W> + ram);
    test::CapturingStatusNode sink;
    run.convert(&sink);
    const std::string last = "(" + std::to_string((a + k - 1) / k - 1) + " / " + std::to_string(a / k + 1) + ")";
    EXPECT_TRUE(sink.saw("w:Converting...  |G:(0 / " + std::to_string(a / k + 1) + ")"));
    EXPECT_TRUE(sink.saw("w:Converting...  |G:" + last));
    EXPECT_EQ(run.input->bytes_read(), sizeof(W) * std::min<uint64_t>(a, x.size()));
}

// The n-th far transfer of a run fails: the failure passes out and every
// far object of the run is gone, every label taken off.
TEST(CBRv2FarFailure, AFarTransferFailingMidwayPropagatesAndLeavesNothing) {
    using W = uint64_t;
    const uint64_t L = 1000;
    const std::vector<W> x = far_random_fraction<W>(L + 200, 41);
    uint64_t transfers = 0;
    {
        FarReference<W> far(L);
        far.allocator.set_failure_hook([&transfers](const InMemoryFarArray&, bool, uint64_t, uint64_t) { transfers++; });
        FarRun<W> run(far.allocator, x, L, kFixed<W> + four_level_ram<W>(L));
        run.convert();
    }
    ASSERT_GT(transfers, 10u);
    for (const uint64_t n : {uint64_t(1), transfers / 3, transfers / 2, transfers}) {
        SCOPED_TRACE(n);
        FarReference<W> far(L);
        FarRun<W> run(far.allocator, x, L, kFixed<W> + four_level_ram<W>(L));
        far.allocator.fail_transfer(n);
        test::CapturingStatusNode sink;
        W overlap = 0;
        EXPECT_THROW(run.run(&sink, &overlap), FileIO::FileException);
        EXPECT_EQ(far.allocator.bytes_in_use(), 0u);
        EXPECT_TRUE(sink.line.empty());
        EXPECT_TRUE(run.ram.guards_intact());
    }
}

}  // namespace
}  // namespace kvp
