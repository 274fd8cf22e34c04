// The Vector Transform's kernel as the disk-swapping passes see it: column
// blocks of points through the SwapKernel operations, the inverse keeping one
// carry per part of the product, and the far finish settling those carries in
// far memory. A square run in column blocks of every width, its words stored
// in far memory and finished there, equals the in-memory operation's words
// after its linear, cyclic or negacyclic finish. Beside it the far stage's
// own operations: group sizes, merges, saved carries and far finishes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "numbers/swap_context.h"
#include "platform/parallel/shared_parallelizer.h"
#include "transforms/ntt/ntt_swap_transform.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt/swap_carry_finish.h"
#include "transforms/vst/drivers/vst_stages.h"
#include "transforms/vst/drivers/vst_swap_kernel.h"
#include "transforms/vst/vst_paths_fixture.h"

#include "child_process.h"
#include "farmemory/in_memory_far.h"

namespace kvp {
namespace {

using namespace vst_paths;

SwapScanContext far_scratch(std::vector<uint32_t>& buffer) {
    return SwapScanContext{nullptr, buffer.size() * 4, 1, buffer.data(), &shared_parallelizer(),
                           &default_async_launcher(), nullptr};
}

// A square through the kernel in `batches` column blocks (block j at columns
// j * g), the words of every block stored in far memory and the carries
// finished there as `kind`; returns the far words and the finish's result.
struct FarSquare {
    std::vector<uint32_t> words;
    uint32_t top = 0;
    uint64_t check = 0;
};

FarSquare far_square(const PathRun& run, bool cyclic, SwapFinishKind kind, uint64_t batches,
                     const std::vector<uint32_t>& a, uint64_t s = 0, uint64_t n = ~uint64_t(0)) {
    n = std::min(n, run.total_words());
    const uint32_t b = run.b(), c = run.c();
    const uint64_t G = uint64_t(1) << (b - c), g = G / batches, rows = uint64_t(1) << c;
    const uint64_t W = run.words_per_block(), row_bytes = run.layout().packed_row_bytes;
    const uint64_t batch_blocks = rows * g;
    const uint64_t entry = run.carry_entry_bytes();
    Aligned area(run.spectrum_bytes()), batch_area(run.spectrum_bytes() / batches);
    Aligned carry_rows(entry << (c + run.layout().task_levels)), column(entry << b);
    std::vector<SwapLowPart> low(uint64_t(1) << b);
    test::InMemoryFarArray far((n - s) * 4 + 4);
    VstSwapKernel kernel(run.tables(), run.layout(), cyclic, run.sections(), nullptr,
                         make_swap_stage_vst(run.tables(), run.layout()));
    kernel.set_far_output(VstSwapFarOutput{carry_rows.data, column.data, b, uint32_t(run.params().exponent()),
                                           SwapWindow{&far, 0, s, n}, low.data(), uint64_t(1) << b});
    const SwapKernel& passes = kernel;
    const auto global = [&](uint64_t j, uint64_t i) { return (i / g) * G + j * g + i % g; };
    const auto packed = [&](const Aligned& x, uint64_t i) { return static_cast<char*>(x.data) + i * row_bytes; };
    std::vector<uint32_t> buffer(batch_blocks * W);
    std::vector<uint32_t> padded(a);
    padded.resize(run.total_words(), 0);
    for (uint64_t j = 0; j < batches; ++j) {
        for (uint64_t i = 0; i < batch_blocks; ++i)
            std::copy_n(padded.begin() + global(j, i) * W, W, buffer.begin() + i * W);
        passes.forward_input_columns(c, g, buffer.data(), batch_area.data, b, j * g, nullptr, &shared_parallelizer(),
                                     run.tasks(), nullptr);
        for (uint64_t i = 0; i < batch_blocks; ++i)
            std::memcpy(packed(area, global(j, i)), packed(batch_area, i), row_bytes);
    }
    passes.sqr_blocks(b - c, rows, area.data, nullptr, &shared_parallelizer(), run.tasks(), nullptr);
    FarSquare r;
    for (uint64_t j = 0; j < batches; ++j) {
        for (uint64_t i = 0; i < batch_blocks; ++i)
            std::memcpy(packed(batch_area, i), packed(area, global(j, i)), row_bytes);
        r.check |= passes.inverse_output_columns(c, g, buffer.data(), batch_area.data, b, j * g, nullptr,
                                                 &shared_parallelizer(), run.tasks(), nullptr);
        // What the top inverse pass stores: the words in [s, n).
        for (uint64_t i = 0; i < batch_blocks; ++i) {
            const uint64_t first = std::max(global(j, i) * W, s), end = std::min(global(j, i) * W + W, n);
            if (first < end)
                far.store(buffer.data() + i * W + (first - global(j, i) * W), (first - s) * 4, (end - first) * 4);
        }
    }
    EXPECT_EQ(kernel.part_levels(), int32_t(std::countr_zero(g)));
    std::vector<uint32_t> scratch(256);
    r.top = kernel.finish(kind, far_scratch(scratch));
    r.words.resize(n - s);
    far.load(r.words.data(), 0, r.words.size() * 4);
    return r;
}

TEST(VstFarCarries, ASquareInColumnBlocksFinishedInFarMemoryEqualsTheOperation) {
    const ShapeTables tables(Shape{4, 1, 5, 3, 3, 7});
    std::mt19937_64 rng(71);
    for (bool cyclic : {true, false}) {
        for (uint64_t tasks : {1, 3}) {
            const PathRun run(tables, tasks);
            const uint64_t G = uint64_t(1) << (run.b() - run.c());
            const auto a = test::random_words<uint32_t>(rng, run.total_words());
            InputStageStorage in;
            Aligned work(run.spectrum_bytes());
            const auto square = [&](bool linear) {
                return run.result(cyclic, [&](OutputStage& out) {
                    return NttOperationPaths<VstFamily>::sqr(run.tables(), run.layout(), cyclic, *run.input(in, a),
                                                             out, run.sections(), work.data, &shared_parallelizer(),
                                                             run.tasks());
                }, linear);
            };
            const PathRun::Result linear = square(true);
            const PathRun::Result wrapped = square(false);
            for (uint64_t batches = 1; batches <= G; batches *= 2) {
                SCOPED_TRACE(::testing::Message() << (cyclic ? "cyclic, " : "twisted, ") << run.tasks() << " tasks, "
                                                  << batches << " column blocks");
                const FarSquare plain = far_square(run, cyclic, SwapFinishKind::linear, batches, a);
                EXPECT_EQ(plain.words, linear.words);
                EXPECT_EQ(plain.check, linear.check);
                EXPECT_EQ(plain.top, 0u);
                const FarSquare wrap =
                    far_square(run, cyclic, cyclic ? SwapFinishKind::cyclic : SwapFinishKind::negacyclic, batches, a);
                EXPECT_EQ(wrap.words, wrapped.words);
                EXPECT_EQ(wrap.top, wrapped.top);
            }
        }
    }
}

// The plan of the disk-swapping passes played in memory over the kernel:
// the top pass of c levels with the words, column passes of at most
// `most` levels down every sub-transform to blocks of S levels, the block
// pass, and back up; every column block is a whole sub-transform.
void play_sub(const SwapKernel& k, bool forward, char* points, uint64_t a, uint32_t b, uint32_t S, uint32_t most,
              uint64_t tasks) {
    if (b <= S) return;
    uint32_t h = b - S;
    if (most < h) h /= (h + most - 1) / most;
    const uint32_t l = std::max(h, 2u);
    ASSERT_LE(l, b - S);
    const uint64_t columns = uint64_t(1) << (b - l);
    if (forward) k.forward_columns(l, columns, points, b, 0, nullptr, &shared_parallelizer(), tasks, nullptr);
    for (uint64_t r = 0; r < (uint64_t(1) << l); ++r)
        play_sub(k, forward, points + r * columns * a, a, b - l, S, most, tasks);
    if (!forward) k.inverse_columns(l, columns, points, b, 0, nullptr, &shared_parallelizer(), tasks, nullptr);
}

TEST(VstFarCarries, ThePassPlanPlayedInMemoryGivesTheSquare) {
    const ShapeTables tables(Shape{4, 1, 5, 3, 3, 8});
    std::mt19937_64 rng(83);
    const PathRun run(tables, 2);
    const uint32_t b = run.b();
    const uint64_t a = run.layout().packed_row_bytes, entry = run.carry_entry_bytes();
    const auto x = test::random_words<uint32_t>(rng, run.total_words() / 2);
    InputStageStorage in;
    Aligned work(run.spectrum_bytes());
    const PathRun::Result linear = run.result(true, [&](OutputStage& out) {
        return NttOperationPaths<VstFamily>::sqr(run.tables(), run.layout(), true, *run.input(in, x), out,
                                                 run.sections(), work.data, &shared_parallelizer(), run.tasks());
    }, true);
    std::vector<uint32_t> words(x);
    words.resize(run.total_words(), 0);
    for (uint32_t c : {2u, 3u, 4u}) {
        for (uint32_t S = 2; S + c <= b; ++S) {
            for (uint32_t most : {2u, 3u, 8u}) {
                if (swap_plan_leaves_one_level(b - c - S, most)) continue;
                SCOPED_TRACE(::testing::Message() << "top " << c << ", S " << S << ", at most " << most);
                Aligned area(run.spectrum_bytes()), carry_rows(entry << (c + run.layout().task_levels)),
                    column(entry << b);
                test::InMemoryFarArray far(run.total_words() * 4);
                VstSwapKernel kernel(run.tables(), run.layout(), true, run.sections(), nullptr,
                                     make_swap_stage_vst(run.tables(), run.layout()));
                kernel.set_far_output(VstSwapFarOutput{carry_rows.data, column.data, b,
                                                       uint32_t(run.params().exponent()),
                                                       SwapWindow{&far, 0, 0, run.total_words()}, nullptr,
                                                       uint64_t(1) << b});
                const SwapKernel& k = kernel;
                const uint64_t C = uint64_t(1) << (b - c);
                auto* points = static_cast<char*>(area.data);
                k.forward_input_columns(c, C, words.data(), points, b, 0, nullptr, &shared_parallelizer(), 2, nullptr);
                for (uint64_t r = 0; r < (uint64_t(1) << c); ++r)
                    play_sub(k, true, points + r * C * a, a, b - c, S, most, 2);
                k.sqr_blocks(S, uint64_t(1) << (b - S), points, nullptr, &shared_parallelizer(), 2, nullptr);
                for (uint64_t r = 0; r < (uint64_t(1) << c); ++r)
                    play_sub(k, false, points + r * C * a, a, b - c, S, most, 2);
                std::vector<uint32_t> out(run.total_words());
                const uint64_t check = k.inverse_output_columns(c, C, out.data(), points, b, 0, nullptr,
                                                                &shared_parallelizer(), 2, nullptr);
                far.store(out.data(), 0, out.size() * 4);
                std::vector<uint32_t> scratch(256);
                kernel.finish(SwapFinishKind::linear, far_scratch(scratch));
                std::vector<uint32_t> got(run.total_words());
                far.load(got.data(), 0, got.size() * 4);
                EXPECT_EQ(got, linear.words);
                EXPECT_EQ(check, linear.check);
            }
        }
    }
}

// A window above word 0: the words below it are never stored, and the parts
// that start below it carry into it from their records. Operands of all-ones
// words square to long runs of ones and zeros, through which carries travel
// far.
TEST(VstFarCarries, WindowsAboveWord0GetTheCarriesFromBelow) {
    const ShapeTables tables(Shape{4, 1, 5, 3, 3, 7});
    std::mt19937_64 rng(73);
    for (int pattern : {0, 1}) {
        const PathRun run(tables, 2);
        const uint64_t total = run.total_words(), W = run.words_per_block();
        const uint64_t G = uint64_t(1) << (run.b() - run.c());
        std::vector<uint32_t> a = test::random_words<uint32_t>(rng, total / 2);
        if (pattern == 1) a.assign(total / 2, 0xffffffffu);
        InputStageStorage in;
        Aligned work(run.spectrum_bytes());
        const PathRun::Result linear = run.result(true, [&](OutputStage& out) {
            return NttOperationPaths<VstFamily>::sqr(run.tables(), run.layout(), true, *run.input(in, a), out,
                                                     run.sections(), work.data, &shared_parallelizer(), run.tasks());
        }, true);
        for (uint64_t batches : {uint64_t(1), uint64_t(2), G}) {
            const uint64_t part = W * (G / batches);
            for (uint64_t s : {uint64_t(1), uint64_t(7), part - 1, part, part + 3, part + 20, 3 * part + 5,
                               total / 2 - 1, total / 2 + 1, total - 3}) {
                for (uint64_t n : {total, total - 1, s + 40}) {
                    if (s >= n || n > total) continue;
                    SCOPED_TRACE(::testing::Message() << "pattern " << pattern << ", " << batches << " blocks, window ["
                                                      << s << ", " << n << ")");
                    const FarSquare got = far_square(run, true, SwapFinishKind::linear, batches, a, s, n);
                    EXPECT_EQ(got.words, std::vector<uint32_t>(linear.words.begin() + s, linear.words.begin() + n));
                }
            }
        }
    }
}

// The top pass's column blocks must be a power of two wide, at multiples of
// their width, all of one width.
TEST(VstFarCarries, ColumnBlocksOfAnotherShapeStop) {
    const ShapeTables tables(Shape{4, 1, 5, 3, 2, 5});
    const PathRun run(tables, 1);
    const uint32_t b = run.b(), c = run.c();
    const uint64_t G = uint64_t(1) << (b - c);
    const uint64_t entry = run.carry_entry_bytes();
    struct Call {
        uint64_t u;
        uint64_t j0;
        uint64_t u2;
    };
    for (const Call call : {Call{3, 0, 0}, Call{2, 1, 0}, Call{G / 2, 0, G / 4}}) {
        const test::ChildResult r = test::run_in_child([&] {
            Aligned area(run.spectrum_bytes()), carry_rows(entry << (c + 4)), column(entry << b);
            std::vector<uint32_t> words(run.total_words());
            test::InMemoryFarArray far(run.total_words() * 4);
            VstSwapKernel kernel(run.tables(), run.layout(), true, run.sections(), nullptr,
                                 make_swap_stage_vst(run.tables(), run.layout()));
            kernel.set_far_output(VstSwapFarOutput{carry_rows.data, column.data, b,
                                                   uint32_t(run.params().exponent()),
                                                   SwapWindow{&far, 0, 0, run.total_words()}, nullptr,
                                                   uint64_t(1) << b});
            kernel.inverse_output_columns(c, call.u, words.data(), area.data, b, call.j0, nullptr,
                                          &shared_parallelizer(), 1, nullptr);
            if (call.u2 != 0)
                kernel.inverse_output_columns(c, call.u2, words.data(), area.data, b, call.u, nullptr,
                                              &shared_parallelizer(), 1, nullptr);
        });
        EXPECT_EQ(r.exit_code, 1) << call.u << " " << call.j0;
        EXPECT_NE(r.output.find("Invalid Function Parameters:   "), std::string::npos) << r.output;
    }
}

// ---- the far stage ----

class FarStage {
public:
    FarStage(const PathRun& run, uint32_t base, uint32_t memory_k, uint32_t cap)
        : entries_(run.carry_entry_bytes() << 12) {
        stage_ = make_swap_carry_stage_vst(storage_, run.tables(), run.layout(), uint32_t(run.params().exponent()),
                                           base, memory_k, cap, entries_.data);
    }
    VstSwapCarryStage& stage() { return *stage_; }
    int64_t* limbs(uint64_t i) const {
        return reinterpret_cast<int64_t*>(static_cast<char*>(entries_.data) + i * stage_->carries().format().bytes());
    }

private:
    Aligned entries_;
    OutputStageStorage storage_;
    VstSwapCarryStage* stage_;
};

TEST(VstFarStage, GroupLevelsAndGroupSizes) {
    const ShapeTables tables(Shape{4, 1, 5, 3, 2, 5});
    const PathRun run(tables, 1);
    FarStage s(run, 3, 5, 4);
    EXPECT_EQ(s.stage().group_k(), 2u);
    EXPECT_EQ(s.stage().carries().carry_k(), 5u);
    EXPECT_EQ(s.stage().group_size(5), 4u);
    EXPECT_EQ(s.stage().group_size(3), 3u);
    s.stage().release();
    const test::ChildResult r = test::run_in_child([&] { FarStage bad(run, 3, 2, 1); });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("CarryBufferB(): memory_k < carry_k"), std::string::npos) << r.output;
}

TEST(VstFarStage, MergeGroupsOfGroupLevels0ChangesNothing) {
    const ShapeTables tables(Shape{4, 1, 5, 3, 2, 5});
    const PathRun run(tables, 1);
    FarStage s(run, 2, 2, 0);
    ASSERT_EQ(s.stage().group_k(), 0u);
    std::vector<uint32_t> words(run.words_per_block() << 2, 0xffffffffu);
    s.stage().set_destination(words.data());
    for (uint64_t i = 0; i < 4; ++i) s.limbs(i)[0] = int64_t(i) + 1;
    s.stage().merge_groups();
    EXPECT_EQ(words, std::vector<uint32_t>(words.size(), 0xffffffffu));
    for (uint64_t i = 0; i < 4; ++i) EXPECT_EQ(s.limbs(i)[0], int64_t(i) + 1);
}

// Merged groups, then the far finish of the group carries, give the words the
// in-memory linear finish gives; the saved carries are the group carries in
// order, `stride` bytes apart.
TEST(VstFarStage, MergedGroupsFinishInFarMemoryAsInMemory) {
    const ShapeTables tables(Shape{4, 1, 5, 3, 2, 5});
    const PathRun run(tables, 1);
    std::mt19937_64 rng(5);
    const uint64_t W = run.words_per_block();
    for (uint32_t cap : {0u, 1u, 2u}) {
        SCOPED_TRACE(cap);
        // 2^4 blocks, 2^2 parts.
        FarStage s(run, 2, 4, cap);
        const uint32_t carry_k = s.stage().carries().carry_k();
        std::vector<uint32_t> words = test::random_words<uint32_t>(rng, W << 4);
        const std::vector<uint32_t> before = words;
        const uint32_t limbs = s.stage().carries().format().units;
        for (uint64_t i = 0; i < (uint64_t(1) << carry_k); ++i)
            for (uint32_t j = 0; j < limbs; ++j) s.limbs(i)[j] = int64_t(rng() % 2000001) - 1000000;

        // The in-memory reference: every entry added at the next sub-block.
        std::vector<uint32_t> expected = before;
        const OutputWindow window{expected.data(), 0, expected.size()};
        const uint64_t sub = (W << 4) >> carry_k;
        for (uint64_t i = 0; i + 1 < (uint64_t(1) << carry_k); ++i)
            s.stage().carries().add_entry(i, 0, window, sub * (i + 1), expected.size());

        s.stage().set_destination(words.data());
        s.stage().merge_groups();
        test::InMemoryFarArray far(words.size() * 4 + 64);
        far.store(words.data(), 0, words.size() * 4);
        s.stage().set_far_output(4, 2, SwapWindow{&far, 0, 0, words.size()});
        std::vector<uint32_t> scratch(64);
        s.stage().finish_linear(far_scratch(scratch));
        std::vector<uint32_t> got(words.size());
        far.load(got.data(), 0, got.size() * 4);
        EXPECT_EQ(got, expected);

        test::InMemoryFarArray saved(4096);
        const uint64_t bytes = s.stage().carries().format().bytes();
        std::vector<std::vector<int64_t>> group(4);
        for (uint64_t i = 0; i < 4; ++i)
            group[i].assign(s.limbs(i << (carry_k - 2)), s.limbs(i << (carry_k - 2)) + limbs);
        s.stage().save_carries(saved, 16, bytes + 8);
        for (uint64_t i = 0; i < 4; ++i) {
            std::vector<int64_t> entry(limbs);
            saved.load(entry.data(), 16 + i * (bytes + 8), bytes);
            EXPECT_EQ(entry, group[i]) << i;
        }
    }
}

TEST(VstFarStage, FinishLinearOfOnePartInjectsNothing) {
    const ShapeTables tables(Shape{4, 1, 5, 3, 2, 5});
    const PathRun run(tables, 1);
    FarStage s(run, 0, 2, 2);
    s.limbs(0)[0] = 12345;
    test::InMemoryFarArray far(4 * (run.words_per_block() << 2));
    s.stage().set_far_output(2, 0, SwapWindow{&far, 0, 0, run.words_per_block() << 2});
    std::vector<uint32_t> scratch(64);
    EXPECT_EQ(s.stage().finish_linear(far_scratch(scratch)), 0);
    EXPECT_EQ(far.bytes_written(), 0u);
}

// The far fold of a negacyclic top carry against its in-memory twin.
TEST(VstFarStage, FarNegacyclicFoldEqualsTheInMemoryFold) {
    std::vector<uint32_t> scratch(8);
    const std::vector<std::vector<uint32_t>> cases = {
        {5, 6, 7}, {0, 0, 0}, {0xffffffffu, 0xffffffffu, 0xffffffffu}, {0, 0, 1}, {1, 0, 0}};
    for (const auto& start : cases) {
        for (int32_t a : {-1, 1}) {
            std::vector<uint32_t> memory = start;
            const uint8_t want = fold_negacyclic_top(a, memory.data(), memory.size(), shared_parallelizer(), 1);
            test::InMemoryFarArray far(start.size() * 4);
            far.store(start.data(), 0, start.size() * 4);
            EXPECT_EQ(fold_negacyclic_top_far(far_scratch(scratch), a, far, 0, start.size()), want) << a;
            std::vector<uint32_t> got(start.size());
            far.load(got.data(), 0, got.size() * 4);
            EXPECT_EQ(got, memory) << a;
        }
    }
}

// The window finish over parts of chosen words: runs of ones and zeros that
// a carry from below must cross, or must stop at, on its way to the window.
TEST(VstFarStage, WindowFinishCarriesThroughTheRecordsExactly) {
    const uint64_t W = 10, part_words = 4 * W;  // 4 blocks a part, 8 parts
    const CarryEntryFormat format{true, 3};
    std::mt19937_64 rng(79);
    for (int round = 0; round < 60; ++round) {
        std::vector<uint32_t> words(8 * part_words);
        for (uint64_t p = 0; p < 8; ++p) {
            uint32_t* w = words.data() + p * part_words;
            const int kind = int(rng() % 5);
            for (uint64_t i = 0; i < part_words; ++i) {
                w[i] = kind == 0 ? uint32_t(rng()) : kind == 1 ? 0xffffffffu : kind == 2 ? 0u
                     : kind == 3 ? (i + 1 == part_words ? 0u : 0xffffffffu)   // ones but the top word
                                 : (i < SwapLowPart::kept ? 0xffffffffu : uint32_t(rng()));
            }
        }
        std::vector<int64_t> entries(8 * 3);
        for (int64_t& limb : entries) limb = int64_t(rng() % 5) - 2;
        for (uint64_t i = 0; i < 8; ++i) entries[3 * i] += (rng() % 2 == 0 ? 1 : -1) * int64_t(rng() % 4 + 1);
        // The reference: every entry at the next part, on the whole number.
        std::vector<uint32_t> expected = words;
        const OutputWindow all{expected.data(), 0, expected.size()};
        for (uint64_t i = 0; i + 1 < 8; ++i)
            add_limb_entry(&entries[3 * i], 3, 0, all, part_words * (i + 1), expected.size());
        for (uint64_t S : {uint64_t(1), uint64_t(13), uint64_t(14), uint64_t(15), part_words, part_words + 2,
                           3 * part_words - 1, 5 * part_words + 20, 8 * part_words - 2}) {
            std::vector<SwapLowPart> low(8);
            for (uint64_t p = 0; p < 8 && p * part_words < S; ++p)
                low[p] = swap_low_part(words.data() + p * part_words, part_words,
                                       std::min(part_words, S - p * part_words));
            const uint64_t E = words.size();
            test::InMemoryFarArray far(4 * (E - S));
            far.store(words.data() + S, 0, 4 * (E - S));
            const SwapCarryFinish finish{entries.data(), format, 0, 5, 3, W, SwapWindow{&far, 0, S, E}, low.data()};
            std::vector<uint32_t> scratch(64);
            finish.finish_linear(far_scratch(scratch));
            std::vector<uint32_t> got(E - S);
            far.load(got.data(), 0, 4 * got.size());
            EXPECT_EQ(got, std::vector<uint32_t>(expected.begin() + S, expected.end()))
                << "round " << round << ", S " << S;
        }
    }
}

// Far memory over an in-memory array that counts its calls by kind.
class CountedCalls final : public FarMemory {
public:
    explicit CountedCalls(test::InMemoryFarArray& far) : FarMemory(far.size()), m_far(far) {}
    void load(void* destination, uint64_t offset, uint64_t bytes) override {
        loads++;
        m_far.load(destination, offset, bytes);
    }
    void store(const void* source, uint64_t offset, uint64_t bytes) override {
        stores++;
        m_far.store(source, offset, bytes);
    }
    void gather(void* destination, uint64_t offset, uint64_t bytes, uint64_t stride, uint64_t count) override {
        gathers++;
        m_far.gather(destination, offset, bytes, stride, count);
    }
    void scatter(const void* source, uint64_t offset, uint64_t bytes, uint64_t stride, uint64_t count) override {
        scatters++;
        m_far.scatter(source, offset, bytes, stride, count);
    }
    uint64_t loads = 0, stores = 0, gathers = 0, scatters = 0;

private:
    test::InMemoryFarArray& m_far;
};

// 8 parts of 4 blocks of W words, finished in far memory as `kind` over the
// window [S, end), with a scratch of `scratch_words` and seeks of
// `seek_bytes`: the words, the result, the bytes moved and the calls.
struct FarFinished {
    std::vector<uint32_t> words;
    uint32_t result = 0;
    uint64_t read = 0, written = 0;
    uint64_t loads = 0, stores = 0, gathers = 0, scatters = 0;
};

FarFinished far_finish(const std::vector<uint32_t>& words, std::vector<int64_t> entries, uint64_t W, uint64_t S,
                       SwapFinishKind kind, uint64_t seek_bytes, uint64_t scratch_words) {
    const uint64_t part_words = 4 * W, E = words.size();
    const CarryEntryFormat format{true, 3};
    SwapContext context;
    context.seek_bytes = seek_bytes;
    std::vector<uint32_t> scratch(scratch_words);
    std::vector<SwapLowPart> low(8);
    for (uint64_t p = 0; p < 8 && p * part_words < S; ++p)
        low[p] = swap_low_part(words.data() + p * part_words, part_words, std::min(part_words, S - p * part_words));
    test::InMemoryFarArray array(4 * (E - S));
    array.store(words.data() + S, 0, 4 * (E - S));
    array.reset_counters();
    CountedCalls far(array);
    // The negacyclic finish negates an entry in place: `entries` is a copy.
    const SwapCarryFinish finish{entries.data(), format, 0, 5, 3, W, SwapWindow{&far, 0, S, E},
                                 S != 0 ? low.data() : nullptr};
    const SwapScanContext walk{&context, scratch.size() * 4, 1, scratch.data(), &shared_parallelizer(),
                               &default_async_launcher(), nullptr};
    FarFinished r;
    r.result = kind == SwapFinishKind::linear ? uint32_t(finish.finish_linear(walk))
             : kind == SwapFinishKind::cyclic ? uint32_t(finish.finish_cyclic(walk))
                                              : finish.finish_negacyclic(walk);
    r.read = array.bytes_read();
    r.written = array.bytes_written();
    r.loads = far.loads;
    r.stores = far.stores;
    r.gathers = far.gathers;
    r.scatters = far.scatters;
    r.words.resize(E - S);
    array.load(r.words.data(), 0, 4 * (E - S));
    return r;
}

// Every kind over a window at word 0, and linear over one above it.
template <class Check>
void for_each_finish(uint64_t part_words, Check&& check) {
    for (uint64_t S : {uint64_t(0), part_words + 7}) {
        for (SwapFinishKind kind : {SwapFinishKind::linear, SwapFinishKind::cyclic, SwapFinishKind::negacyclic}) {
            if (S != 0 && kind != SwapFinishKind::linear) continue;
            SCOPED_TRACE("S " + std::to_string(S) + ", kind " + std::to_string(int(kind)));
            check(S, kind);
        }
    }
}

// A window that fits the scratch and costs less than the seeks of its
// injections is loaded once, finished in memory and stored once, with the
// words and results of the injections in far memory: every kind, and a
// window above word 0. Runs of ones and zeros make the carries walk.
TEST(VstFarStage, AWindowCheaperThanItsSeeksIsFinishedInMemory) {
    const uint64_t W = 1000, part_words = 4 * W;  // 8 parts
    std::mt19937_64 rng(83);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<uint32_t> words(8 * part_words);
        for (uint64_t p = 0; p < 8; ++p) {
            const int kind = int(rng() % 3);
            for (uint64_t i = 0; i < part_words; ++i)
                words[p * part_words + i] = kind == 0 ? uint32_t(rng()) : kind == 1 ? 0xffffffffu : 0u;
        }
        std::vector<int64_t> entries(8 * 3);
        for (int64_t& limb : entries) limb = int64_t(rng() % 2001) - 1000;
        for_each_finish(part_words, [&](uint64_t S, SwapFinishKind kind) {
            const uint64_t bytes = 4 * (words.size() - S), scratch_words = (uint64_t(1) << 20) / 4;
            // 7 or 8 injections: seeks of 4 KiB cost less than the window's 4 x 32,000 bytes, of 1 MiB more.
            const FarFinished in_far = far_finish(words, entries, W, S, kind, 4096, scratch_words);
            const FarFinished in_memory = far_finish(words, entries, W, S, kind, uint64_t(1) << 20, scratch_words);
            EXPECT_EQ(in_memory.words, in_far.words);
            EXPECT_EQ(in_memory.result, in_far.result);
            EXPECT_EQ(in_memory.read, bytes);
            EXPECT_EQ(in_memory.written, bytes);
            EXPECT_FALSE(in_far.read == bytes && in_far.written == bytes);
        });
    }
}

