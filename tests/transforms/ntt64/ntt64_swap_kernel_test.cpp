// The 64-bit NTT's far pass kernel over in-memory buffers: each of its six
// operations equals the in-memory driver or engine it stands for; a far
// square whose middle levels run as column passes over sub-transforms gives
// the rows of the in-memory square; a scatter through the shared far carry
// stage gives the same words on one task and on eight; and a kernel without
// an output source refuses to scatter.
#include "transforms/ntt64/ntt64_swap_kernel.h"

#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/console.h"
#include "platform/parallel/parallel_framework.h"
#include "support/child_process.h"
#include "transforms/ntt/carry_buffer.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_block_engine_rig.h"
#include "transforms/ntt64/ntt64_launchers.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/ntt64/ntt64_pass_drivers.h"
#include "transforms/ntt64/ntt64_stage_kernels.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {
namespace {

using namespace test;

constexpr uint64_t slot_count = 8;
constexpr uint32_t L = 6;  // the far transform: 2^6 stored rows

struct SwapRig {
    EngineTables t;
    Ntt64Layout l;
    StagePlan plan;
    explicit SwapRig(EngineShape s)
        : t(s), l(t.layout(3, 5)), plan(ntt64_stage_plan(l, ntt64_stage_kernels(s.p))) {}
};

// The recorder as the kernel's output source.
class RecorderSource final : public Ntt64OutputStageSource {
public:
    explicit RecorderSource(const SwapRig& r) : recorder(r.t.tables, r.plan, r.l) {}
    OutputStage& begin(uint32_t*, uint64_t rows) override {
        begun_rows = rows;
        return recorder;
    }
    void finish() override { ++finished; }
    uint32_t finish_far(SwapFinishKind, const SwapScanContext&) override { return 7; }

