// The 64-bit NTT's far pass kernel over in-memory buffers: each of its six
// operations against an in-memory piece built apart from the schedule (the
// recursive pass drivers, the gather and scatter drivers, the fused entries
// on whole blocks); a far square whose middle levels run as column passes
// over sub-transforms gives the words of the in-memory square; the words
// through the shared far carry stage do not depend on the tasks or the
// framework; and output calls without their far output or carry stage stop.
#include "transforms/ntt64/ntt64_swap_kernel.h"

#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gmp.h>

#include <bit>
#include <cstring>

#include "core/console.h"
#include "farmemory/in_memory_far.h"
#include "numbers/swap_context.h"
#include "platform/parallel/parallel_framework.h"
#include "support/child_process.h"
#include "transforms/ntt/carry_buffer.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt/swap_carry_stage.h"
#include "transforms/ntt64/ntt64_conv_entries.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/ntt64/ntt64_pass_drivers.h"
#include "transforms/ntt64/ntt64_schedule_rig.h"
#include "transforms/ntt64/ntt64_stage_kernels.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {
namespace {

using namespace test;

constexpr uint64_t slot_count = 8;
constexpr uint32_t L = 6;  // the far transform: 2^6 stored rows

struct SwapRig {
    EngineTables t;
    Ntt64FamilyLayout l;
    StagePlan plan;
    explicit SwapRig(EngineShape s, uint32_t incache = 3, uint32_t buffer = 5)
        : t(s), l(t.layout(incache, buffer, L)), plan(ntt64_stage_plan(l, ntt64_stage_kernels(s.p))) {}
    uint64_t words_per_row() const { return plan.block_bits / 32; }
};

// A kernel over its own eight slots (`tasks` of them its own).
struct KernelRun {
    EngineSlots slots;
    Ntt64SwapKernel kernel;
    KernelRun(const SwapRig& r, bool cyclic, uint64_t tasks = slot_count)
        : slots(r.l, slot_count), kernel(r.t.tables, r.l, cyclic, slots.sections(), tasks, r.plan) {}
};

// The shared far carry stage over the 2^L rows, one entry a row.
struct CarryRun {
    CarryEntryFormat format;
    EngineWords entries;
    OutputStageStorage storage;
    SwapCarryStage* stage;
    std::vector<uint32_t> words;
    CarryRun(const SwapRig& r, uint32_t base_k)
        : format(carry_entry_format(ntt64_module, r.l.prime_count)),
          entries((format.bytes() << L) / 8 + 8),
          stage(make_swap_carry_stage(ntt64_module, storage, &r.t.tables, &r.plan, r.t.shape.k + L, base_k, L, L,
                                      entries.data())),
          words(r.words_per_row() << L, 0xdeadbeefu) {}
    // The words, then the entries.
    std::vector<uint32_t> all() const {
        std::vector<uint32_t> out = words;
        const auto* e = reinterpret_cast<const uint32_t*>(entries.data());
        out.insert(out.end(), e, e + (format.bytes() << L) / 4);
        return out;
    }
};

class Ntt64SwapKernelOps : public ::testing::TestWithParam<EngineShape> {};

TEST_P(Ntt64SwapKernelOps, EachOperationEqualsTheInMemoryOne) {
    const SwapRig r(GetParam());
    const Ntt64Tables& t = r.t.tables;
    const std::unique_ptr<ParallelFramework> pool = create_framework("pushpool");
    const std::unique_ptr<Parallelizer> par = pool->make_parallelizer();
    const std::vector<uint32_t> words = engine_words(r.plan, 64, 3);
    for (bool cyclic : {true, false})
        for (uint64_t T : {uint64_t(1), uint64_t(5)}) {
            SCOPED_TRACE(std::string(cyclic ? "cyclic" : "twisted") + " T " + std::to_string(T));
            StoredArray X0(r.l, 64), Y0(r.l, 64);
            X0.fill_random(r.t, 1);
            Y0.fill_random(r.t, 2);
            EngineSlots one(r.l, 1);
            KernelRun k(r, cyclic);
            StoredArray X(r.l, 64), Xe(r.l, 64), Y(r.l, 64);

            // Two levels down 8 columns from column 4 of a sub-transform of
            // 2^5 points: 4 row pieces of 8 rows.
            for (bool inverse : {false, true}) {
                X.words = X0.words;
                Xe.words = X0.words;
                if (inverse) k.kernel.inverse_columns(2, 8, X.data(), 5, 4, nullptr, par.get(), T, nullptr);
                else k.kernel.forward_columns(2, 8, X.data(), 5, 4, nullptr, par.get(), T, nullptr);
                (inverse ? ntt64_passes_inv : ntt64_passes_fwd)(t, r.l, 2, 8, one.slot_data(0), Xe.data(), 8, 1, 5, 4,
                                                                0, one.twiddles.data());
                _mm_sfence();
                EXPECT_EQ(X.bytes(), Xe.bytes()) << (inverse ? "inverse" : "forward");
            }

            // The top pass: 2 levels over 16 columns of the whole transform,
            // from the words.
            k.kernel.forward_input_columns(2, 16, words.data(), X.data(), L, 0, nullptr, par.get(), T, nullptr);
            InputStageStorage storage;
            InputStage* in = make_input_stage(ntt64_module, storage, &t, &r.plan, words.data(), words.size());
            ntt64_gather_fwd(t, r.l, cyclic, *in, 0, 2, 16, one.slot_data(0), one.row.data(), Xe.data(), 16, 1, L, 0,
                             0, one.twiddles.data());
            _mm_sfence();
            EXPECT_EQ(X.bytes(), Xe.bytes());

            // And back into the carry stage: the same words and carries as
            // the scatter driver's, the groups merged per row of 16 blocks.
            CarryRun out(r, 2), expected(r, 2);
            X.words = X0.words;
            Xe.words = X0.words;
            k.kernel.set_output_stage(out.stage);
            const uint64_t check = k.kernel.output_inv(2, 16, out.words.data(), X.data(), L, 0, *par, T);
            expected.stage->set_destination(expected.words.data());
            const uint64_t expected_check =
                ntt64_scatter_inv(t, r.l, cyclic, *expected.stage, 0, 2, 16, one.slot_data(0), one.row.data(),
                                  Xe.data(), 16, 1, L, 0, 0, one.twiddles.data());
            expected.stage->merge_groups();
            EXPECT_EQ(check, expected_check);
            EXPECT_EQ(out.all(), expected.all());
            EXPECT_EQ(std::count(out.words.begin(), out.words.end(), 0xdeadbeefu), 0);

            // Square and product of 4 blocks of 2^4 rows, the blocks split
            // (3 in-cache levels), against the fused entries on each whole
            // block in a layout that holds it.
            const Ntt64FamilyLayout whole = r.t.layout(6, 7, L);
            EngineSlots roomy(whole, 1);
            for (bool product : {false, true}) {
                X.words = X0.words;
                Xe.words = X0.words;
                Y.words = Y0.words;
                if (product) k.kernel.mul_blocks(4, 4, X.data(), Y.data(), nullptr, par.get(), T, nullptr);
                else k.kernel.sqr_blocks(4, 4, X.data(), nullptr, par.get(), T, nullptr);
                for (uint64_t b = 0; b < 4; ++b) {
                    uint64_t* x = Xe.data() + 4 * b * 16 * r.l.stored_row;
                    const uint64_t* y = Y0.data() + 4 * b * 16 * r.l.stored_row;
                    if (product) ntt64_conv_mul(t, whole, 4, roomy.slot_data(0), x, y);
                    else ntt64_conv_sqr(t, whole, 4, roomy.slot_data(0), x);
                }
                _mm_sfence();
                EXPECT_EQ(X.reduced(r.t), Xe.reduced(r.t)) << (product ? "product" : "square");
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Bases, Ntt64SwapKernelOps, ::testing::ValuesIn(engine_shapes), engine_shape_name);

// A far square from words to words: the top two levels, then each of the
// four sub-transforms of 2^4 points gets two levels as column passes and its
// blocks of 2^2 rows squared, then back. The in-memory square takes the top
// two levels and blocks of 2^4 rows. The carry stage's words and carries are
// the same, on any task count and framework.
TEST(Ntt64SwapKernelPasses, MiddleLevelsAsPassesGiveTheInMemorySquare) {
    const SwapRig r(engine_shapes[2]);
    const std::vector<uint32_t> words = engine_words(r.plan, 64, 9);
    const std::vector<NamedParallelizer> pars = every_parallelizer();
    SequentialParallelizer seq;
    for (bool cyclic : {true, false}) {
        SCOPED_TRACE(cyclic ? "cyclic" : "twisted");
        CarryRun near_out(r, 2);
        {
            KernelRun near(r, cyclic);
            StoredArray X(r.l, 64);
            near.kernel.forward_input_columns(2, 16, words.data(), X.data(), L, 0, nullptr, &seq, 1, nullptr);
            near.kernel.sqr_blocks(4, 4, X.data(), nullptr, &seq, 1, nullptr);
            near.kernel.set_output_stage(near_out.stage);
            near.kernel.output_inv(2, 16, near_out.words.data(), X.data(), L, 0, seq, 1);
        }
        for (const NamedParallelizer& p : pars)
            for (uint64_t T : {uint64_t(1), uint64_t(3), uint64_t(8)}) {
                SCOPED_TRACE(p.name + " T " + std::to_string(T));
                CarryRun far_out(r, 2);
                KernelRun far(r, cyclic);
                StoredArray X(r.l, 64);
                Parallelizer* par = p.parallelizer.get();
                far.kernel.forward_input_columns(2, 16, words.data(), X.data(), L, 0, nullptr, par, T, nullptr);
                const uint64_t sub = 4 * 16 * r.l.stored_row;  // one sub-transform's words
                for (uint64_t s = 0; s < 4; ++s)
                    far.kernel.forward_columns(2, 4, X.data() + s * sub, 4, 0, nullptr, par, T, nullptr);
                far.kernel.sqr_blocks(2, 16, X.data(), nullptr, par, T, nullptr);
                for (uint64_t s = 0; s < 4; ++s)
                    far.kernel.inverse_columns(2, 4, X.data() + s * sub, 4, 0, nullptr, par, T, nullptr);
                far.kernel.set_output_stage(far_out.stage);
                far.kernel.output_inv(2, 16, far_out.words.data(), X.data(), L, 0, *par, T);
                ASSERT_EQ(far_out.all(), near_out.all());
            }
    }
}

// A linear square as the disk-swapping passes run it: the operand's rows in
// `batches` column blocks (block j at columns j * g) through the top pass,
// the rows squared at once, then each block back through the far scatter,
// its words stored in far memory and the parts' carries finished there. The
// words are the operand's square (GMP), whatever the batching and tasks.
TEST(Ntt64SwapKernelPasses, AFarSquareInColumnBlocksEqualsGmp) {
    const SwapRig r(engine_shapes[0]);
    const uint64_t W = r.words_per_row(), rows = uint64_t(1) << 2, G = uint64_t(1) << (L - 2);
    std::vector<uint32_t> a = engine_words(r.plan, 32, 77);
    std::vector<uint32_t> padded(a);
    padded.resize(W << L, 0);
    std::vector<mp_limb_t> limbs(a.size() / 2), square(a.size());
    std::memcpy(limbs.data(), a.data(), a.size() * 4);
    mpn_sqr(square.data(), limbs.data(), mp_size_t(limbs.size()));
    const uint64_t entry = carry_entry_format(ntt64_module, r.l.prime_count).bytes();
    SequentialParallelizer seq;
    uint64_t first_check = ~uint64_t(0);
    for (uint64_t batches : {uint64_t(1), uint64_t(4)})
        for (uint64_t T : {uint64_t(1), uint64_t(3)}) {
            SCOPED_TRACE(std::to_string(batches) + " batches, T " + std::to_string(T));
            const uint64_t g = G / batches, batch_blocks = rows * g;
            KernelRun k(r, true);
            EngineWords carry_rows((entry << (2 + 3)) / 8 + 8), column((entry << L) / 8 + 8);
            std::vector<SwapLowPart> low(uint64_t(1) << L);
            test::InMemoryFarArray far((W << L) * 4);
            k.kernel.set_far_output(NttSwapFarOutput{carry_rows.data(), column.data(), L, r.t.shape.k + L,
                                                     SwapWindow{&far, 0, 0, W << L}, low.data(), uint64_t(1) << L});
            const SwapKernel& passes = k.kernel;
            const auto global = [&](uint64_t j, uint64_t i) { return (i / g) * G + j * g + i % g; };
            StoredArray area(r.l, 64), batch(r.l, batch_blocks);
            const uint64_t row_words = 4 * r.l.stored_row;
            std::vector<uint32_t> buffer(batch_blocks * W);
            for (uint64_t j = 0; j < batches; ++j) {
                for (uint64_t i = 0; i < batch_blocks; ++i)
                    std::copy_n(padded.begin() + global(j, i) * W, W, buffer.begin() + i * W);
                passes.forward_input_columns(2, g, buffer.data(), batch.data(), L, j * g, nullptr, &seq, T, nullptr);
                for (uint64_t i = 0; i < batch_blocks; ++i)
                    std::copy_n(batch.data() + i * row_words, row_words, area.data() + global(j, i) * row_words);
            }
            passes.sqr_blocks(L - 2, rows, area.data(), nullptr, &seq, T, nullptr);
            uint64_t check = 0;
            for (uint64_t j = 0; j < batches; ++j) {
                for (uint64_t i = 0; i < batch_blocks; ++i)
                    std::copy_n(area.data() + global(j, i) * row_words, row_words, batch.data() + i * row_words);
                check |= passes.inverse_output_columns(2, g, buffer.data(), batch.data(), L, j * g, nullptr, &seq, T,
                                                       nullptr);
                for (uint64_t i = 0; i < batch_blocks; ++i)
                    far.store(buffer.data() + i * W, global(j, i) * W * 4, W * 4);
            }
            // The rows' check values, whatever the batching.
            if (first_check == ~uint64_t(0)) first_check = check;
            EXPECT_EQ(check, first_check);
            EXPECT_EQ(k.kernel.part_levels(), int32_t(std::countr_zero(g)));
            std::vector<uint32_t> scratch(256);
            const SwapScanContext context{nullptr, scratch.size() * 4, 1, scratch.data(), &seq, nullptr, nullptr};
            k.kernel.finish(SwapFinishKind::linear, context);
            std::vector<uint32_t> words(W << L);
            far.load(words.data(), 0, words.size() * 4);
            ASSERT_EQ(std::memcmp(words.data(), square.data(), words.size() * 4), 0);
        }
}

// A kernel built for fewer tasks than a call asks works within its slots.
TEST(Ntt64SwapKernelPasses, TasksStayWithinTheKernelsSlots) {
    const SwapRig r(engine_shapes[0]);
    const std::unique_ptr<ParallelFramework> pool = create_framework("cppasync");
    const std::unique_ptr<Parallelizer> par = pool->make_parallelizer();
    KernelRun k(r, true, 2);
    StoredArray X(r.l, 64);
    X.fill_random(r.t, 17);
    k.kernel.forward_columns(2, 16, X.data(), L, 0, nullptr, par.get(), 8, nullptr);
    k.kernel.sqr_blocks(4, 4, X.data(), nullptr, nullptr, 8, nullptr);
    for (uint64_t c = 2; c < slot_count; ++c) EXPECT_TRUE(k.slots.untouched(c)) << "slot " << c;
}

// Without its far output the kernel must not be asked to scatter, nor
// without a carry stage to run the output phase; with neither call made
// the far finish has nothing to do.
TEST(Ntt64SwapKernelPasses, OutputWithoutItsStageIsRefused) {
    for (bool far : {true, false}) {
        const ChildResult res = run_in_child([far] {
            Console::color_enabled = false;
            const SwapRig r(engine_shapes[0]);
            KernelRun k(r, true);
            StoredArray X(r.l, 64);
            std::vector<uint32_t> words(r.words_per_row() << L);
            SequentialParallelizer seq;
            if (far) k.kernel.inverse_output_columns(2, 16, words.data(), X.data(), L, 0, nullptr, &seq, 1, nullptr);
            else k.kernel.output_inv(2, 16, words.data(), X.data(), L, 0, seq, 1);
        });
        EXPECT_EQ(res.exit_code, 1) << (far ? "far scatter" : "output phase");
        EXPECT_NE(res.output.find("Invalid Function Parameters"), std::string::npos) << res.output;
    }
    const SwapRig r(engine_shapes[0]);
    KernelRun k(r, true);
    SwapScanContext scratch{};
    EXPECT_EQ(k.kernel.finish(SwapFinishKind::cyclic, scratch), 0u);
    EXPECT_EQ(k.kernel.part_levels(), -1);
}

}  // namespace
}  // namespace kvp
