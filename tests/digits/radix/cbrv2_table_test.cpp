// The far form of the CBRv2 power table over far transforms that run: the
// in-memory levels as the in-memory builder makes them, each far level's
// power forward-transformed once into the spectrum it keeps and the later
// powers squared from those spectra, the residue check on every far power,
// and the memory the plan reports. On the reference far transform (whose
// spectrum is the operand itself) against GMP and its call journal, and on
// the Vector Transform's far transform of the start-up tables.
#include "digits/radix/cbrv2_table.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "algorithms/reference_far_setup.h"
#include "console_capture.h"
#include "core/exceptions.h"
#include "core/sizes.h"
#include "farmemory/in_memory_far.h"
#include "functions/newton/newton_fixture.h"
#include "multiply/algorithm_table.h"
#include "multiply/far_products.h"
#include "multiply/swap_transform.h"
#include "numbers/swap_context.h"
#include "platform/parallel/shared_parallelizer.h"
#include "radix_oracle.h"

namespace kvp {
namespace {

using test::AlignedBlock;
using test::GuardedBlock;
using test::InMemoryFarAllocator;
using test::InMemoryFarArray;
using test::Mpz;
using test::R19;

template <typename W>
constexpr W table_radix() {
    return sizeof(W) == 8 ? W(R19) : W(1000000000u);
}

// The in-memory total of a plan for `length` words, which a budget must reach
// to keep all its levels.
template <typename W>
uint64_t in_memory_bytes(uint64_t length, uint64_t tasks) {
    ConvertPlanP<W> p;
    ConvertPlanP<W>::make(p, table_radix<W>(), length, nullptr, tasks);
    return p.scratch_peak + sizeof(W) * length + p.spectrum_peak + p.work_bytes + p.spectrum_offset[p.levels];
}

// radix^(base_len 2^k) without its shift_words[k] zero low words.
template <typename W>
std::vector<W> stored_power(const ConvertPlanP<W>& plan, uint32_t k) {
    Mpz R, power;
    const W radix = table_radix<W>();
    mpz_import(R.v, 1, -1, sizeof(W), 0, 0, &radix);
    mpz_pow_ui(power.v, R.v, plan.base_len << k);
    mpz_tdiv_q_2exp(power.v, power.v, 8 * sizeof(W) * plan.shift_words[k]);
    std::vector<W> words((mpz_sizeinbase(power.v, 2) + 8 * sizeof(W) - 1) / (8 * sizeof(W)));
    size_t count = 0;
    mpz_export(words.data(), &count, -1, sizeof(W), 0, 0, power.v);
    words.resize(count);
    return words;
}

template <typename W>
std::vector<W> product_words(const std::vector<W>& a, const std::vector<W>& b, uint64_t words) {
    Mpz x, y;
    test::mpz_from_words(x, a.data(), a.size());
    test::mpz_from_words(y, b.data(), b.size());
    mpz_mul(x.v, x.v, y.v);
    return test::words_from_mpz<W>(x, words);
}

// A far table of a plan for L words made within `budget` bytes, built by
// build() in a RAM block of exactly the fixed part and the budget.
template <typename W>
struct FarTable {
    // The far multipliers lie in the RAM block, which outlives the plan.
    std::unique_ptr<GuardedBlock> ram;
    MultiplierBuffer in_memory[64];
    ConvertPlanS<W> plan;
    ConvertPlanSParameters parameters;
    FileAllocator& allocator;

    FarTable(FileAllocator& far, uint64_t L, uint64_t budget, uint64_t tasks, TransformTableSet* tables)
        : allocator(far) {
        parameters.record = FarProductContext{budget, tasks, nullptr, &shared_parallelizer(), tables};
        ConvertPlanS<W>::make(plan, parameters, table_radix<W>(), L);
        ram = std::make_unique<GuardedBlock>(CBRv2::far_fixed_bytes<W>() + budget, 0);
        parameters.record.work = ram->data();
        plan.multipliers = in_memory;
        plan.far_area = static_cast<unsigned char*>(ram->data()) + CBRv2::far_fixed_bytes<W>() -
                        64 * sizeof(MultiplierBuffer);
    }
    ~FarTable() { release_level_multipliers<W>(plan); }

