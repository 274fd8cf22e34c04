// The far-memory entry of the Vector Transform over in-memory buffers: a
// whole transform run as one batch through its six operations gives the
// words and check value of the in-memory operation, whether the rows go
// straight to the row drivers or through the top passes first.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/parallel/shared_parallelizer.h"
#include "transforms/ntt/stages.h"
#include "transforms/vst/vst_paths_fixture.h"
#include "transforms/vst/drivers/vst_stages.h"
#include "transforms/vst/drivers/vst_swap_kernel.h"

#include "child_process.h"

namespace kvp {
namespace {

using namespace vst_paths;

// One batch holding the whole transform: column groups of c levels, rows of
// a = b - c levels.
class Batch {
public:
    Batch(const PathRun& run, bool cyclic)
        : run_(run),
          kernel_(run.tables(), run.layout(), cyclic, run.sections(), nullptr,
                  make_swap_stage_vst(run.tables(), run.layout())),
          groups_(uint64_t(1) << (run.b() - run.c())) {}

    VstSwapKernel& kernel() { return kernel_; }
    uint64_t groups() const { return groups_; }
    uint64_t rows() const { return uint64_t(1) << run_.c(); }
    uint32_t row_levels() const { return run_.b() - run_.c(); }
    char* row(void* area, uint64_t r) const {
        return static_cast<char*>(area) + r * groups_ * run_.layout().packed_row_bytes;
    }

