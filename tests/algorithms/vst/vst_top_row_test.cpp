// The Vector Transform's longest row, (10, 3, 39) of 81 * 2^42 bits: its
// primes have roots of order 3 * 2^39 and no higher, so the row runs cyclic
// (its tables build, its cyclic twiddles are roots of exactly its length) and
// its twisted form is refused in memory and in far memory before anything
// runs, while the twisted half one level lower, which the products use,
// prepares. No product at that length fits any machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "algorithms/module_tables.h"
#include "core/exceptions.h"
#include "multiply/param_record.h"
#include "multiply/table_sizers.h"
#include "multiply/twiddle_sizer.h"
#include "platform/aligned_malloc.h"
#include "support/guarded_block.h"
#include "transforms/module_transform.h"
#include "transforms/ntt/ntt_sizing.h"
#include "transforms/ntt/ntt_swap_transform.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/vst/drivers/vst_drivers.h"
#include "transforms/vst/drivers/vst_swap_kernel.h"
#include "transforms/vst/kernels/vst_kernel_oracle.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/kernels/vst_output_kernels.h"
#include "transforms/vst/passes/vst_row_twiddles.h"
#include "transforms/vst/tables/vst_tables.h"
#include "transforms/vst/vst_module.h"
#include "transforms/vst/vst_params.h"

namespace kvp {
namespace {

constexpr int32_t kPrimes = 10, kBase = 3, kTop = 39;

class VstTopRowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (vst_module.sizing.default_rows.empty()) build_multiplication_module_tables();
    }

    // The row with the levels the class gives it written out, so that the
    // tables built for the row alone hold them.
    static ParamRecord row(int32_t k) {
        const ParamRecord bare = make_param_record(vst_module, kPrimes, kBase, k, 0, 0, 0);
        const NttPlan plan = NttTransform(vst_module, bare, 1).plan;
        return make_param_record(vst_module, kPrimes, kBase, k, int32_t(plan.kernel_levels),
                                 int32_t(plan.body_levels), int32_t(plan.outer_levels));
    }
};

// The tables of one row in a table set.
struct Built {
    explicit Built(const ParamRecord& r) {
        void* b = nullptr;
        TwiddleSizer::allocate_for_params(b, vst_module, r);
        block.reset(b);
        set.limit = r.length;
        set.tables_of(vst_module) = block.get();
    }
    const VstTables& tables() const { return vst_table_record(block.get(), kPrimes, kBase); }
    std::unique_ptr<void, AlignedBlockRelease> block;
    TransformTableSet set;
};

// A run of the class's row without regions: prepare reads no region.
struct BareRun {
    BareRun(const NttTransform& t, const void* tables, bool cyclic)
        : run{nullptr, &t.plan, cyclic, t.levels, t.split_levels, nullptr, nullptr, nullptr, nullptr, t.tasks,
              &t.params, tables, plan} {}
    alignas(64) unsigned char plan[ntt_module_plan_bytes];
    NttRun run;
};

bool expect_refused(const std::function<void()>& f, const char* what) {
    try {
        f();
        ADD_FAILURE() << what << ": no exception";
        return false;
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "VST") << what;
        EXPECT_EQ(e.message, "The twisted transform of a row at its prime set's top level is not possible.") << what;
        return true;
    }
}

// Every prime of the set has roots of order 3 * 2^39, and seven of them no
// root of order 2^40: p - 1 has exactly 39 factors 2.
TEST_F(VstTopRowTest, ThePrimesReachTheRowsLengthAndNoFurther) {
    const VstTableSpec& spec = *vst_find_spec(kPrimes, kBase);
    ASSERT_EQ(spec.root_log2, kTop);
    int common = 64;
    for (int j = 0; j < kPrimes; j++) {
        const uint64_t p = uint64_t(spec.prime_values[j]);
        EXPECT_EQ((p - 1) % 3, 0u) << j;
        common = std::min(common, __builtin_ctzll(p - 1));
    }
    EXPECT_EQ(common, kTop);
    // The row is the last of the tables, accepted, and its length is the
    // module's largest product.
    const ParamRow last = vst_module.sizing.default_rows.back();
    EXPECT_EQ(std::vector<int>({last.p, last.m, last.k}), std::vector<int>({kPrimes, kBase, kTop}));
    EXPECT_FALSE(vst_row_refused(last));
    EXPECT_EQ(cbitlen(last, vst_module.sizing.unit_bits), uint64_t(81) << 42);
    EXPECT_EQ(vst_module.max_bits, uint64_t(81) << 42);
    // 3 * 2^39 points of 9 * 24 bits: a coefficient stays below half the
    // modulus, and the check passes every top column a true product leaves.
    Built built(row(kTop));
    const VstTables& tables = built.tables();
    EXPECT_GT(vst_coefficient_limit(kTop, tables), (uint64_t(3) << kTop) + 16);
}