    void build(StatusNode* sink = nullptr) { kvp_CBRv2_ci_btrf_build_table_S<W>(sink, parameters, allocator, plan); }

    // A workspace for products through the plan's far transforms.
    SwapScanContext scan(AlignedBlock& block, uint64_t bytes) const {
        return SwapScanContext{nullptr,        bytes, parameters.record.tasks, block.get(), &shared_parallelizer(),
                               &default_async_launcher(), parameters.record.tables};
    }

    // x times the power of far level k, product words [0, words), through
    // the level's far transform and its kept spectrum.
    std::vector<W> times_level(uint32_t k, const std::vector<W>& x, uint64_t words) const {
        const SwapTransform& t = *plan.far_multiplier[k];
        AlignedBlock block(t.scratch_bytes + 4096);
        const SwapScanContext ctx = scan(block, t.scratch_bytes + 4096);
        InMemoryFarArray operand(sizeof(W) * x.size()), spectrum(t.spectrum_bytes), out(sizeof(W) * words);
        operand.store(x.data(), 0, sizeof(W) * x.size());
        if constexpr (sizeof(W) == 8) {
            t.forward64(nullptr, ctx, spectrum, 0, x.size(), operand, 0);
            t.fmul(nullptr, ctx, spectrum, 0, *plan.far_spectra[k], 0);
            t.inverse64(nullptr, ctx, spectrum, 0, 0, out, 0, words);
        } else {
            t.forward(nullptr, ctx, spectrum, 0, x.size(), operand, 0);
            t.fmul(nullptr, ctx, spectrum, 0, *plan.far_spectra[k], 0);
            t.inverse(nullptr, ctx, spectrum, 0, 0, out, 0, words);
        }
        std::vector<W> got(words);
        out.load(got.data(), 0, sizeof(W) * words);
        return got;
    }

    // Every far level's kept spectrum gives its power (times one) and a
    // whole product of the level's length against GMP.
    void expect_spectra_serve_products() const {
        std::mt19937_64 rng(71);
        for (uint32_t k = plan.mem_levels; k < plan.all_levels; k++) {
            SCOPED_TRACE(testing::Message() << "level " << k);
            const std::vector<W> power = stored_power<W>(plan, k);
            EXPECT_EQ(times_level(k, {W(1)}, power.size()), power);
            const uint64_t n = plan.mul_len[k] - power.size();
            const std::vector<W> x = test::random_words<W>(rng, n);
            EXPECT_EQ(times_level(k, x, plan.mul_len[k]), product_words<W>(x, power, plan.mul_len[k]));
        }
    }
};

TransformTableSet* start_up(uint64_t tasks) { return test::newton_context(tasks, 2 * 16384 * 64).tables; }

// The in-memory table of the whole plan for L words and the top power it ends
// with.
struct InMemoryTable {
    ConvertPlanP<uint64_t> full;
    std::vector<MultiplierBuffer> multipliers;
    std::unique_ptr<AlignedBlock> table, work, scratch;
    uint64_t top_len = 0;

