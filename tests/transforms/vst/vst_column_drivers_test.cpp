// The column phases of the Vector Transform: forward column groups followed
// by the in-cache run entries give the direct body's spectrum; forward
// groups, the convolution entries on the rows and the inverse groups give
// the GMP square modulo 2^bits - 1 (cyclic) or 2^bits + 1 (twisted); the
// parallel forms give the same bytes for any task count; the halving hands
// its groups and task slices out as documented.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/aligned_malloc.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/shared_parallelizer.h"
#include "transforms/ntt/carry_buffer.h"
#include "transforms/ntt/ntt_plan_levels.h"
#include "transforms/ntt/stages.h"
#include "transforms/vst/drivers/vst_family.h"
#include "transforms/vst/drivers/vst_stages.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/passes/vst_conv_entries.h"
#include "transforms/vst/passes/vst_row_twiddles.h"
#include "transforms/vst/passes/vst_run_entries.h"
#include "transforms/vst/tables/vst_tables.h"
#include "transforms/vst/vst_params.h"

#include "child_process.h"
#include "numbers/numbers_fixture.h"
#include "transforms/vst/drivers/vst_logged_input.h"

namespace kvp {
namespace {

using test::Mpz;

// Vectors of four doubles, zeroed; 32-byte aligned as every area is.
using Vectors = std::vector<VstVector>;

bool same_bytes(const Vectors& x, const Vectors& y) {
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(VstVector)) == 0;
}

// Tables of one (primes, base, kernel levels) built for `levels` direct
// levels.
class Tables {
public:
    Tables(int primes, int base, int32_t kernel_levels, uint32_t levels)
        : primes_(primes), base_(base), k_(kernel_levels), log2_primes_(uint32_t(vst_log2_primes(primes))) {
        vst_tables_setup(tables_, *vst_find_spec(primes, base),
                         VstLevelPair{uint32_t(k_) + levels, levels + log2_primes_});
        VstTables::allocate(tables_);
    }
    ~Tables() { aligned_free(tables_.prime_records); }
    Tables(const Tables&) = delete;
    Tables& operator=(const Tables&) = delete;

    const VstTables& get() const { return tables_; }

    // The layout of b outer levels whose column buffer holds `direct`
    // levels, for `tasks` workers.
    void shape(uint32_t b, uint32_t direct, uint64_t tasks, VstParams& params, VstLayout& layout) const {
        const int32_t column = int32_t(direct + log2_primes_);
        params.set(primes_, base_, k_ + int32_t(b), k_, int32_t(direct), column);
        layout.init(vst_table_limits(tables_), k_, int32_t(direct), column);
        layout.complete(params, vst_table_limits(tables_), tasks);
    }

private:
    VstTables tables_{};
    int primes_;
    int base_;
    int32_t k_;
    uint32_t log2_primes_;
};

// One transform of b outer levels: `slices` task slices of every section,
// a packed area of 2^b rows, and the column phases of c levels over its
// 2^(b-c) groups (blocks 2^(b-c) apart, group step 1, index level b,
// column 0).
class Phases {
public:
    Phases(const Tables& tables, uint32_t b, uint32_t direct, uint64_t slices)
        : tables_(tables.get()), b_(b), layout_(make_layout(tables, b, direct, slices, params_)),
          column_(layout_.column_buffer * slices),
          row_(layout_.work_row_stride * slices),
          twiddles_(layout_.twiddle_rows * slices),
          packed_(layout_.packed_row << b),
          words_((layout_.carry_span / 32) << b) {}

    const VstTables& tables() const { return tables_; }
    const VstLayout& layout() const { return layout_; }
    uint64_t words() const { return words_; }
    const Vectors& packed() const { return packed_; }
    NttSections<VstFamily> sections() {
        return NttSections<VstFamily>{reinterpret_cast<double*>(column_.data()), reinterpret_cast<double*>(row_.data()),
                                      twiddles_.data()};
    }
    void* packed_row(uint64_t r) { return packed_.data() + r * layout_.packed_row; }

