// The eight operations of the Vector Transform at sizes beyond the direct
// body, against GMP: cyclic products modulo 2^bits - 1 and twisted ones
// modulo 2^bits + 1, with one task and with several on a real thread pool,
// every task count giving the same bytes; and the choice of the direct body.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "platform/parallel/shared_parallelizer.h"
#include "transforms/ntt/stages.h"
#include "transforms/vst/drivers/vst_family.h"
#include "transforms/vst/drivers/vst_logged_input.h"
#include "transforms/vst/vst_paths_fixture.h"
#include "transforms/vst/kernels/vst_output_kernels.h"

namespace kvp {
namespace {

using namespace vst_paths;

::testing::AssertionResult same(mpz_srcptr got, mpz_srcptr want) {
    if (mpz_cmp(got, want) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "differs from the GMP product";
}

// What one task count produced: every result's words and check value, and
// every spectrum.
struct Outcome {
    std::vector<std::vector<uint32_t>> words;
    std::vector<uint8_t> tops;
    std::vector<uint64_t> checks;
    std::vector<std::vector<uint8_t>> spectra;

    void add(const PathRun::Result& r) {
        words.push_back(r.words);
        tops.push_back(r.top);
        checks.push_back(r.check);
    }
    void add(const Aligned& area) {
        const auto* bytes = static_cast<const uint8_t*>(area.data);
        spectra.emplace_back(bytes, bytes + area.bytes);
    }
};

// All eight through the parallel entries on operands a (whole) and c
// (shorter), each result against GMP; returns what they wrote.
Outcome run_all_eight(const PathRun& run, bool cyclic, const std::vector<uint32_t>& a,
                      const std::vector<uint32_t>& c) {
    const VstTables& tables = run.tables();
    const VstLayout& layout = run.layout();
    const NttSections<VstFamily> sections = run.sections();
    Parallelizer& parallelizer = shared_parallelizer();
    const uint64_t tasks = run.tasks();
    Mpz square, product, got;
    run.expected(cyclic, a, a, square);
    run.expected(cyclic, a, c, product);
    Outcome outcome;
    const auto check = [&](const PathRun::Result& r, mpz_srcptr want, const char* what) {
        run.value(cyclic, r, got);
        EXPECT_TRUE(same(got, want)) << what;
        EXPECT_NO_THROW(check_coefficients_vst(run.params(), tables, r.check)) << what;
        outcome.add(r);
    };

    InputStageStorage in_a, in_c;
    Aligned spectrum_a(run.spectrum_bytes()), spectrum_c(run.spectrum_bytes()), work(run.spectrum_bytes());
    NttOperationPaths<VstFamily>::forward(tables, layout, cyclic, *run.input(in_a, a), sections, spectrum_a.data,
                                          &parallelizer, tasks);
    NttOperationPaths<VstFamily>::forward(tables, layout, cyclic, *run.input(in_c, c), sections, spectrum_c.data,
                                          &parallelizer, tasks);
    outcome.add(spectrum_a);
    outcome.add(spectrum_c);
    Aligned kept_a(run.spectrum_bytes());
    kept_a.copy_from(spectrum_a);

    // Twice from the same spectrum, which stays as it was.
    for (int round = 0; round < 2; ++round) {
        check(run.result(cyclic, [&](OutputStage& out) {
            return NttOperationPaths<VstFamily>::inverse_fsqr(tables, layout, cyclic, out, sections, work.data,
                                                              spectrum_a.data, &parallelizer, tasks);
        }), square, "inverse_fsqr");
        EXPECT_TRUE(spectrum_a == kept_a) << "inverse_fsqr changed its spectrum";
    }

    // The split path works in the first spectrum.
    Aligned first(run.spectrum_bytes());
    first.copy_from(spectrum_a);
    check(run.result(cyclic, [&](OutputStage& out) {
        return NttOperationPaths<VstFamily>::inverse_fmul(tables, layout, cyclic, out, sections, first.data,
                                                          spectrum_c.data, &parallelizer, tasks);
    }), product, "inverse_fmul");
    EXPECT_FALSE(first == spectrum_a) << "inverse_fmul left its first spectrum as it was";

    check(run.result(cyclic, [&](OutputStage& out) {
        return NttOperationPaths<VstFamily>::sqr(tables, layout, cyclic, *run.input(in_a, a), out, sections, work.data,
                                                 &parallelizer, tasks);
    }), square, "sqr");

    Aligned kept(run.spectrum_bytes());
    check(run.result(cyclic, [&](OutputStage& out) {
        return NttOperationPaths<VstFamily>::sqr_keep(tables, layout, cyclic, *run.input(in_a, a), out, sections,
                                                      work.data, kept.data, &parallelizer, tasks);
    }), square, "sqr_keep");
    EXPECT_TRUE(kept == spectrum_a) << "sqr_keep keeps the forward spectrum";

    check(run.result(cyclic, [&](OutputStage& out) {
        return NttOperationPaths<VstFamily>::mul_spectrum(tables, layout, cyclic, *run.input(in_c, c), out, sections,
                                                          work.data, spectrum_a.data, &parallelizer, tasks);
    }), product, "mul_spectrum");
    EXPECT_TRUE(spectrum_a == kept_a) << "mul_spectrum changed the kept spectrum";

    Aligned work_b(run.spectrum_bytes());
    check(run.result(cyclic, [&](OutputStage& out) {
        return NttOperationPaths<VstFamily>::mul(tables, layout, cyclic, *run.input(in_a, a), *run.input(in_c, c), out,
                                                 sections, work.data, work_b.data, &parallelizer, tasks);
    }), product, "mul");

    Aligned kept_c(run.spectrum_bytes());
    check(run.result(cyclic, [&](OutputStage& out) {
        return NttOperationPaths<VstFamily>::mul_keep(tables, layout, cyclic, *run.input(in_a, a), *run.input(in_c, c),
                                                      out, sections, work.data, kept_c.data, &parallelizer, tasks);
    }), product, "mul_keep");
    EXPECT_TRUE(kept_c == spectrum_c) << "mul_keep keeps the second operand's forward spectrum";
    return outcome;
}

// Shapes past the direct body: rows through the in-cache entries, rows
// split by top passes (4 levels over 3 fused), two-operand rows split at
// a = column levels, the longest kernel with 11 primes, rows of more levels
// than a column holds (4 rows: with 8 tasks each splits again over its
// two slices), and 86,016 words of 8 primes.
const Shape kSplitShapes[] = {
    {4, 1, 5, 3, 3, 7},
    {7, 3, 4, 6, 3, 6},
    {4, 1, 5, 4, 2, 6},
    {9, 5, 4, 5, 2, 6},
    {11, 7, 5, 3, 2, 5},
    {4, 1, 5, 3, 2, 9},
    {8, 1, 7, 3, 3, 7},
};

TEST(VstOperationPaths, AllEightMatchGmpWithEveryTaskCountBitForBit) {
    std::mt19937_64 rng(107);
    for (const Shape& shape : kSplitShapes) {
        const ShapeTables tables(shape);
        for (bool cyclic : {true, false}) {
            SCOPED_TRACE(shape.name() + (cyclic ? ", cyclic" : ", twisted"));
            std::vector<uint32_t> a, c;
            Outcome reference;
            for (uint64_t tasks : {1, 2, 3, 8}) {
                SCOPED_TRACE(::testing::Message() << tasks << " tasks");
                const PathRun run(tables, tasks);
                ASSERT_GT(run.b(), run.layout().direct_levels);
                if (tasks == 1) {
                    a = test::random_words<uint32_t>(rng, run.total_words(), cyclic ? 0 : 3);
                    c = test::random_words<uint32_t>(rng, run.total_words() / 2 + 5, cyclic ? 3 : 1);
                }
                const Outcome outcome = run_all_eight(run, cyclic, a, c);
                if (tasks == 1) {
                    reference = outcome;
                    continue;
                }
                EXPECT_EQ(outcome.words, reference.words);
                EXPECT_EQ(outcome.tops, reference.tops);
                EXPECT_EQ(outcome.checks, reference.checks);
                EXPECT_EQ(outcome.spectra, reference.spectra);
            }
        }
    }
}

// An input stage that logs the blocks it reads before the real stage reads
// them, and an output stage that logs the blocks it writes and the threads
// that write them.
class LoggingOutput final : public OutputStage {
public:
    explicit LoggingOutput(OutputStage& real) : OutputStage(real.mode_record, real.plan), real_(real) {
        words_per_block = real.words_per_block;
    }
    uint64_t write_block(void* row, uint64_t block, void* scratch) override {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            blocks.push_back(block);
            threads.insert(std::this_thread::get_id());
        }
        return real_.write_block(row, block, scratch);
    }
    uint64_t recombine_block(void* points, const void* row) override { return real_.recombine_block(points, row); }
    void copy_block(uint32_t* destination, const uint32_t* words) override { real_.copy_block(destination, words); }
    void sum_rows(uint32_t* words, const void* points, void* entry) override { real_.sum_rows(words, points, entry); }

    std::vector<uint64_t> blocks;
    std::set<std::thread::id> threads;

private:
    OutputStage& real_;
    std::mutex mutex_;
};

bool in_order(const std::vector<uint64_t>& blocks) {
    for (uint64_t i = 0; i < blocks.size(); ++i)
        if (blocks[i] != i) return false;
    return true;
}

// One task: the direct body reads and writes blocks 0, 1, 2, ... in order;
// the split path reads and writes them column group by column group.
// Outer levels equal to the direct ones: the one-operand operations run the
// direct body, the two products the split path; twisted ones never take it,
// nor does a transform beyond the fused levels.
TEST(VstOperationPaths, TheSequentialDriverTakesTheDirectBodyWhereItFits) {
    struct Case {
        Shape shape;
        bool cyclic;
        bool one_operand_direct;
    };
    const Case cases[] = {
        {{5, 1, 5, 4, 4, 4}, true, true},
        {{8, 3, 4, 5, 5, 5}, true, true},
        {{5, 1, 5, 4, 4, 4}, false, false},
        {{5, 1, 5, 3, 4, 4}, true, false},
    };
    std::mt19937_64 rng(13);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.shape.name() + (k.cyclic ? ", cyclic" : ", twisted"));
        const ShapeTables tables(k.shape);
        const PathRun run(tables, 1);
        ASSERT_EQ(run.b(), run.layout().direct_levels);
        const VstTables& t = run.tables();
        const VstLayout& layout = run.layout();
        const NttSections<VstFamily> sections = run.sections();
        const bool cyclic = k.cyclic;
        const auto a = test::random_words<uint32_t>(rng, run.total_words());
        const auto c = test::random_words<uint32_t>(rng, run.total_words() / 3);
        Mpz square, product, got;
        run.expected(cyclic, a, a, square);
        run.expected(cyclic, a, c, product);
        Aligned spectrum(run.spectrum_bytes()), work(run.spectrum_bytes()), work_b(run.spectrum_bytes()),
            kept(run.spectrum_bytes());
        InputStageStorage in_a, in_c;