    RowRecorder recorder;
    uint64_t begun_rows = 0;
    int finished = 0;
};

// A kernel over its own slots.
struct KernelRun {
    EngineSlots slots;
    Ntt64SwapInputSource input;
    Ntt64SwapKernel kernel;
    KernelRun(const SwapRig& r, bool plain, Ntt64OutputStageSource* output, uint64_t kernel_slots = slot_count)
        : slots(r.l, slot_count),
          input(r.t.tables, r.plan),
          kernel(r.t.tables, r.l, plain, slots.twiddles.data(), slots.data.data(), slots.row.data(), nullptr, &input,
                 output, kernel_slots) {}
};

class Ntt64SwapKernelOps : public ::testing::TestWithParam<EngineShape> {};

TEST_P(Ntt64SwapKernelOps, EachOperationEqualsTheInMemoryOne) {
    const SwapRig r(GetParam());
    const Ntt64Tables& t = r.t.tables;
    SequentialParallelizer seq;
    const std::unique_ptr<ParallelFramework> pool = create_framework("pushpool");
    const std::unique_ptr<Parallelizer> par = pool->make_parallelizer();
    const std::vector<uint32_t> words = engine_words(r.plan, 64, 3);
    for (bool plain : {true, false})
        for (uint64_t T : {uint64_t(1), uint64_t(5)}) {
            SCOPED_TRACE(std::string(plain ? "plain" : "twisted") + " T " + std::to_string(T));
            StoredArray X0(r.l, 64), Y0(r.l, 64);
            X0.fill_random(r.t, 1);
            Y0.fill_random(r.t, 2);
            EngineSlots one(r.l, 1);

            // Square and product of 4 blocks of 2^4 rows.
            StoredArray X = X0, Xe = X0, Y = Y0, Ye = Y0;
            KernelRun k(r, plain, nullptr);
            k.kernel.sqr_blocks(4, 4, X.data(), nullptr, par.get(), T, nullptr);
            t.sqr_blocks(r.l, 4, 4, one.slot_data(0), Xe.data(), one.twiddles.data());
            _mm_sfence();
            EXPECT_EQ(X.bytes(), Xe.bytes());
            X.words = X0.words;
            Xe.words = X0.words;
            k.kernel.mul_blocks(4, 4, X.data(), Y.data(), nullptr, par.get(), T, nullptr);
            t.mul_blocks(r.l, 4, 4, one.slot_data(0), Xe.data(), Ye.data(), one.twiddles.data());
            _mm_sfence();
            EXPECT_EQ(X.bytes(), Xe.bytes());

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

            // The top passes: 2 levels over 16 columns of the whole
            // transform, words in, words out.
            X.words = X0.words;
            Xe.words = X0.words;
            k.kernel.forward_input_columns(2, 16, words.data(), X.data(), L, 0, nullptr, par.get(), T, nullptr);
            InputStageStorage storage;
            InputStage* in = make_input_stage(ntt64_module, storage, &t, &r.plan, words.data(), words.size());
            ntt64_gather_fwd(t, r.l, plain, *in, 0, 2, 16, one.slot_data(0), one.row.data(), Xe.data(), 16, 1, L, 0,
                             0, one.twiddles.data());
            _mm_sfence();
            EXPECT_EQ(X.bytes(), Xe.bytes());

            RecorderSource out(r), expected(r);
            KernelRun w(r, plain, &out);
            X.words = X0.words;
            Xe.words = X0.words;
            const uint64_t check =
                w.kernel.inverse_output_columns(2, 16, nullptr, X.data(), L, 0, nullptr, par.get(), T, nullptr);
            const uint64_t expected_check =
                ntt64_scatter_inv(t, r.l, plain, expected.recorder, 0, 2, 16, one.slot_data(0), one.row.data(),
                                  Xe.data(), 16, 1, L, 0, 0, one.twiddles.data());
            EXPECT_EQ(check, expected_check);
            EXPECT_EQ(out.recorder.rows, expected.recorder.rows);
            EXPECT_EQ(out.begun_rows, 64u);
            EXPECT_EQ(out.finished, 1);
            SwapScanContext scratch{};
            EXPECT_EQ(w.kernel.finish(SwapFinishKind::linear, scratch), 7u);
        }
}

INSTANTIATE_TEST_SUITE_P(Bases, Ntt64SwapKernelOps, ::testing::ValuesIn(engine_shapes), engine_shape_name);

// A far square: the top two levels, then each of the four sub-transforms of
// 2^4 points gets two levels as column passes and its blocks of 2^2 rows
// squared, then back. Against the in-memory square (top two levels, blocks
// of 2^4 rows), every row the scatter hands out is the same modulo p.
TEST(Ntt64SwapKernelPasses, MiddleLevelsAsPassesGiveTheInMemorySquare) {
    const SwapRig r(engine_shapes[2]);
    const std::unique_ptr<ParallelFramework> pool = create_framework("taskqueue");
    const std::unique_ptr<Parallelizer> par = pool->make_parallelizer();
    const std::vector<uint32_t> words = engine_words(r.plan, 64, 9);
    for (bool plain : {true, false}) {
        SCOPED_TRACE(plain ? "plain" : "twisted");
        RecorderSource far_out(r), near_out(r);
        KernelRun far(r, plain, &far_out), near(r, plain, &near_out);
        StoredArray Xf(r.l, 64), Xn(r.l, 64);
        far.kernel.forward_input_columns(2, 16, words.data(), Xf.data(), L, 0, nullptr, par.get(), 3, nullptr);
        near.kernel.forward_input_columns(2, 16, words.data(), Xn.data(), L, 0, nullptr, par.get(), 3, nullptr);
        const uint64_t sub = 4 * 16 * r.l.stored_row;  // one sub-transform's words
        for (uint64_t s = 0; s < 4; ++s)
            far.kernel.forward_columns(2, 4, Xf.data() + s * sub, 4, 0, nullptr, par.get(), 3, nullptr);
        far.kernel.sqr_blocks(2, 16, Xf.data(), nullptr, par.get(), 3, nullptr);
        for (uint64_t s = 0; s < 4; ++s)
            far.kernel.inverse_columns(2, 4, Xf.data() + s * sub, 4, 0, nullptr, par.get(), 3, nullptr);
        near.kernel.sqr_blocks(4, 4, Xn.data(), nullptr, par.get(), 3, nullptr);
        const uint64_t fc = far.kernel.inverse_output_columns(2, 16, nullptr, Xf.data(), L, 0, nullptr, par.get(), 3,
                                                              nullptr);
        const uint64_t nc = near.kernel.inverse_output_columns(2, 16, nullptr, Xn.data(), L, 0, nullptr, par.get(), 3,
                                                               nullptr);
        EXPECT_EQ(fc, nc);
        ASSERT_EQ(far_out.recorder.rows.size(), 64u);
        for (const auto& [row, values] : far_out.recorder.rows) {
            const std::vector<uint64_t>& other = near_out.recorder.rows.at(row);
            for (size_t i = 0; i < values.size(); ++i) {
                const uint64_t p = r.t.prime(uint32_t(i / (4 * r.l.kernel_vectors)));
                ASSERT_EQ(values[i] % p, other[i] % p) << "row " << row << " residue " << i;
            }
        }
    }
}

// The shared far carry stage behind the kernel: the same words and merged
// carries on one task and on eight, the groups merged once per scatter.
TEST(Ntt64SwapKernelPasses, CarryStageWordsDoNotDependOnTasks) {
    const SwapRig r(engine_shapes[1]);
    const std::unique_ptr<ParallelFramework> pool = create_framework("spawn");
    const std::unique_ptr<Parallelizer> par = pool->make_parallelizer();
    StoredArray X0(r.l, 64);
    X0.fill_random(r.t, 13);
    const CarryEntryFormat format = carry_entry_format(ntt64_module, r.l.prime_count);
    std::vector<std::vector<uint32_t>> results;
    for (uint64_t T : {uint64_t(1), uint64_t(8)}) {
        EngineWords entries(format.bytes() * 64 / 8 + 8);
        Ntt64SwapCarrySource source(r.t.tables, r.plan, r.t.shape.k + L, 2, L, 4, entries.data());
        KernelRun k(r, true, nullptr);
        k.kernel.set_carry_stage(&source);
        std::vector<uint32_t> words(64 * (r.plan.block_bits / 32) + 16, 0xdeadbeefu);
        StoredArray X = X0;
        k.kernel.inverse_output_columns(2, 16, words.data(), X.data(), L, 0, nullptr, par.get(), T, nullptr);
        EXPECT_EQ(std::count(words.begin(), words.begin() + 64 * (r.plan.block_bits / 32), 0xdeadbeefu), 0);
        const auto* e = reinterpret_cast<const uint32_t*>(entries.data());
        words.insert(words.end(), e, e + format.bytes() * 64 / 4);
        results.push_back(words);
    }
    EXPECT_EQ(results[0], results[1]);
}

// A kernel given fewer slots than a call's tasks works within its slots.
TEST(Ntt64SwapKernelPasses, TasksStayWithinTheKernelsSlots) {
    const SwapRig r(engine_shapes[0]);
    const std::unique_ptr<ParallelFramework> pool = create_framework("cppasync");
    const std::unique_ptr<Parallelizer> par = pool->make_parallelizer();
    KernelRun k(r, true, nullptr, 2);
    StoredArray X(r.l, 64);
    X.fill_random(r.t, 17);
    k.kernel.forward_columns(2, 16, X.data(), L, 0, nullptr, par.get(), 8, nullptr);
    k.kernel.sqr_blocks(4, 4, X.data(), nullptr, nullptr, 8, nullptr);
    for (uint64_t c = 2; c < slot_count; ++c) EXPECT_TRUE(k.slots.untouched(c)) << "slot " << c;
}

TEST(Ntt64SwapKernelPasses, ScatterWithoutOutputSourceIsRefused) {
    const ChildResult res = run_in_child([] {
        Console::color_enabled = false;
        const SwapRig r(engine_shapes[0]);
        KernelRun k(r, true, nullptr);
        StoredArray X(r.l, 64);
        std::vector<uint32_t> words(64 * (r.plan.block_bits / 32));
        k.kernel.inverse_output_columns(2, 16, words.data(), X.data(), L, 0, nullptr, nullptr, 1, nullptr);
    });
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_NE(res.output.find("Invalid Function Parameters"), std::string::npos) << res.output;
    // Without any source the far finish has nothing to do.
    const SwapRig r(engine_shapes[0]);
    KernelRun k(r, true, nullptr);
    SwapScanContext scratch{};
    EXPECT_EQ(k.kernel.finish(SwapFinishKind::cyclic, scratch), 0u);
}

}  // namespace
}  // namespace kvp