    // The forward column phase over `words`; sequential without a
    // parallelizer.
    void forward(bool cyclic, uint32_t c, const std::vector<uint32_t>& words, Parallelizer* parallelizer = nullptr,
                 uint64_t tasks = 1) {
        InputStageStorage storage;
        InputStage& input = *make_input_stage_vst(storage, tables_, layout_, words.data(), words.size());
        forward(cyclic, c, input, parallelizer, tasks);
    }
    void forward(bool cyclic, uint32_t c, InputStage& input, Parallelizer* parallelizer, uint64_t tasks) {
        const uint64_t groups = uint64_t(1) << (b_ - c);
        if (parallelizer != nullptr) {
            NttColumnDrivers<VstFamily, false>::parallel(tables_, layout_, cyclic, input, 0, c, groups, sections(),
                                                         packed_row(0), groups, 1, b_, 0, 0, *parallelizer, tasks);
            return;
        }
        const NttSlice<VstFamily> s = sections().slice(layout_, 0);
        NttColumnDrivers<VstFamily, false>::groups(tables_, layout_, cyclic, input, 0, c, groups, s.column, s.row,
                                                   packed_row(0), groups, 1, b_, 0, 0, s.twiddles);
        _mm_sfence();
    }

    // Every row of the split (2^c runs of b - c levels) through an in-cache
    // entry: the forward run entry, or the square's convolution entry.
    void rows_forward(uint32_t c) {
        for (uint64_t t = 0; t < (uint64_t(1) << c); ++t)
            vst_run_fwd(tables_, layout_, b_ - c, sections().column, packed_row(t << (b_ - c)));
        _mm_sfence();
    }
    void rows_square(uint32_t c) {
        for (uint64_t t = 0; t < (uint64_t(1) << c); ++t)
            vst_conv_sqr(tables_, layout_, b_ - c, sections().column, packed_row(t << (b_ - c)));
        _mm_sfence();
    }

    // The inverse column phase into fresh result words (carry groups of
    // one task's column groups), finished cyclically or negacyclically.
    std::vector<uint32_t> inverse(bool cyclic, uint32_t c, Parallelizer* parallelizer = nullptr,
                                  uint64_t tasks = 1) {
        std::vector<uint32_t> words(words_, 0xdeadbeef);
        // As the transform class sizes them: the claimed runs' carry sub-blocks.
        const uint32_t run_levels = ntt_claim_levels(uint32_t(std::bit_width(tasks - 1)), b_ - c);
        const uint32_t carry_k = run_levels + c;
        std::vector<uint64_t> carries((uint64_t(tables_.primes) / 2 + 1) << carry_k);
        OutputStageStorage storage;
        VstOutputStage* output =
            make_output_stage_vst(storage, tables_, layout_, uint32_t(params_.exponent()), b_, carries.data(), carry_k,
                                  OutputWindow{words.data(), 0, words_}, false);
        const uint64_t groups = uint64_t(1) << (b_ - c);
        if (parallelizer != nullptr) {
            NttColumnDrivers<VstFamily, true>::parallel(tables_, layout_, cyclic, *output, 0, c, groups, sections(),
                                                        packed_row(0), groups, b_, 0, *parallelizer, tasks,
                                                        run_levels);
        } else {
            const NttSlice<VstFamily> s = sections().slice(layout_, 0);
            NttColumnDrivers<VstFamily, true>::groups(tables_, layout_, cyclic, *output, 0, c, groups, s.column, s.row,
                                                      packed_row(0), groups, 1, b_, 0, 0, s.twiddles);
            _mm_sfence();
        }
        if (cyclic)
            output->finish_cyclic(shared_parallelizer(), 1);
        else
            output->finish_negacyclic(shared_parallelizer(), 1);
        return words;
    }