        // Runs one operation with logging stages; checks its product and
        // whether it took the direct body.
        const auto expect = [&](const char* what, bool direct, mpz_srcptr want, auto body) {
            std::vector<test::StageRead> log;
            test::LoggedInput input_a(*run.input(in_a, a), log), input_c(*run.input(in_c, c), log);
            std::vector<uint64_t> writes;
            const PathRun::Result r = run.result(cyclic, [&](OutputStage& out) {
                LoggingOutput output(out);
                const uint64_t check = body(input_a, input_c, output);
                writes = output.blocks;
                return check;
            });
            if (want != nullptr) {
                run.value(cyclic, r, got);
                EXPECT_TRUE(same(got, want)) << what;
            }
            const uint64_t blocks = uint64_t(1) << run.b();
            const std::vector<uint64_t> reads = test::read_blocks(log);
            if (!reads.empty()) {
                const std::vector<uint64_t> first(reads.begin(), reads.begin() + blocks);
                EXPECT_EQ(in_order(first), direct) << what << " reads";
            }
            if (!writes.empty()) {
                EXPECT_EQ(in_order(writes), direct) << what << " writes";
            }
        };
        const bool one = k.one_operand_direct;
        expect("forward", one, nullptr, [&](InputStage& in, InputStage&, OutputStage&) {
            NttOperationPaths<VstFamily>::forward(t, layout, cyclic, in, sections, spectrum.data);
            return uint64_t(0);
        });
        expect("inverse_fsqr", one, square, [&](InputStage&, InputStage&, OutputStage& out) {
            return NttOperationPaths<VstFamily>::inverse_fsqr(t, layout, cyclic, out, sections, work.data,
                                                                         spectrum.data);
        });
        expect("sqr", one, square, [&](InputStage& in, InputStage&, OutputStage& out) {
            return NttOperationPaths<VstFamily>::sqr(t, layout, cyclic, in, out, sections, work.data);
        });
        expect("sqr_keep", one, square, [&](InputStage& in, InputStage&, OutputStage& out) {
            return NttOperationPaths<VstFamily>::sqr_keep(t, layout, cyclic, in, out, sections, work.data,
                                                                     kept.data);
        });
        expect("mul_spectrum", one, product, [&](InputStage&, InputStage& in, OutputStage& out) {
            return NttOperationPaths<VstFamily>::mul_spectrum(t, layout, cyclic, in, out, sections,
                                                                         work.data, spectrum.data);
        });
        expect("inverse_fmul", one, square, [&](InputStage&, InputStage&, OutputStage& out) {
            return NttOperationPaths<VstFamily>::inverse_fmul(t, layout, cyclic, out, sections,
                                                                         spectrum.data, kept.data);
        });
        expect("mul", false, product, [&](InputStage& in_a, InputStage& in_c, OutputStage& out) {
            return NttOperationPaths<VstFamily>::mul(t, layout, cyclic, in_a, in_c, out, sections, work.data,
                                                                work_b.data);
        });
        expect("mul_keep", false, product, [&](InputStage& in_a, InputStage& in_c, OutputStage& out) {
            return NttOperationPaths<VstFamily>::mul_keep(t, layout, cyclic, in_a, in_c, out, sections,
                                                                     work.data, kept.data);
        });
    }
}