// The tables built for the row hold its prime records; the cyclic fill over
// the whole transform gives block 1 the root r of order exactly 3 * 2^39.
TEST_F(VstTopRowTest, TheRowsTablesBuildAndItsCyclicTwiddlesAreRootsOfItsLength) {
    const ParamRecord top = row(kTop);
    Built built(top);
    const VstTables& tables = built.tables();
    ASSERT_NE(tables.prime_records, nullptr);
    EXPECT_EQ(tables.spec, vst_find_spec(kPrimes, kBase));
    VstLayout layout;
    layout.pick_kernel(kBase, int32_t(NttTransform(vst_module, top, 1).plan.kernel_levels));
    ASSERT_NE(layout.kernel, nullptr);
    const uint32_t index_levels = uint32_t(kTop) - layout.kernel_levels;
    std::vector<RowTwiddleState> states(size_t(kPrimes) << 2);
    const uint64_t n = uint64_t(kBase) << kTop;
    for (bool inverse : {false, true}) {
        RowTwiddleTable table{};
        (inverse ? vst_fill_rows_inv : vst_fill_rows_fwd)(table, states.data(), tables, layout, index_levels, 2);
        for (int j = 0; j < kPrimes; j++) {
            SCOPED_TRACE(std::string(inverse ? "inverse" : "forward") + " prime " + std::to_string(j));
            const int64_t p = int64_t(tables.prime_records[j].prime_scalar);
            // Block 1 sits at position 2 of two row levels; its point 1 gets r.
            const int64_t r = vst_oracle::residue(RowTwiddleTable::rows_of(table, uint32_t(j))[2].current.lane[1], p);
            EXPECT_EQ(vst_oracle::power(r, n, p), 1);
            EXPECT_NE(vst_oracle::power(r, n / 2, p), 1);
            EXPECT_NE(vst_oracle::power(r, n / 3, p), 1);
        }
    }
}

// The twisted form of the row is refused before any word is read or any
// scratch written, in memory and in far memory; its cyclic form prepares,
// and so does the twisted form of the half the products run.
TEST_F(VstTopRowTest, TheTwistedFormIsRefusedAndTheHalfOneLevelLowerPrepares) {
    const ParamRecord top = row(kTop);
    Built built(top);
    const NttTransform t(vst_module, top, 1);
    const TransformContext ctx{1, nullptr, nullptr, &built.set};
    // Room a refused operation must never touch, guards and all.
    test::GuardedArray<unsigned char> work(256, 0xA5, 64, 64), spectrum(256, 0xA5, 64, 64);
    std::vector<uint32_t> words(64, 0x12345678u);
    BareRun cyclic(t, built.block.get(), true);
    EXPECT_NO_THROW(vst_ntt_drivers()->prepare(cyclic.run));
    // Unrefused, the operations below would run a transform of 3 * 2^39
    // points in a few bytes.
    BareRun bare_twisted(t, built.block.get(), false);
    ASSERT_TRUE(expect_refused([&] { vst_ntt_drivers()->prepare(bare_twisted.run); }, "prepare"));
    NttTransform twisted = t;
    void* w = work.data();
    void* s = spectrum.data();
    expect_refused([&] { twisted.forward_negacyclic(ctx, w, s, words.data(), 64); }, "forward");
    expect_refused([&] { twisted.inverse_negacyclic(ctx, w, w, s, words.data()); }, "inverse");
    EXPECT_TRUE(work.untouched());
    EXPECT_TRUE(spectrum.untouched());
    EXPECT_EQ(words, std::vector<uint32_t>(64, 0x12345678u));

    const ParamRecord half = ntt_half_record(vst_module, top);
    ASSERT_EQ(half.k, kTop - 1);
    const NttTransform h(vst_module, half, 1);
    const Built half_built(half);
    BareRun lower(h, half_built.block.get(), false);
    EXPECT_NO_THROW(vst_ntt_drivers()->prepare(lower.run));

    // The far arithmetic refuses the row's twisted forward and inverse when
    // it makes the operation's kernel, before any pass.
    const NttSwapTransform far(vst_module, top, 0, 4096, 1);
    for (NttSwapPhase phase : {NttSwapPhase::forward, NttSwapPhase::inverse}) {
        NttSwapRun run;
        run.transform = &far;
        run.table_block = built.block.get();
        run.phase = phase;
        run.cyclic = false;
        NttSwapKernelStorage storage;
        expect_refused([&] { vst_swap_drivers()->kernel(storage, run); },
                       phase == NttSwapPhase::inverse ? "far inverse" : "far forward");
    }
    // The cyclic forward, and the block pass (one form for both), are made.
    for (bool cyclic : {true, false}) {
        NttSwapRun run;
        run.transform = &far;
        run.table_block = built.block.get();
        run.phase = cyclic ? NttSwapPhase::forward : NttSwapPhase::pointwise;
        run.cyclic = cyclic;
        NttSwapKernelStorage storage;
        NttSwapKernel* kernel = vst_swap_drivers()->kernel(storage, run);
        ASSERT_NE(kernel, nullptr);
        kernel->~NttSwapKernel();
    }
}

}  // namespace
}  // namespace kvp