    // words^2 modulo 2^bits - 1 (cyclic) or 2^bits + 1, and a result reduced
    // the same way.
    void reduce(mpz_t x, bool cyclic) const {
        Mpz modulus;
        mpz_set_ui(modulus, 1);
        mpz_mul_2exp(modulus, modulus, 32 * words_);
        if (cyclic)
            mpz_sub_ui(modulus, modulus, 1);
        else
            mpz_add_ui(modulus, modulus, 1);
        mpz_mod(x, x, modulus);
    }
    void expected_square(const std::vector<uint32_t>& words, bool cyclic, mpz_t out) const {
        test::mpz_from_words(out, words.data(), words.size());
        mpz_mul(out, out, out);
        reduce(out, cyclic);
    }
    void value(const std::vector<uint32_t>& words, bool cyclic, mpz_t out) const {
        test::mpz_from_words(out, words.data(), words.size());
        reduce(out, cyclic);
    }

private:
    static VstLayout make_layout(const Tables& tables, uint32_t b, uint32_t direct, uint64_t tasks,
                                 VstParams& params) {
        VstLayout layout;
        tables.shape(b, direct, tasks, params, layout);
        return layout;
    }

    const VstTables& tables_;
    uint32_t b_;
    VstParams params_;
    VstLayout layout_;
    Vectors column_;
    Vectors row_;
    std::vector<RowTwiddleState> twiddles_;
    Vectors packed_;
    uint64_t words_;
};

::testing::AssertionResult squares(const Phases& phases, bool cyclic, uint32_t c, const std::vector<uint32_t>& a,
                                   const std::vector<uint32_t>& got) {
    Mpz want, have;
    phases.expected_square(a, cyclic, want);
    phases.value(got, cyclic, have);
    if (mpz_cmp(want, have) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << (cyclic ? "cyclic" : "twisted") << " square with " << c
                                         << " column levels differs from GMP";
}

struct Shape {
    int primes;
    int base;
    int32_t kernel_levels;
    uint32_t b;
};

// Column groups of 2 to b - 2 levels (the base blocks of 4 and 8 rows, then
// every packed split up to 10 levels: 2 + 2 ... 5 + 5), then 2^c runs of the forward run entry: the spectrum
// the direct body keeps, byte for byte.
TEST(VstColumnDrivers, ForwardPhaseAndRunsGiveTheDirectSpectrum) {
    std::mt19937_64 rng(11);
    for (const Shape& shape : {Shape{4, 1, 5, 12}, Shape{7, 3, 4, 8}, Shape{11, 5, 4, 7}, Shape{9, 7, 4, 6}}) {
        const Tables tables(shape.primes, shape.base, shape.kernel_levels, shape.b);
        Phases direct(tables, shape.b, shape.b, 1);
        const auto a = test::random_words<uint32_t>(rng, direct.words() - 5);
        InputStageStorage storage;
        tables.get().forward_rows(direct.layout(), shape.b,
                                  *make_input_stage_vst(storage, tables.get(), direct.layout(), a.data(), a.size()),
                                  direct.sections().column, direct.sections().row, direct.packed_row(0));
        for (uint32_t c = 2; c + 2 <= shape.b; ++c) {
            SCOPED_TRACE(::testing::Message() << shape.primes << " primes, base " << shape.base << ", b " << shape.b
                                              << ", c " << c);
            Phases split(tables, shape.b, shape.b, 1);
            split.forward(true, c, a);
            split.rows_forward(c);
            EXPECT_TRUE(same_bytes(split.packed(), direct.packed()));
        }
    }
}

// The whole square through the column phases and the rows' convolution
// entries, cyclic and twisted, against GMP.
TEST(VstColumnDrivers, SquaresMatchGmpCyclicAndTwisted) {
    std::mt19937_64 rng(12);
    for (const Shape& shape : {Shape{4, 1, 5, 12}, Shape{6, 3, 4, 8}, Shape{11, 7, 4, 7}, Shape{8, 5, 5, 6}}) {
        const Tables tables(shape.primes, shape.base, shape.kernel_levels, shape.b);
        for (uint32_t c = 2; c + 2 <= shape.b; ++c) {
            // A 12-level transform once, for its 10 column levels.
            if (shape.b == 12 && c != 10) continue;
            for (bool cyclic : {true, false}) {
                SCOPED_TRACE(::testing::Message() << shape.primes << " primes, base " << shape.base << ", b "
                                                  << shape.b);
                Phases phases(tables, shape.b, shape.b, 1);
                const auto a = test::random_words<uint32_t>(rng, phases.words() - 3 * c, int(c % 3));
                phases.forward(cyclic, c, a);
                phases.rows_square(c);
                EXPECT_TRUE(squares(phases, cyclic, c, a, phases.inverse(cyclic, c)));
            }
        }
    }
}

// One to eight tasks on a real thread pool and in this thread: the same
// packed rows as the sequential drivers, and the same result words.
TEST(VstColumnDrivers, ParallelFormsAreBitIdenticalForOneToEightTasks) {
    std::mt19937_64 rng(13);
    SequentialParallelizer in_this_thread;
    const Tables tables(5, 3, 4, 8);
    for (const uint32_t c : {2u, 3u, 4u, 5u}) {
        for (bool cyclic : {true, false}) {
            Phases reference(tables, 8, 8, 1);
            const auto a = test::random_words<uint32_t>(rng, reference.words());
            reference.forward(cyclic, c, a);
            const Vectors spectrum = reference.packed();
            reference.rows_square(c);
            const std::vector<uint32_t> want = reference.inverse(cyclic, c);
            EXPECT_TRUE(squares(reference, cyclic, c, a, want));

            for (uint64_t tasks = 1; tasks <= 8; ++tasks) {
                for (Parallelizer* parallelizer : {&shared_parallelizer(), static_cast<Parallelizer*>(&in_this_thread)}) {
                    SCOPED_TRACE(::testing::Message() << "c " << c << (cyclic ? " cyclic" : " twisted") << ", "
                                                      << tasks << " tasks"
                                                      << (parallelizer == &in_this_thread ? ", one thread" : ""));
                    Phases phases(tables, 8, 8, tasks);
                    phases.forward(cyclic, c, a, parallelizer, tasks);
                    EXPECT_TRUE(same_bytes(phases.packed(), spectrum));
                    phases.rows_square(c);
                    EXPECT_EQ(phases.inverse(cyclic, c, parallelizer, tasks), want);
                }
            }
        }
    }
}

// Groups larger than the column buffer (4 direct levels here): the outer
// levels as groups of their own next to the stages, the inner ones as top
// passes. The packed rows equal those of an unsplit layout, the squares
// GMP's, also when a parallel step hands one group several slices.
TEST(VstColumnDrivers, GroupsBeyondTheColumnBufferSplit) {
    std::mt19937_64 rng(14);
    const uint32_t b = 9;
    for (const Shape& shape : {Shape{4, 1, 5, b}, Shape{7, 5, 4, b}}) {
        const Tables tables(shape.primes, shape.base, shape.kernel_levels, b);
        for (uint32_t c = 5; c <= 7; ++c) {
            for (bool cyclic : {true, false}) {
                SCOPED_TRACE(::testing::Message() << shape.primes << " primes, c " << c
                                                  << (cyclic ? " cyclic" : " twisted"));
                Phases whole(tables, b, b, 1);
                const auto a = test::random_words<uint32_t>(rng, whole.words() - 11);
                whole.forward(cyclic, c, a);
                whole.rows_square(c);
                const std::vector<uint32_t> want = whole.inverse(cyclic, c);
                EXPECT_TRUE(squares(whole, cyclic, c, a, want));
                whole.forward(cyclic, c, a);

                for (const uint64_t tasks : {1u, 8u}) {
                    Phases split(tables, b, 4, tasks);
                    ASSERT_EQ(split.layout().direct_levels, 4u);
                    split.forward(cyclic, c, a, tasks > 1 ? &shared_parallelizer() : nullptr, tasks);
                    EXPECT_TRUE(same_bytes(split.packed(), whole.packed())) << tasks << " tasks";
                    split.rows_square(c);
                    EXPECT_EQ(split.inverse(cyclic, c, tasks > 1 ? &shared_parallelizer() : nullptr, tasks), want)
                        << tasks << " tasks";
                }
            }
        }
    }
}

// An output stage that notes, for every block, the task slice whose
// scratch row came with it and the thread that wrote it.
class SliceLog final : public OutputStage {
public:
    SliceLog(OutputStage& real, const double* rows, uint64_t row_bytes)
        : OutputStage(real.mode_record, real.plan), rows_(reinterpret_cast<const char*>(rows)), row_bytes_(row_bytes) {}

    uint64_t write_block(void*, uint64_t block, void* scratch) override {
        const uint64_t bytes = uint64_t(static_cast<const char*>(scratch) - rows_);
        std::lock_guard lock(mutex_);
        slices.push_back({block, bytes / row_bytes_, std::this_thread::get_id()});
        return 0;
    }
    uint64_t recombine_block(void*, const void*) override { return 0; }
    void copy_block(uint32_t*, const uint32_t*) override {}
    void sum_rows(uint32_t*, const void*, void*) override {}

    struct Entry {
        uint64_t block;
        uint64_t slice;
        std::thread::id thread;
    };
    std::vector<Entry> slices;

private:
    const char* rows_;
    uint64_t row_bytes_;
    std::mutex mutex_;
};

// Claimed runs: the groups cut into min(count, 2^run_levels) equal runs,
// each written whole by one slice, each row of it in ascending block order
// (the carry order); every slice below min(tasks, runs) takes a run of its
// own and none past it works. One run, or one task, runs in the calling
// thread with slice 0.
TEST(VstColumnDrivers, ClaimedRunsKeepEachRunOnOneSlice) {
    const Tables tables(4, 1, 5, 7);
    struct Case {
        uint32_t c;
        uint64_t count;
        uint64_t tasks;
        uint32_t run_levels;
    };
    const std::vector<Case> cases = {
        {4, 8, 2, 3}, {4, 8, 3, 3}, {4, 8, 5, 2}, {4, 8, 7, 3}, {4, 8, 8, 3},
        {4, 8, 3, 5}, {4, 2, 4, 1}, {5, 4, 1, 2}, {4, 1, 8, 3}, {4, 8, 4, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.count << " groups, " << k.tasks << " tasks, run levels "
                                          << k.run_levels);
        const uint32_t b = 7;
        Phases phases(tables, b, b, k.tasks);
        const std::vector<uint32_t> a(phases.words(), 7);
        phases.forward(true, k.c, a);
        uint64_t carries[64] = {};
        OutputStageStorage storage;
        VstOutputStage* real = make_output_stage_vst(storage, phases.tables(), phases.layout(), 0, b, carries, 0,
                                                     OutputWindow{nullptr, 0, 0}, false);
        SliceLog log(*real, phases.sections().row, phases.layout().work_row_bytes);
        const uint64_t stride = uint64_t(1) << (b - k.c);
        NttColumnDrivers<VstFamily, true>::parallel(phases.tables(), phases.layout(), true, log, 0, k.c, k.count,
                                                    phases.sections(), phases.packed_row(0), stride, b, 0,
                                                    shared_parallelizer(), k.tasks, k.run_levels);
        ASSERT_EQ(log.slices.size(), k.count << k.c);
        const uint64_t runs = std::min(k.count, uint64_t(1) << k.run_levels);
        const uint64_t per_run = k.count / runs;
        const uint64_t workers = std::min(k.tasks, runs);
        std::vector<uint64_t> slice_of_run(runs, ~uint64_t(0));
        std::vector<uint64_t> last_of_row(runs << k.c, ~uint64_t(0));
        std::set<uint64_t> blocks, slices;
        for (const SliceLog::Entry& e : log.slices) {
            blocks.insert(e.block);
            slices.insert(e.slice);
            const uint64_t run = e.block % stride / per_run, row = e.block / stride;
            ASSERT_LT(run, runs);
            if (slice_of_run[run] == ~uint64_t(0)) slice_of_run[run] = e.slice;
            EXPECT_EQ(e.slice, slice_of_run[run]) << "block " << e.block << ": its run on two slices";
            uint64_t& last = last_of_row[(run << k.c) + row];
            if (last != ~uint64_t(0)) {
                EXPECT_GT(e.block, last) << "a run's row out of order";
            }
            last = e.block;
            if (runs == 1 || k.tasks == 1) {
                EXPECT_EQ(e.slice, 0u);
                EXPECT_EQ(e.thread, std::this_thread::get_id());
            }
        }
        EXPECT_EQ(blocks.size(), log.slices.size()) << "a block written twice";
        EXPECT_EQ(slices.size(), workers);
        if (!slices.empty()) {
            EXPECT_LT(*slices.rbegin(), workers);
        }
    }
}

// A group of c >= 4 levels does its outer c - h levels first, h the packed
// split (4: 2 + 2, 10: 5 + 5): its first 2^(c-h) reads are the blocks
// first, first + 2^h * stride, ..., and every block is read once.
TEST(VstColumnDrivers, GroupsSplitTheirLevelsAsThePackedSplit) {
    struct Case {
        uint32_t c;
        uint32_t h;
    };
    const Tables tables(4, 1, 5, 12);
    for (const Case& k : {Case{4, 2}, Case{5, 2}, Case{9, 2}, Case{10, 5}}) {
        SCOPED_TRACE(::testing::Message() << "c " << k.c);
        const uint32_t b = k.c + 2;
        Phases phases(tables, b, b, 1);
        const std::vector<uint32_t> a(phases.words(), 3);
        InputStageStorage storage;
        std::vector<test::StageRead> reads;
        test::LoggedInput log(*make_input_stage_vst(storage, tables.get(), phases.layout(), a.data(), a.size()), reads);
        const NttSlice<VstFamily> s = phases.sections().slice(phases.layout(), 0);
        RowTwiddleTable table;
        vst_fill_rows_column_fwd(table, s.twiddles, tables.get(), phases.layout(), b, k.c, 0);
        const uint64_t first = 1, stride = 4;
        vst_fused_dispatch_fwd(tables.get(), phases.layout(), true, log, first, k.c, s.column, s.row,
                               phases.packed_row(first), stride, table);
        const std::vector<uint64_t> blocks = test::read_blocks(reads);
        ASSERT_EQ(blocks.size(), uint64_t(1) << k.c);
        const std::set<uint64_t> outer(blocks.begin(), blocks.begin() + (1 << (k.c - k.h)));
        std::set<uint64_t> want;
        for (uint64_t j = 0; j < (uint64_t(1) << (k.c - k.h)); ++j) want.insert(first + (j << k.h) * stride);
        EXPECT_EQ(outer, want);
        const std::set<uint64_t> all(blocks.begin(), blocks.end());
        EXPECT_EQ(all.size(), blocks.size());
        EXPECT_EQ(*all.rbegin(), first + ((uint64_t(1) << k.c) - 1) * stride);
    }
}

// A group of fewer than two levels stops as an invalid call.
TEST(VstColumnDrivers, FewerThanTwoLevelsStop) {
    const Tables tables(4, 1, 5, 4);
    Phases phases(tables, 4, 4, 1);
    const std::vector<uint32_t> a(phases.words(), 1);
    const test::ChildResult r = test::run_in_child([&] {
        InputStageStorage storage;
        InputStage& input = *make_input_stage_vst(storage, tables.get(), phases.layout(), a.data(), a.size());
        const NttSlice<VstFamily> s = phases.sections().slice(phases.layout(), 0);
        RowTwiddleTable table;
        vst_fused_dispatch_fwd(tables.get(), phases.layout(), true, input, 0, 1, s.column, s.row,
                               phases.packed_row(0), 1, table);
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("Invalid Function Parameters:   "), std::string::npos) << r.output;
}

}  // namespace
}  // namespace kvp
