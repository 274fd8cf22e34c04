// The far-memory entry of the Vector Transform over in-memory buffers: a
// whole transform run as one batch through its six operations gives the
// words and check value of the in-memory operation, whether the rows go
// straight to the row drivers or through the top passes first.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/parallel/shared_parallelizer.h"
#include "transforms/ntt/stages.h"
#include "transforms/vst/vst_paths_fixture.h"
#include "transforms/vst/vst_stages.h"
#include "transforms/vst/vst_swap_kernel.h"

#include "child_process.h"

namespace kvp {
namespace {

using vst_paths::Aligned;
using vst_paths::PathRun;
using vst_paths::Shape;
using vst_paths::ShapeTables;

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
                const VstSections sections = run.sections();
                const auto a = test::random_words<uint32_t>(rng, run.total_words());
                const auto c = test::random_words<uint32_t>(rng, run.total_words() / 2 + 3, 3);
                InputStageStorage in_a, in_c;
                Aligned work_a(run.spectrum_bytes()), work_b(run.spectrum_bytes());
                const PathRun::Result square = run.result(cyclic, [&](OutputStage& out) {
                    return run.tables().sqr(run.layout(), cyclic, *run.input(in_a, a), out, sections, work_a.data,
                                            shared_parallelizer(), run.tasks());
                }, true);
                const PathRun::Result product = run.result(cyclic, [&](OutputStage& out) {
                    return run.tables().mul(run.layout(), cyclic, *run.input(in_a, a), *run.input(in_c, c), out,
                                            sections, work_a.data, work_b.data, shared_parallelizer(), run.tasks());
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

// The output operation needs a carry group per row of the batch at least.
TEST(VstSwapKernel, AnOutputStageOfFewerCarryLevelsThanTheColumnsStops) {
    const ShapeTables tables(Shape{4, 1, 5, 3, 2, 5});
    const PathRun run(tables, 1);
    const test::ChildResult r = test::run_in_child([&] {
        Batch batch(run, true);
        Aligned entries(run.carry_entry_bytes() << run.c());
        Aligned area(run.spectrum_bytes());
        std::vector<uint32_t> words(run.total_words());
        OutputStageStorage storage;
        // carry_k = 1 + min(b - 1, 0) = 1 < c = 2
        batch.kernel().set_output_stage(make_swap_carry_stage_vst(storage, run.tables(), run.layout(),
                                                                  uint32_t(run.params().exponent()), 1, run.b(), 0,
                                                                  entries.data));
        batch.kernel().output_inv(run.c(), batch.groups(), words.data(), area.data, run.b(), 0,
                                  shared_parallelizer(), 1);
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("Invalid Function Parameters:   "), std::string::npos) << r.output;
}

}  // namespace
}  // namespace kvp