    InMemoryTable(uint64_t L, uint64_t tasks, TransformTableSet* tables) {
        ConvertPlanP<uint64_t>::make(full, R19, L, &shared_parallelizer(), tasks);
        multipliers.resize(full.levels);
        full.multipliers = multipliers.data();
        table = std::make_unique<AlignedBlock>(full.spectrum_offset[full.levels]);
        work = std::make_unique<AlignedBlock>(full.work_bytes);
        scratch = std::make_unique<AlignedBlock>(full.spectrum_peak + full.scratch_peak);
        kvp_CBRv2_ci_btrf_build_table<uint64_t>(tables, nullptr, full, table->get(), &top_len,
                                                reinterpret_cast<uint64_t*>(work->get()), scratch->get(),
                                                &shared_parallelizer());
    }
    ~InMemoryTable() { release_level_multipliers<uint64_t>(full); }
};

// The reference transform's spectrum: its header and operand words.
std::vector<uint64_t> reference_operand(PersistentMemory& spectrum) {
    uint64_t header[8] = {};
    spectrum.load(header, 0, sizeof(header));
    EXPECT_EQ(header[0], uint64_t(test::ReferenceSwapTransform::linear));
    EXPECT_EQ(header[1] % 2, 0u);
    std::vector<uint64_t> words(header[1] / 2);
    if (!words.empty()) spectrum.load(words.data(), sizeof(header), 8 * words.size());
    return words;
}

TEST(CBRv2FarTable, FarLevelsKeepTheSpectraOfThePowersAndTheInMemoryTableIsCopied) {
    const uint64_t L = 8192, tasks = 2;
    TransformTableSet* tables = start_up(tasks);
    test::ReferenceFarSetup<uint64_t> far;
    FarTable<uint64_t> built(far.allocator, L, in_memory_bytes<uint64_t>(8u << 6, tasks), tasks, tables);
    built.build();
    const ConvertPlanS<uint64_t>& plan = built.plan;
    ASSERT_EQ(plan.all_levels, 10u);
    ASSERT_EQ(plan.mem_levels, 6u);
    EXPECT_TRUE(built.ram->guards_intact());

    const InMemoryTable whole(L, tasks, tables);
    std::vector<unsigned char> copied(plan.mem_spectra_bytes);
    ASSERT_EQ(plan.far_table->size(), plan.mem_spectra_bytes);
    plan.far_table->load(copied.data(), 0, copied.size());
    EXPECT_EQ(std::memcmp(copied.data(), whole.table->get(), copied.size()), 0);

    for (uint32_t k = plan.mem_levels; k < plan.all_levels; k++) {
        ASSERT_NE(plan.far_spectra[k], nullptr) << k;
        ASSERT_NE(plan.far_multiplier[k], nullptr) << k;
        // Each level's transform is built for its product length, and its
        // spectrum is the stored power forward-transformed.
        EXPECT_EQ(plan.far_multiplier[k]->bits, 64 * plan.mul_len[k]) << k;
        EXPECT_EQ(plan.far_spectra[k]->size(), round_up_64(plan.far_multiplier[k]->spectrum_bytes)) << k;
        EXPECT_EQ(reference_operand(*plan.far_spectra[k]), stored_power<uint64_t>(plan, k)) << k;
    }
    // The top power matches the one the in-memory builder ended with.
    const std::vector<uint64_t> top = reference_operand(*plan.far_spectra[9]);
    ASSERT_EQ(top.size(), whole.top_len);
    EXPECT_EQ(std::memcmp(top.data(), whole.work->get(), 8 * whole.top_len), 0);
    for (uint32_t k = 0; k < plan.mem_levels; k++) EXPECT_EQ(plan.far_spectra[k], nullptr) << k;
    // No far product goes round the table: the algorithm is only asked for
    // its transforms.
    EXPECT_EQ(far.algorithm.in_memory, 0u);
}

TEST(CBRv2FarTable, EachFarPowerIsTransformedOnceAndLaterPowersAreSquaredFromKeptSpectra) {
    const uint64_t L = 8192, tasks = 2;
    TransformTableSet* tables = start_up(tasks);
    test::ReferenceFarSetup<uint64_t> far;
    FarTable<uint64_t> built(far.allocator, L, in_memory_bytes<uint64_t>(8u << 6, tasks), tasks, tables);
    const std::vector<uint64_t> sized = far.algorithm.built;  // the plan's sizing
    built.build();
    const ConvertPlanS<uint64_t>& plan = built.plan;
    ASSERT_EQ(plan.mem_levels, 6u);

    // The build makes one transform per far level, for its product length.
    const std::vector<uint64_t> made(far.algorithm.built.begin() + static_cast<int64_t>(sized.size()),
                                     far.algorithm.built.end());
    EXPECT_EQ(made, std::vector<uint64_t>(plan.mul_len + 6, plan.mul_len + 10));
    // Level 6 from RAM; each later one squared pointwise from the previous
    // level's kept spectrum into a spectrum of its own, inverse-transformed,
    // then forward-transformed once (32-bit counts).
    std::vector<std::string> expect = {"forward " + std::to_string(2 * stored_power<uint64_t>(plan, 6).size())};
    for (uint32_t k = 7; k < 10; k++) {
        expect.push_back("fsqr");
        expect.push_back("inverse 0 " + std::to_string(4 * stored_power<uint64_t>(plan, k - 1).size()));
        expect.push_back("forward " + std::to_string(2 * stored_power<uint64_t>(plan, k).size()));
    }
    EXPECT_EQ(far.algorithm.journal, expect);
    // The squares left the kept spectra as they were: each still gives its
    // level's products.
    built.expect_spectra_serve_products();
}

TEST(CBRv2FarTable, ThirtyTwoBitWordsKeepTheirPowers) {
    const uint64_t L = 8192, tasks = 1;
    TransformTableSet* tables = start_up(tasks);
    test::ReferenceFarSetup<uint32_t> far;
    FarTable<uint32_t> built(far.allocator, L, in_memory_bytes<uint32_t>(8u << 5, tasks), tasks, tables);
    built.build();
    ASSERT_EQ(built.plan.mem_levels, 5u);
    ASSERT_EQ(built.plan.all_levels, 10u);
    EXPECT_EQ(std::count_if(far.algorithm.journal.begin(), far.algorithm.journal.end(),
                            [](const std::string& call) { return call.rfind("forward", 0) == 0; }),
              5);
    built.expect_spectra_serve_products();
}

TEST(CBRv2FarTable, WithoutFarLevelsOnlyTheTableIsCopied) {
    const uint64_t L = 1000, tasks = 1;
    TransformTableSet* tables = start_up(tasks);
    test::ReferenceFarSetup<uint64_t> far;
    FarTable<uint64_t> built(far.allocator, L, in_memory_bytes<uint64_t>(L, tasks), tasks, tables);
    built.build();
    EXPECT_EQ(built.plan.mem_levels, built.plan.all_levels);
    ASSERT_NE(built.plan.far_table, nullptr);
    EXPECT_EQ(built.plan.far_table->size(), built.plan.mem_spectra_bytes);
    for (const auto& spectrum : built.plan.far_spectra) EXPECT_EQ(spectrum, nullptr);
    EXPECT_TRUE(far.algorithm.journal.empty());
}

TEST(CBRv2FarTable, ABudgetWithoutRoomForWorkWordsIsRefused) {
    TransformTableSet* tables = start_up(1);
    test::ReferenceFarSetup<uint64_t> far;
    ConvertPlanSParameters parameters;
    parameters.record = FarProductContext{1, 1, nullptr, &shared_parallelizer(), tables};
    ConvertPlanS<uint64_t> plan;
    ConvertPlanS<uint64_t>::make(plan, parameters, R19, 8192);
    AlignedBlock ram(CBRv2::far_fixed_bytes<uint64_t>() + 64);
    parameters.record.work = ram.get();
    MultiplierBuffer in_memory[64];
    plan.multipliers = in_memory;
    plan.far_area = ram.get();
    EXPECT_THROW(kvp_CBRv2_ci_btrf_build_table_S<uint64_t>(nullptr, parameters, far.allocator, plan),
                 BufferTooSmallException);
    EXPECT_EQ(plan.far_table, nullptr);
    EXPECT_TRUE(far.algorithm.journal.empty());
}

// The build stops at far level `level`, before that level's spectrum is
// made: by the residue check of its power, with the red report, or (with a
// message) by the failure a far transform's own check raises.
void expect_build_stops(FarTable<uint64_t>& built, uint32_t level, const char* message = nullptr) {
    test::ConsoleCapture console;
    try {
        built.build();
        ADD_FAILURE() << "no exception";
    } catch (const AlgorithmFailedException& e) {
        EXPECT_EQ(e.function, message == nullptr ? "kvp_CBRv2_ci_btrf_build_table_S()" : "");
        EXPECT_EQ(e.message, message == nullptr ? "Power Hash Mismatch" : message);
    }
    const std::string out = console.output();
    for (const char* text : {"Radix Conversion: Power Hash Mismatch", "Expected", "Actual  "})
        EXPECT_EQ(out.find(text) != std::string::npos, message == nullptr) << text;
    for (uint32_t k = built.plan.mem_levels; k < level; k++) EXPECT_NE(built.plan.far_spectra[k], nullptr) << k;
    EXPECT_EQ(built.plan.far_spectra[level], nullptr);
}

// Flips one bit of byte `at` (past the end: the middle byte) of the first
// array that `pick` chooses, as it is first read: far memory that went bad
// after it was written.
template <typename Pick>
void corrupt_first_read(InMemoryFarAllocator& allocator, Pick pick, uint64_t at) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    allocator.set_failure_hook([=](const InMemoryFarArray& array, bool store, uint64_t, uint64_t) {
        if (store || *done || !pick(array)) return;
        *done = true;
        const_cast<InMemoryFarArray&>(array).data()[at < array.size() ? at : array.size() / 2] ^= 0x10;
    });
}

TEST(CBRv2FarTable, ADamagedKeptSpectrumFailsTheNextPowersResidueCheck) {
    const uint64_t tasks = 2;
    TransformTableSet* tables = start_up(tasks);
    test::ReferenceFarSetup<uint64_t> far;
    FarTable<uint64_t> built(far.allocator, 8192, in_memory_bytes<uint64_t>(8u << 6, tasks), tasks, tables);
    const ConvertPlanS<uint64_t>& plan = built.plan;
    ASSERT_EQ(plan.mem_levels, 6u);
    // Level 7's spectrum, in its operand words, when level 8 squares from it.
    corrupt_first_read(
        far.allocator, [&plan](const InMemoryFarArray& a) { return plan.far_spectra[7].get() == &a; },
        test::ReferenceSwapTransform::header_bytes + 8 * 100 + 3);
    expect_build_stops(built, 8);
}

TEST(CBRv2FarTable, ADamagedPowerWordFailsItsResidueCheck) {
    const uint64_t tasks = 2;
    TransformTableSet* tables = start_up(tasks);
    for (const uint32_t level : {6u, 8u}) {
        SCOPED_TRACE(level);
        test::ReferenceFarSetup<uint64_t> far;
        FarTable<uint64_t> built(far.allocator, 8192, in_memory_bytes<uint64_t>(8u << 6, tasks), tasks, tables);
        ASSERT_EQ(built.plan.mem_levels, 6u);
        // The first far power is stored as it is (c words); later ones are
        // the previous power's whole square (2c words).
        const uint64_t words = level == 6 ? stored_power<uint64_t>(built.plan, 6).size()
                                          : 2 * stored_power<uint64_t>(built.plan, level - 1).size();
        for (uint32_t k = 6; k < 10; k++) ASSERT_NE(8 * words, round_up_64(8 * built.plan.mul_len[k] + 8 + 64)) << k;
        ASSERT_NE(8 * words, built.plan.mem_spectra_bytes);
        corrupt_first_read(
            far.allocator, [words](const InMemoryFarArray& a) { return a.size() == 8 * words; }, 8 * (words / 2) + 5);
        expect_build_stops(built, level);
    }
}

TEST(CBRv2FarTable, ThePlansFiguresCoverWhatTheBuildTakes) {
    const uint64_t L = 8192, tasks = 2;
    TransformTableSet* tables = start_up(tasks);
    test::ReferenceFarSetup<uint64_t> far;
    // The RAM figure of a plan made within a larger budget, which keeps the
    // same levels when it is the budget.
    ConvertPlanS<uint64_t> sizing;
    ConvertPlanSParameters parameters;
    parameters.record = FarProductContext{in_memory_bytes<uint64_t>(8u << 6, tasks) + 4096, tasks};
    ConvertPlanS<uint64_t>::make(sizing, parameters, R19, L);
    ASSERT_EQ(sizing.mem_levels, 6u);
    FarTable<uint64_t> built(far.allocator, L, sizing.ram_bytes, tasks, tables);
    ASSERT_EQ(built.plan.mem_levels, 6u);
    EXPECT_EQ(built.plan.ram_bytes, sizing.ram_bytes);
    built.build();
    // RAM: the build stayed inside the fixed part and ram_bytes.
    EXPECT_TRUE(built.ram->guards_intact());
    // Far memory: the peak stays within far_bytes, and what stays is the
    // copied table and the kept spectra.
    EXPECT_LE(far.allocator.bytes_peak(), built.plan.far_bytes);
    EXPECT_EQ(far.allocator.bytes_in_use(), built.plan.all_spectra_bytes);
    EXPECT_EQ(far.allocator.sizes.size(), 1u + 2 + 3 * 3);  // the table; power, spectrum; then square, power, spectrum
}

// The Vector Transform's far transform, the start-up far table's choice for
// these lengths, with a budget that holds what the plan asks for (its far
// transforms' workspaces included): two far levels.
TEST(CBRv2FarTable, TheVectorTransformsFarLevelsGiveThePowersAndTheirProducts) {
    const uint64_t L = 32768, tasks = 2;
    TransformTableSet* tables = test::newton_context(tasks, 2 * 32768 * 64).tables;
    uint64_t budget = in_memory_bytes<uint64_t>(8u << 10, tasks) + 4096;
    {
        ConvertPlanS<uint64_t> sizing;
        ConvertPlanSParameters parameters;
        parameters.record = FarProductContext{budget, tasks};
        ConvertPlanS<uint64_t>::make(sizing, parameters, R19, L);
        budget = std::max(budget, sizing.ram_bytes);
    }
    test::NotingFarAllocator allocator;
    FarTable<uint64_t> built(allocator, L, budget, tasks, tables);
    ASSERT_EQ(built.plan.mem_levels, 10u);
    ASSERT_EQ(built.plan.all_levels, 12u);
    EXPECT_LE(built.plan.ram_bytes, budget);
    for (uint32_t k = 10; k < 12; k++) {
        MultiplierBuffer buffer;
        SwapTransformGuard t(far_build_multiplier<uint64_t>(&buffer, built.parameters.record, built.plan.mul_len[k]));
        ASSERT_STREQ(t->tag(), "VST") << k;
        EXPECT_LE(t->scratch_bytes, built.plan.ram_bytes) << k;
    }
    built.build();
    EXPECT_TRUE(built.ram->guards_intact());
    EXPECT_LE(allocator.bytes_peak(), built.plan.far_bytes);
    EXPECT_EQ(allocator.bytes_in_use(), built.plan.all_spectra_bytes);
    built.expect_spectra_serve_products();

    // A spectrum damaged in far memory fails the coefficient check of the
    // next level's square; a damaged power word fails its residue check.
    {
        test::NotingFarAllocator damaged;
        FarTable<uint64_t> again(damaged, L, budget, tasks, tables);
        const ConvertPlanS<uint64_t>& plan = again.plan;
        corrupt_first_read(
            damaged, [&plan](const InMemoryFarArray& a) { return plan.far_spectra[10].get() == &a; }, ~uint64_t(0));
        expect_build_stops(again, 11, "Coefficient is too large.");
    }
    {
        test::NotingFarAllocator damaged;
        FarTable<uint64_t> again(damaged, L, budget, tasks, tables);
        const uint64_t words = 2 * stored_power<uint64_t>(again.plan, 10).size();
        ASSERT_NE(8 * words, again.plan.mem_spectra_bytes);
        for (uint32_t k = 10; k < 12; k++) {
            MultiplierBuffer buffer;
            SwapTransformGuard t(far_build_multiplier<uint64_t>(&buffer, again.parameters.record, again.plan.mul_len[k]));
            ASSERT_NE(8 * words, round_up_64(t->spectrum_bytes)) << k;
        }
        corrupt_first_read(
            damaged, [words](const InMemoryFarArray& a) { return a.size() == 8 * words; }, 8 * (words / 2) + 2);
        expect_build_stops(again, 11);
    }
}

}  // namespace
}  // namespace kvp