// The output column phase with one column group and several tasks stays in
// the calling thread.
TEST(VstOperationPaths, OneColumnGroupWithManyTasksRunsInOneThread) {
    const ShapeTables tables(Shape{6, 3, 4, 4, 2, 6});
    const PathRun run(tables, 4);
    ASSERT_EQ(run.tasks(), 4u);
    std::mt19937_64 rng(3);
    const auto a = test::random_words<uint32_t>(rng, run.total_words());
    InputStageStorage in;
    Aligned spectrum(run.spectrum_bytes());
    NttOperationPaths<VstFamily>::forward(run.tables(), run.layout(), true, *run.input(in, a), run.sections(),
                                          spectrum.data, &shared_parallelizer(), run.tasks());
    const uint32_t c = run.c();
    run.result(true, [&](OutputStage& out) {
        LoggingOutput output(out);
        const uint64_t check = NttColumnDrivers<VstFamily, true>::parallel(run.tables(), run.layout(), true, output, 0,
                                                                           c, 1, run.sections(), spectrum.data, 1, c,
                                                                           0, shared_parallelizer(), run.tasks(), 3);
        EXPECT_EQ(output.blocks.size(), uint64_t(1) << c);
        EXPECT_EQ(output.threads, std::set<std::thread::id>{std::this_thread::get_id()});
        return check;
    });
}

}  // namespace
}  // namespace kvp
