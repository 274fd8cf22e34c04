// The far form of the CBRv2 power table: the in-memory levels as the
// in-memory builder makes them, the far levels' powers against GMP.
#include "multiply/inert_swap_transform.h"
#include "digits/radix/cbrv2_table.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "functions/newton/newton_fixture.h"
#include "multiply/algorithm_table.h"
#include "multiply/far_products.h"
#include "platform/parallel/shared_parallelizer.h"
#include "radix_oracle.h"

namespace kvp {
namespace {

using test::InMemoryFarAllocator;

using test::AlignedBlock;
using test::Mpz;
using test::R19;

class GmpFarMultiplier final : public test::InertSwapTransform {};

// Far squares by GMP; spectra of one word more than the product.
class GmpSwapAlgorithm final : public SwapAlgorithm<uint64_t> {
public:
    GmpSwapAlgorithm() : SwapAlgorithm<uint64_t>(~uint64_t(0), "GFAR", "GMP far", nullptr, nullptr) {}

    mutable uint64_t squares = 0;

    uint64_t memory_sizes(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t length, const FileAllocator*,
                          uint64_t) const override {
        far_bytes = 8 * length + 8;
        memory_bytes = 64;
        return far_bytes + memory_bytes;
    }
    SwapTransform* build(void* buffer, const FarProductContext&, uint64_t length) const override {
        auto* m = new (buffer) GmpFarMultiplier();
        m->bits = 64 * length;
        m->spectrum_bytes = 8 * length + 8;
        m->scratch_bytes = 64;
        return m;
    }
    void sqr_truncated(std::unique_ptr<PersistentMemory>& result, StatusNode*, const FarProductContext&,
                       FileAllocator& alloc, uint64_t words, uint64_t s, uint64_t e, FarMemory& in, uint64_t offset,
                       uint64_t n) const override {
        squares++;
        std::vector<mp_limb_t> x(n), square(2 * n);
        in.load(x.data(), offset, 8 * n);
        mpn_sqr(square.data(), x.data(), static_cast<mp_size_t>(n));
        result = alloc.create(8 * words);
        result->store(square.data() + s, 0, 8 * (e - s));
    }
    void mul_truncated(std::unique_ptr<PersistentMemory>&, StatusNode*, const FarProductContext&, FileAllocator&,
                       uint64_t, uint64_t, uint64_t, FarMemory&, uint64_t, uint64_t, FarMemory&, uint64_t,
                       uint64_t) const override {
        ADD_FAILURE() << "the table squares only";
    }
    SizedMultiplier* build_in_memory(void*, uint64_t, const ComputeContext&) const override {
        ADD_FAILURE() << "the table builds far multipliers only";
        return nullptr;
    }
};

// The far table the plan and the builder see while the object lives.
struct FarTableScope {
    GmpSwapAlgorithm algorithm;
    AlgorithmTable table{"GMP far", 64};
    FarTableScope() {
        table.add(uint64_t(1) << 40, &algorithm);
        set_far_product_table<uint64_t>(&table);
    }
    ~FarTableScope() { set_far_product_table<uint64_t>(nullptr); }
};

// The in-memory total of a plan for `length` words, which a budget must reach
// to keep all its levels.
uint64_t in_memory_bytes(uint64_t length, uint64_t tasks) {
    ConvertPlanP<uint64_t> p;
    ConvertPlanP<uint64_t>::make(p, R19, length, nullptr, tasks);
    return p.scratch_peak + 8 * length + p.spectrum_peak + p.work_bytes + p.spectrum_offset[p.levels];
}

// R19^(base_len 2^k) without its shift_words[k] zero low words.
std::vector<uint64_t> stored_power(const ConvertPlanP<uint64_t>& plan, uint32_t k) {
    Mpz R, power;
    mpz_import(R.v, 1, -1, 8, 0, 0, &R19);
    mpz_pow_ui(power.v, R.v, plan.base_len << k);
    mpz_tdiv_q_2exp(power.v, power.v, 64 * plan.shift_words[k]);
    std::vector<uint64_t> words((mpz_sizeinbase(power.v, 2) + 63) / 64);
    size_t count = 0;
    mpz_export(words.data(), &count, -1, 8, 0, 0, power.v);
    words.resize(count);
    return words;
}

// A far table of a plan for L words made within `budget` bytes.
struct FarTable {
    // The far multipliers lie in the RAM block, which outlives the plan.
    std::unique_ptr<AlignedBlock> ram;
    MultiplierBuffer in_memory[64];
    ConvertPlanS<uint64_t> plan;
    ConvertPlanSParameters parameters;
    InMemoryFarAllocator allocator;