// A window too large to finish in memory takes its injections' words in one
// gather and gives them back in one scatter, the scratch holding them, with
// the same words and results as one read and write an injection.
TEST(VstFarStage, AFarWindowMovesItsInjectionsInOneGatherAndOneScatter) {
    const uint64_t W = 1000, part_words = 4 * W;  // 8 parts
    std::mt19937_64 rng(89);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<uint32_t> words(8 * part_words);
        for (uint32_t& w : words) w = uint32_t(rng());
        std::vector<int64_t> entries(8 * 3);
        for (int64_t& limb : entries) limb = int64_t(rng() % 2001) - 1000;
        for_each_finish(part_words, [&](uint64_t S, SwapFinishKind kind) {
            const FarFinished held = far_finish(words, entries, W, S, kind, 4096, uint64_t(1) << 18);
            const FarFinished each = far_finish(words, entries, W, S, kind, 4096, 64);
            EXPECT_EQ(held.words, each.words);
            EXPECT_EQ(held.result, each.result);
            EXPECT_EQ(held.gathers, 1u);
            EXPECT_EQ(held.scatters, 1u);
            // Outside the held words only the first words of a window above word 0, from the records.
            EXPECT_EQ(held.loads, 0u);
            EXPECT_EQ(held.stores, S != 0 ? 1u : 0u);
            EXPECT_GE(each.loads, S != 0 ? 6u : 7u);
        });
    }
}

TEST(SwapPlan, APlanNeverLeavesOneLevel) {
    EXPECT_FALSE(swap_plan_leaves_one_level(7, 3));  // 2, 2, 3
    EXPECT_FALSE(swap_plan_leaves_one_level(0, 2));
    EXPECT_TRUE(swap_plan_leaves_one_level(1, 2));
    EXPECT_TRUE(swap_plan_leaves_one_level(5, 2));  // 2, 2, 1
    EXPECT_FALSE(swap_plan_leaves_one_level(5, 3));
}

}  // namespace
}  // namespace kvp