    // Operation 5: the operand, padded to whole blocks, into `area`.
    void input(const std::vector<uint32_t>& words, void* area) {
        std::vector<uint32_t> buffer(words);
        buffer.resize(run_.total_words(), 0);
        kernel_.input_fwd(run_.c(), groups_, buffer.data(), area, run_.b(), 0, shared_parallelizer(), run_.tasks());
    }
    // Operation 3 or 4 on the first m levels of every row; none for m = 0.
    void top(bool forward, uint32_t m, void* area) {
        const uint32_t a = row_levels();
        if (m == 0) return;
        for (uint64_t r = 0; r < rows(); ++r) {
            if (forward) {
                kernel_.top_fwd(m, uint64_t(1) << (a - m), row(area, r), a, 0, shared_parallelizer(), run_.tasks());
            } else {
                kernel_.top_inv(m, uint64_t(1) << (a - m), row(area, r), a, 0, shared_parallelizer(), run_.tasks());
            }
        }
    }
    // Operation 6 through a carry stage of base levels c and carry_k = c +
    // task_levels; then the carry each row of the batch left in its first
    // entry goes into the rows above it, chained as a linear finish does.
    PathRun::Result output(void* area) {
        PathRun::Result r;
        r.words.assign(run_.total_words(), 0xdeadbeef);
        const uint32_t group_k = run_.layout().task_levels;
        Aligned entries(run_.carry_entry_bytes() << (run_.c() + group_k));
        OutputStageStorage storage;
        VstSwapCarryStage* stage =
            make_swap_carry_stage_vst(storage, run_.tables(), run_.layout(), uint32_t(run_.params().exponent()),
                                      run_.c(), run_.b(), group_k, entries.data);
        kernel_.set_output_stage(stage);
        r.check = kernel_.output_inv(run_.c(), groups_, r.words.data(), area, run_.b(), 0, shared_parallelizer(),
                                     run_.tasks());
        const CarryBufferB& carries = stage->carries();
        const OutputWindow window{r.words.data(), 0, run_.total_words()};
        const uint64_t row_words = groups_ * run_.words_per_block();
        int64_t carry = 0;
        const uint64_t entry_bytes = run_.carry_entry_bytes();
        const std::vector<uint8_t> zero(entry_bytes, 0);
        for (uint64_t i = 0; i < rows(); ++i) {
            for (uint64_t j = 1; j < (uint64_t(1) << group_k); ++j) {
                const auto* entry = static_cast<const uint8_t*>(entries.data) + ((i << group_k) + j) * entry_bytes;
                EXPECT_EQ(std::vector<uint8_t>(entry, entry + entry_bytes), zero) << "row " << i << " entry " << j;
            }
            if (i + 1 < rows())
                carry = carries.add_entry(i << group_k, carry, window, (i + 1) * row_words, (i + 2) * row_words);
        }
        return r;
    }

private:
    const PathRun& run_;
    VstSwapKernel kernel_;
    uint64_t groups_;
};

void expect_same(const PathRun::Result& got, const PathRun::Result& want, const std::string& what) {
    EXPECT_EQ(got.words, want.words) << what;
    EXPECT_EQ(got.check, want.check) << what;
}

// Square and product, each with the rows straight through operations 1 and
// 2 and, where a row has 4 levels or more, with 2 levels of top passes
// (operations 3 and 4) before and after them.
TEST(VstSwapKernel, SixOperationsOverInMemoryBuffersEqualTheOperations) {
    const Shape shapes[] = {{4, 1, 5, 3, 3, 7}, {7, 3, 4, 6, 3, 6}, {9, 5, 4, 5, 2, 6}};
    std::mt19937_64 rng(61);
    for (const Shape& shape : shapes) {
        const ShapeTables tables(shape);
        for (bool cyclic : {true, false}) {
            for (uint64_t tasks : {1, 3, 8}) {
                const PathRun run(tables, tasks);
                SCOPED_TRACE(shape.name() + (cyclic ? ", cyclic, " : ", twisted, ") + std::to_string(run.tasks()) +
                             " tasks");
                const NttSections<VstFamily> sections = run.sections();
                const auto a = test::random_words<uint32_t>(rng, run.total_words());
                const auto c = test::random_words<uint32_t>(rng, run.total_words() / 2 + 3, 3);
                InputStageStorage in_a, in_c;
                Aligned work_a(run.spectrum_bytes()), work_b(run.spectrum_bytes());
                const PathRun::Result square = run.result(cyclic, [&](OutputStage& out) {
                    return NttOperationPaths<VstFamily>::sqr(run.tables(), run.layout(), cyclic, *run.input(in_a, a),
                                                             out, sections, work_a.data, &shared_parallelizer(),
                                                             run.tasks());
                }, true);
                const PathRun::Result product = run.result(cyclic, [&](OutputStage& out) {
                    return NttOperationPaths<VstFamily>::mul(run.tables(), run.layout(), cyclic, *run.input(in_a, a),
                                                             *run.input(in_c, c), out, sections, work_a.data,
                                                             work_b.data, &shared_parallelizer(), run.tasks());
                }, true);

                Batch batch(run, cyclic);
                const uint32_t rows = batch.row_levels();
                for (uint32_t m : {0u, 2u}) {
                    if (m != 0 && rows < 4) continue;
                    SCOPED_TRACE(::testing::Message() << m << " top levels");
                    batch.input(a, work_a.data);
                    batch.top(true, m, work_a.data);
                    for (uint64_t r = 0; r < batch.rows(); ++r)
                        batch.kernel().rows_sqr(rows - m, uint64_t(1) << m, batch.row(work_a.data, r),
                                                shared_parallelizer(), run.tasks());
                    batch.top(false, m, work_a.data);
                    expect_same(batch.output(work_a.data), square, "square");

                    batch.input(c, work_b.data);
                    batch.input(a, work_a.data);
                    batch.top(true, m, work_b.data);
                    batch.top(true, m, work_a.data);
                    for (uint64_t r = 0; r < batch.rows(); ++r)
                        batch.kernel().rows_mul(rows - m, uint64_t(1) << m, batch.row(work_a.data, r),
                                                batch.row(work_b.data, r), shared_parallelizer(), run.tasks());
                    batch.top(false, m, work_a.data);
                    expect_same(batch.output(work_a.data), product, "product");
                }
            }
        }
    }
}

// The column phases in several batches of g column groups, batch j at
// columns j * g: its blocks gathered into its word buffer and packed area
// (block t * g + k of the batch is block t * G + j * g + k of the transform)
// and scattered back; the rows in between at once. With the carry of every
// row of every batch added at the next row of the product, the words are
// those of the in-memory square.
TEST(VstSwapKernel, ColumnPhasesInSeveralBatchesEqualTheOperation) {
    const ShapeTables tables(Shape{4, 1, 5, 3, 3, 7});
    std::mt19937_64 rng(67);
    for (bool cyclic : {true, false}) {
        for (uint64_t tasks : {1, 3}) {
            for (uint64_t batches : {2, 4}) {
                const PathRun run(tables, tasks);
                SCOPED_TRACE(::testing::Message() << (cyclic ? "cyclic, " : "twisted, ") << run.tasks()
                                                  << " tasks, " << batches << " batches");
                const uint32_t b = run.b(), c = run.c();
                const uint64_t G = uint64_t(1) << (b - c), g = G / batches, rows = uint64_t(1) << c;
                const uint64_t W = run.words_per_block(), row_bytes = run.layout().packed_row_bytes;
                const uint64_t batch_blocks = rows * g;
                const auto a = test::random_words<uint32_t>(rng, run.total_words());
                InputStageStorage in;
                Aligned work(run.spectrum_bytes());
                const PathRun::Result square = run.result(cyclic, [&](OutputStage& out) {
                    return NttOperationPaths<VstFamily>::sqr(run.tables(), run.layout(), cyclic, *run.input(in, a), out,
                                                             run.sections(), work.data, &shared_parallelizer(),
                                                             run.tasks());
                }, true);

                VstSwapKernel kernel(run.tables(), run.layout(), cyclic, run.sections(), nullptr,
                                     make_swap_stage_vst(run.tables(), run.layout()));
                const auto global = [&](uint64_t j, uint64_t i) { return (i / g) * G + j * g + i % g; };
                Aligned area(run.spectrum_bytes()), batch_area(run.spectrum_bytes() / batches);
                const auto packed = [&](const Aligned& x, uint64_t i) {
                    return static_cast<char*>(x.data) + i * row_bytes;
                };
                std::vector<uint32_t> buffer(batch_blocks * W);
                for (uint64_t j = 0; j < batches; ++j) {
                    for (uint64_t i = 0; i < batch_blocks; ++i)
                        std::copy_n(a.begin() + global(j, i) * W, W, buffer.begin() + i * W);
                    kernel.input_fwd(c, g, buffer.data(), batch_area.data, b, j * g, shared_parallelizer(),
                                     run.tasks());
                    for (uint64_t i = 0; i < batch_blocks; ++i)
                        std::memcpy(packed(area, global(j, i)), packed(batch_area, i), row_bytes);
                }
                kernel.rows_sqr(b - c, rows, area.data, shared_parallelizer(), run.tasks());

                std::vector<uint32_t> words(run.total_words());
                std::vector<OutputStageStorage> storage(batches);
                std::vector<VstSwapCarryStage*> stages(batches);
                const uint32_t group_levels = run.layout().task_levels;
                Aligned entries((run.carry_entry_bytes() << (c + group_levels)) * batches);
                uint64_t check = 0;
                for (uint64_t j = 0; j < batches; ++j) {
                    for (uint64_t i = 0; i < batch_blocks; ++i)
                        std::memcpy(packed(batch_area, i), packed(area, global(j, i)), row_bytes);
                    stages[j] = make_swap_carry_stage_vst(
                        storage[j], run.tables(), run.layout(), uint32_t(run.params().exponent()), c,
                        c + uint32_t(std::countr_zero(g)), group_levels,
                        static_cast<char*>(entries.data) + j * (run.carry_entry_bytes() << (c + group_levels)));
                    kernel.set_output_stage(stages[j]);
                    check |= kernel.output_inv(c, g, buffer.data(), batch_area.data, b, j * g, shared_parallelizer(),
                                               run.tasks());
                    for (uint64_t i = 0; i < batch_blocks; ++i)
                        std::copy_n(buffer.begin() + i * W, W, words.begin() + global(j, i) * W);
                }
                const OutputWindow window{words.data(), 0, run.total_words()};
                int64_t carry = 0;
                for (uint64_t t = 0; t < rows; ++t) {
                    for (uint64_t j = 0; j < batches; ++j) {
                        if (t + 1 == rows && j + 1 == batches) break;
                        const CarryBufferB& carries = stages[j]->carries();
                        const uint64_t end = (t * G + j * g + g) * W;
                        carry = carries.add_entry(t << (carries.carry_k() - c), carry, window, end, end + g * W);
                    }
                }
                EXPECT_EQ(words, square.words);
                EXPECT_EQ(check, square.check);
            }
        }
    }
}

// The input source builds buffer stages of whole blocks over the words it is
// handed; the kernel holds what it was built with.
TEST(VstSwapKernel, HoldsItsValuesAndItsSourceBuildsBufferStages) {
    const ShapeTables tables(Shape{5, 7, 5, 3, 2, 5});
    const PathRun run(tables, 2);
    const VstSwapInputStage source = make_swap_stage_vst(run.tables(), run.layout());
    EXPECT_EQ(source.block_bytes, run.words_per_block() * 4);
    const std::vector<uint32_t> words(run.total_words(), 7);
    InputStageStorage storage;
    VstBufferInputStage* stage = source.make(storage, words.data());
    EXPECT_EQ(static_cast<void*>(stage), static_cast<void*>(storage.bytes));
    EXPECT_EQ(stage->source, words.data());
    EXPECT_EQ(stage->words_per_block, run.words_per_block());

    int buffer = 0;
    VstSwapKernel kernel(run.tables(), run.layout(), false, run.sections(), &buffer, source);
    EXPECT_EQ(&kernel.tables(), &run.tables());
    EXPECT_EQ(&kernel.layout(), &run.layout());
    EXPECT_FALSE(kernel.cyclic());
    EXPECT_EQ(kernel.sections().column, run.sections().column);
    EXPECT_EQ(kernel.sections().twiddles, run.sections().twiddles);
    EXPECT_EQ(kernel.buffer(), &buffer);
    EXPECT_EQ(kernel.output_stage(), nullptr);
}

TEST(VstSwapKernel, TheSourceOfAPrimeCountOutside4To11IsAnInvalidMode) {
    const ShapeTables tables(Shape{4, 1, 5, 3, 2, 5});
    const PathRun run(tables, 1);
    for (int32_t primes : {3, 12}) {
        const test::ChildResult r = test::run_in_child([&] {
            VstTables bad = run.tables();
            bad.primes = primes;
            make_swap_stage_vst(bad, run.layout());
        });
        EXPECT_EQ(r.exit_code, 1) << primes;
        EXPECT_NE(r.output.find("Invalid Mode"), std::string::npos) << r.output;
    }
}

// The output operation of a batch through a carry stage of `base` levels
// and group cap `cap` stops as an invalid call.
void expect_output_stage_stops(uint32_t base, uint32_t cap) {
    const ShapeTables tables(Shape{4, 1, 5, 3, 2, 5});
    const PathRun run(tables, 1);
    const test::ChildResult r = test::run_in_child([&] {
        Batch batch(run, true);
        Aligned entries(run.carry_entry_bytes() << run.b());
        Aligned area(run.spectrum_bytes());
        std::vector<uint32_t> words(run.total_words());
        OutputStageStorage storage;
        batch.kernel().set_output_stage(make_swap_carry_stage_vst(storage, run.tables(), run.layout(),
                                                                  uint32_t(run.params().exponent()), base, run.b(),
                                                                  cap, entries.data));
        batch.kernel().output_inv(run.c(), batch.groups(), words.data(), area.data, run.b(), 0,
                                  shared_parallelizer(), 1);
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("Invalid Function Parameters:   "), std::string::npos) << r.output;
}

// The output operation needs a carry group per row of the batch at least.
TEST(VstSwapKernel, AnOutputStageOfFewerCarryLevelsThanTheColumnsStops) {
    // carry_k = 1 + min(b - 1, 0) = 1 < c = 2
    expect_output_stage_stops(1, 0);
}

// A stage of other base levels than the columns' would merge its groups
// across rows of the batch that do not follow each other in the product.
TEST(VstSwapKernel, AnOutputStageOfOtherBaseLevelsThanTheColumnsStops) {
    // carry_k = 1 + (b - 1) = b >= c, but its groups are b - 1 levels, not b - c
    const ShapeTables tables(Shape{4, 1, 5, 3, 2, 5});
    const PathRun run(tables, 1);
    ASSERT_GT(run.b(), run.c());
    expect_output_stage_stops(1, run.b() - 1);
}

}  // namespace
}  // namespace kvp