    FarTable(uint64_t L, uint64_t budget, uint64_t tasks, TransformTableSet* tables) {
        parameters.record = FarProductContext{budget, tasks, nullptr, &shared_parallelizer(), tables};
        ConvertPlanS<uint64_t>::make(plan, parameters, R19, L);
        ram = std::make_unique<AlignedBlock>(CBRv2::far_fixed_bytes<uint64_t>() + budget);
        parameters.record.work = ram->get();
        plan.multipliers = in_memory;
        plan.far_area = ram->get() + CBRv2::far_fixed_bytes<uint64_t>() - 64 * sizeof(MultiplierBuffer);
        kvp_CBRv2_ci_btrf_build_table_S<uint64_t>(nullptr, parameters, allocator, plan);
    }
    ~FarTable() { release_level_multipliers<uint64_t>(plan); }
};

TransformTableSet* start_up(uint64_t tasks) { return test::newton_context(tasks, 2 * 16384 * 64).tables; }

TEST(CBRv2FarTable, FarLevelsHoldThePowersAndTheInMemoryTableIsCopied) {
    const uint64_t L = 8192, tasks = 2;
    TransformTableSet* tables = start_up(tasks);
    FarTableScope far;
    FarTable built(L, in_memory_bytes(8u << 6, tasks), tasks, tables);
    const ConvertPlanS<uint64_t>& plan = built.plan;
    ASSERT_EQ(plan.all_levels, 10u);
    ASSERT_EQ(plan.mem_levels, 6u);

    // The whole table in memory, with the top power it ends with.
    ConvertPlanP<uint64_t> full;
    ConvertPlanP<uint64_t>::make(full, R19, L, &shared_parallelizer(), tasks);
    std::vector<MultiplierBuffer> multipliers(full.levels);
    full.multipliers = multipliers.data();
    AlignedBlock table(full.spectrum_offset[full.levels]), work(full.work_bytes), scratch(full.spectrum_peak + full.scratch_peak);
    uint64_t top_len = 0;
    kvp_CBRv2_ci_btrf_build_table<uint64_t>(tables, nullptr, full, table.get(), &top_len,
                                            reinterpret_cast<uint64_t*>(work.get()), scratch.get(),
                                            &shared_parallelizer());

    std::vector<unsigned char> copied(plan.mem_spectra_bytes);
    ASSERT_EQ(plan.far_table->size(), plan.mem_spectra_bytes);
    plan.far_table->load(copied.data(), 0, copied.size());
    EXPECT_EQ(std::memcmp(copied.data(), table.get(), copied.size()), 0);

    for (uint32_t k = plan.mem_levels; k < plan.all_levels; k++) {
        ASSERT_NE(plan.far_spectra[k], nullptr) << k;
        ASSERT_NE(plan.far_multiplier[k], nullptr) << k;
        const uint64_t bytes = (8 * plan.mul_len[k] + 8 + 63) / 64 * 64;
        ASSERT_EQ(plan.far_spectra[k]->size(), bytes) << k;
        std::vector<uint64_t> got(bytes / 8);
        plan.far_spectra[k]->load(got.data(), 0, bytes);
        std::vector<uint64_t> expect = stored_power(plan, k);
        expect.resize(got.size(), 0);
        EXPECT_EQ(got, expect) << k;
    }
    // The top power matches the one the in-memory builder ended with.
    std::vector<uint64_t> top(top_len);
    plan.far_spectra[9]->load(top.data(), 0, 8 * top_len);
    EXPECT_EQ(std::memcmp(top.data(), work.get(), 8 * top_len), 0);
    EXPECT_EQ(far.algorithm.squares, 3u);  // the first far level squares in memory
    for (uint32_t k = 0; k < plan.mem_levels; k++) EXPECT_EQ(plan.far_spectra[k], nullptr) << k;
    release_level_multipliers<uint64_t>(full);
}

TEST(CBRv2FarTable, WithoutFarLevelsOnlyTheTableIsCopied) {
    const uint64_t L = 1000, tasks = 1;
    TransformTableSet* tables = start_up(tasks);
    FarTableScope far;
    FarTable built(L, in_memory_bytes(L, tasks), tasks, tables);
    EXPECT_EQ(built.plan.mem_levels, built.plan.all_levels);
    ASSERT_NE(built.plan.far_table, nullptr);
    EXPECT_EQ(built.plan.far_table->size(), built.plan.mem_spectra_bytes);
    for (const auto& spectrum : built.plan.far_spectra) EXPECT_EQ(spectrum, nullptr);
    EXPECT_EQ(far.algorithm.squares, 0u);
}

TEST(CBRv2FarTable, ABudgetWithoutRoomForWorkWordsIsRefused) {
    TransformTableSet* tables = start_up(1);
    FarTableScope far;
    ConvertPlanSParameters parameters;
    parameters.record = FarProductContext{1, 1, nullptr, &shared_parallelizer(), tables};
    ConvertPlanS<uint64_t> plan;
    ConvertPlanS<uint64_t>::make(plan, parameters, R19, 8192);
    AlignedBlock ram(CBRv2::far_fixed_bytes<uint64_t>() + 64);
    parameters.record.work = ram.get();
    MultiplierBuffer in_memory[64];
    plan.multipliers = in_memory;
    plan.far_area = ram.get();
    InMemoryFarAllocator allocator;
    EXPECT_THROW(kvp_CBRv2_ci_btrf_build_table_S<uint64_t>(nullptr, parameters, allocator, plan),
                 BufferTooSmallException);
    EXPECT_EQ(plan.far_table, nullptr);
}

}  // namespace
}  // namespace kvp
