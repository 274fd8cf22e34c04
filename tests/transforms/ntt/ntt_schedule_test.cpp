// The shared schedule of the number-theoretic transforms run with a toy
// family (ntt_toy_family.h) against a schoolbook product: all eight
// operations on the sequential and the parallel paths, cyclic and twisted,
// over level limits that take every split; the top-pass and column
// recursions on their own; the task split of the halving inverse phase;
// the driver set built over the family; and the optional members a family
// may declare (the split hook, its own readiness).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/shared_parallelizer.h"
#include "transforms/ntt/ntt_column_drivers.h"
#include "transforms/ntt/ntt_family_drivers.h"
#include "transforms/ntt/ntt_operation_paths.h"
#include "transforms/ntt/ntt_pass_drivers.h"
#include "transforms/ntt/ntt_toy_family.h"

namespace kvp {

// Explicit instantiation compiles every member of these templates for the toy family, including
// those that no test below calls.
template struct NttTopDrivers<test::toy::ToyFamily, false>;
template struct NttTopDrivers<test::toy::ToyFamily, true>;
template struct NttColumnDrivers<test::toy::ToyFamily, false>;
template struct NttColumnDrivers<test::toy::ToyFamily, true>;
template struct NttOperationPaths<test::toy::ToyFamily>;

namespace test::toy {
namespace {

using Paths = NttOperationPaths<ToyFamily>;
// The flag picks the direction: false is the forward pass, true the inverse.
template <bool Inverse>
using Top = NttTopDrivers<ToyFamily, Inverse>;
template <bool Inverse>
using Columns = NttColumnDrivers<ToyFamily, Inverse>;

// Level limits (column, direct, fused) that split every phase somewhere:
// tight ones split the most, loose ones take the direct bodies.
const ToyTables kTables[] = {{3, 2, 2}, {3, 3, 3}, {4, 3, 4}, {4, 2, 3}, {5, 5, 5}, {6, 4, 3}};

// Uniform enough test values below the toy family's modulus p. The generator is passed by
// reference, so each call goes on in the sequence and the fixed seeds make a test repeatable.
std::vector<uint32_t> residues(size_t n, std::mt19937_64& rng) {
    std::vector<uint32_t> v(n);
    for (auto& x : v) x = uint32_t(rng() % p);
    return v;
}

// The toy's output stage is expected to report the OR of the words it stored, so this value shows
// that no task's contribution to the result flags was lost.
uint64_t or_of(const std::vector<uint32_t>& v) {
    uint64_t r = 0;
    for (uint32_t x : v) r |= x;
    return r;
}

// Names the combination in a failure trace, since the tests loop over many of them.
std::string describe(const ToyTables& t, uint32_t b, uint64_t tasks, bool cyclic) {
    return "limits " + std::to_string(t.column_levels) + "/" + std::to_string(t.direct_levels) + "/" +
           std::to_string(t.fused_levels) + ", b = " + std::to_string(b) + ", " + std::to_string(tasks) + " tasks, " +
           (cyclic ? "cyclic" : "twisted");
}

// One transform of 2^b blocks with its sections and areas.
class ToyRun {
public:
    // Holds the geometry and areas for one combination of limits, size, task count and form. The
    // requested task count is lowered to 2^(b - split_levels), so small transforms run with fewer
    // tasks than asked: with b = 4 and two split levels, 8 requested tasks become 4.
    ToyRun(const ToyTables& tables, uint32_t b, uint64_t requested, bool cyclic, Parallelizer& parallelizer)
        : tables(tables), layout(toy_layout(tables, b)), cyclic(cyclic), parallelizer(parallelizer) {
        tasks = std::min<uint64_t>(requested, uint64_t(1) << (b - layout.split_levels));
        // Built in the body and not in the initializer list, because the sections are cut for the
        // task count just computed.
        sections_ = std::make_unique<ToySections>(layout, tasks);
    }

    NttSections<ToyFamily> sections() const { return sections_->sections(); }
    uint64_t n() const { return uint64_t(1) << layout.outer_levels; }
    // Filled with 3 and not with zeros, so an operation that counted on a cleared area would give
    // a wrong product.
    std::vector<uint64_t> area() const { return std::vector<uint64_t>(n(), 3); }

    // An operation with an output stage: its result words, after checking
    // that every block was written once and the result is the OR.
    template <typename Op>
    std::vector<uint32_t> result(Op&& op) const {
        std::vector<uint32_t> out(n());
        // A fresh output stage for each operation, because it counts the writes to its blocks.
        ToyOutput output(out.data(), layout.outer_levels, cyclic);
        const uint64_t check = op(output);
        EXPECT_TRUE(output.written_once());
        EXPECT_EQ(check, or_of(out));
        return out;
    }

    const ToyTables tables;
    const ToyLayout layout;
    const bool cyclic;
    Parallelizer& parallelizer;
    uint64_t tasks = 1;

private:
    std::unique_ptr<ToySections> sections_;
};

// The forward spectra computed first are inputs of the later steps, so a mismatch there shows in
// several of the checks that follow. Products are compared with the schoolbook results, and
// spectra with copies taken before use.
void run_all_eight(const ToyRun& r, std::mt19937_64& rng) {
    const ToyTables& t = r.tables;
    const ToyLayout& l = r.layout;
    const bool cy = r.cyclic;
    const NttSections<ToyFamily> s = r.sections();
    Parallelizer& par = r.parallelizer;
    const uint64_t T = r.tasks;
    const uint32_t b = l.outer_levels;
    const std::vector<uint32_t> a = residues(r.n(), rng), c = residues(r.n(), rng);
    // The expected results come from the direct convolution, cyclic or twisted, which shares no
    // path with the schedule under test.
    const std::vector<uint32_t> square = toy_product(a, a, cy), product = toy_product(a, c, cy);

    std::vector<uint64_t> spectrum_a = r.area(), spectrum_c = r.area(), work = r.area(), work_b = r.area();
    {
        ToyInput in_a(a.data(), a.size(), b, cy), in_c(c.data(), c.size(), b, cy);
        Paths::forward(t, l, cy, in_a, s, spectrum_a.data(), &par, T);
        Paths::forward(t, l, cy, in_c, s, spectrum_c.data(), &par, T);
        // Each block is read exactly once: a second read would point to overlapping groups, a
        // missing one to a gap between tasks.
        EXPECT_TRUE(in_a.read_each(1));
        EXPECT_TRUE(in_c.read_each(1));
    }
    // A copy from before the inverses, to show that operations taking a const spectrum leave it as
    // it was.
    const std::vector<uint64_t> kept_a = spectrum_a;

    EXPECT_EQ(r.result([&](OutputStage& o) {
        return Paths::inverse_fsqr(t, l, cy, o, s, work.data(), spectrum_a.data(), &par, T);
    }),
              square)
        << "inverse_fsqr";
    EXPECT_EQ(spectrum_a, kept_a) << "inverse_fsqr changed its spectrum";

    // inverse_fmul works in its first factor's area, so it is given a copy; spectrum_a is needed
    // again further down.
    std::vector<uint64_t> first = spectrum_a;
    EXPECT_EQ(r.result([&](OutputStage& o) {
        return Paths::inverse_fmul(t, l, cy, o, s, first.data(), spectrum_c.data(), &par, T);
    }),
              product)
        << "inverse_fmul";

    EXPECT_EQ(r.result([&](OutputStage& o) {
        // A new input stage for each operation, so the read count starts from zero.
        ToyInput in(a.data(), a.size(), b, cy);
        const uint64_t check = Paths::sqr(t, l, cy, in, o, s, work.data(), &par, T);
        EXPECT_TRUE(in.read_each(1));
        return check;
    }),
              square)
        << "sqr";

    // Separate from work, so that the check below sees what the operation itself stored there.
    std::vector<uint64_t> kept = r.area();
    EXPECT_EQ(r.result([&](OutputStage& o) {
        ToyInput in(a.data(), a.size(), b, cy);
        return Paths::sqr_keep(t, l, cy, in, o, s, work.data(), kept.data(), &par, T);
    }),
              square)
        << "sqr_keep";
    EXPECT_EQ(kept, spectrum_a) << "sqr_keep kept another spectrum than forward's";

    EXPECT_EQ(r.result([&](OutputStage& o) {
        // The operand read here is c and the ready spectrum is that of a, so mixing up the two
        // would still give the product, but writing into the wrong area would show in the next
        // check.
        ToyInput in(c.data(), c.size(), b, cy);
        return Paths::mul_spectrum(t, l, cy, in, o, s, work.data(), spectrum_a.data(), &par, T);
    }),
              product)
        << "mul_spectrum";
    EXPECT_EQ(spectrum_a, kept_a) << "mul_spectrum changed its spectrum";

    EXPECT_EQ(r.result([&](OutputStage& o) {
        ToyInput in_a(a.data(), a.size(), b, cy), in_c(c.data(), c.size(), b, cy);
        const uint64_t check = Paths::mul(t, l, cy, in_a, in_c, o, s, work.data(), work_b.data(), &par, T);
        // Both operands are counted on their own, so reading one of them twice in place of the
        // other would not go unnoticed.
        EXPECT_TRUE(in_a.read_each(1));
        EXPECT_TRUE(in_c.read_each(1));
        return check;
    }),
              product)
        << "mul";

    std::vector<uint64_t> kept_b = r.area();
    EXPECT_EQ(r.result([&](OutputStage& o) {
        ToyInput in_a(a.data(), a.size(), b, cy), in_c(c.data(), c.size(), b, cy);
        return Paths::mul_keep(t, l, cy, in_a, in_c, o, s, work.data(), kept_b.data(), &par, T);
    }),
              product)
        << "mul_keep";
    // The kept area must be that of the second operand; its spectrum has to match forward's word
    // for word, since callers pass it on to mul_spectrum and inverse_fmul.
    EXPECT_EQ(kept_b, spectrum_c) << "mul_keep kept another spectrum than forward's of B";
}

TEST(NttScheduleTest, EveryOperationOfAToyFamilyIsTheSchoolbookProduct) {
    // Six sets of limits, four sizes, four task counts and both forms make 192 combinations, all
    // drawing from one seeded sequence.
    std::mt19937_64 rng(41);
    for (const ToyTables& tables : kTables)
        for (uint32_t b : {4u, 5u, 6u, 8u})
            for (uint64_t tasks : {1u, 2u, 3u, 8u})
                for (bool cyclic : {true, false}) {
                    SCOPED_TRACE(describe(tables, b, tasks, cyclic));
                    // The temporary ToyRun lives until the end of the call, and the references
                    // taken inside run_all_eight do not outlast it.
                    run_all_eight(ToyRun(tables, b, tasks, cyclic, shared_parallelizer()), rng);
                }
}

// One task through the parallel entries is the sequential driver; the
// sequential parallelizer runs the parallel steps in order.
TEST(NttScheduleTest, TheSequentialParallelizerGivesTheSameProducts) {
    std::mt19937_64 rng(43);
    // Runs the steps of a parallel call on the calling thread. A failure here therefore lies in
    // how the work is cut, not in timing between threads.
    SequentialParallelizer sequential;
    // The chosen limits are 3/2/2, 4/2/3 and 6/4/3.
    for (const ToyTables& tables : {kTables[0], kTables[3], kTables[5]})
        for (uint32_t b : {5u, 8u})
            for (uint64_t tasks : {1u, 4u}) {
                SCOPED_TRACE(describe(tables, b, tasks, true));
                run_all_eight(ToyRun(tables, b, tasks, true, sequential), rng);
            }
}

// The passes hand their groups and runs out as claimed pieces, so which
// task's slice a group meets depends on timing: every framework and task
// count still gives the schoolbook product.
TEST(NttScheduleTest, EveryFrameworkAndTaskCountGivesTheSchoolbookProduct) {
    std::mt19937_64 rng(47);
    for (const char* name : framework_names()) {
        // One parallelizer per framework, used for all limits and task counts, so state left
        // behind by one operation would meet the next.
        std::unique_ptr<Parallelizer> parallelizer = create_framework(name)->make_parallelizer();
        for (const ToyTables& tables : {kTables[0], kTables[4], kTables[5]})
            for (uint64_t tasks : {2u, 5u, 8u}) {
                // Nine levels, more than the other product tests take, and the twisted form only,
                // which never fits the direct body; every operation here goes through the split
                // phases.
                SCOPED_TRACE(std::string(name) + ", " + describe(tables, 9, tasks, false));
                run_all_eight(ToyRun(tables, 9, tasks, false, *parallelizer), rng);
            }
    }
}

// Which body runs: the direct one only for a cyclic transform that fits the
// column buffer (two operands: with a level to spare) and one in-cache run.
TEST(NttScheduleTest, TheDirectBodyRunsWhereTheTransformFits) {
    std::mt19937_64 rng(47);
    // With all limits at 5, the three sizes sit just below, at and just above the point where the
    // choice changes.
    const ToyTables tables{5, 5, 5};
    for (uint32_t b : {4u, 5u, 6u})
        for (bool cyclic : {true, false}) {
            const ToyLayout layout = toy_layout(tables, b);
            // The last argument is the number of operands. For b = 5 one operand fits and two do
            // not, because the pair needs one level to spare; a twisted transform is refused at
            // each size.
            EXPECT_EQ(Paths::takes_direct_body(layout, cyclic, 1), cyclic && b <= 5) << b;
            EXPECT_EQ(Paths::takes_direct_body(layout, cyclic, 2), cyclic && b < 5) << b;
        }
    // Only the fused limit is too small here, 3 against 4 levels, which is enough to rule the body
    // out although the direct limit of 5 would allow it.
    const ToyTables unfused{5, 5, 3};
    EXPECT_FALSE(Paths::takes_direct_body(toy_layout(unfused, 4), true, 1));

    // A square of b = 5 levels runs one body, a product of as many the split
    // path; with two tasks neither runs a body.
    const ToyRun one(tables, 5, 1, true, shared_parallelizer());
    const std::vector<uint32_t> a = residues(one.n(), rng);
    std::vector<uint64_t> work = one.area(), work_b = one.area();
    // The counters are shared by all operations, so they are cleared right before each one that is
    // measured.
    calls().clear();
    // The result words are not used, but result() still checks that every block is written once.
    one.result([&](OutputStage& o) {
        ToyInput in(a.data(), a.size(), 5, true);
        return Paths::sqr(tables, one.layout, true, in, o, one.sections(), work.data(), &one.parallelizer, 1);
    });
    EXPECT_EQ(calls().bodies.load(), 1u);
    // No input groups means that the body did the whole work and was not merely one step of the
    // split path.
    EXPECT_EQ(calls().input_groups.load(), 0u);
    calls().clear();
    // The same size with two operands: no body and some input groups, so the product went through
    // the split path.
    one.result([&](OutputStage& o) {
        ToyInput in_a(a.data(), a.size(), 5, true), in_b(a.data(), a.size(), 5, true);
        return Paths::mul(tables, one.layout, true, in_a, in_b, o, one.sections(), work.data(), work_b.data(),
                          &one.parallelizer, 1);
    });
    EXPECT_EQ(calls().bodies.load(), 0u);
    EXPECT_GT(calls().input_groups.load(), 0u);
    // Nothing but the task count differs from the first square, which shows that two tasks alone
    // are enough to leave the body.
    const ToyRun two(tables, 5, 2, true, shared_parallelizer());
    calls().clear();
    two.result([&](OutputStage& o) {
        ToyInput in(a.data(), a.size(), 5, true);
        return Paths::sqr(tables, two.layout, true, in, o, two.sections(), work.data(), &two.parallelizer, 2);
    });
    EXPECT_EQ(calls().bodies.load(), 0u);
}

// The top-pass recursion and the column recursion on their own: a whole
// transform of 2^a stored rows as one column (index level a, column 0) is
// the family's plain transform, however the limits cut it; the inverse
// brings back 2^a times the rows.
TEST(NttScheduleTest, ASplitColumnIsTheWholeTransform) {
    std::mt19937_64 rng(53);
    for (const ToyTables& tables : kTables)
        for (uint32_t a = 2; a <= 10; ++a) {
            SCOPED_TRACE("limits " + std::to_string(tables.column_levels) + "/" + std::to_string(tables.direct_levels) +
                         ", a = " + std::to_string(a));
            // Layouts here start at 4 levels, so columns of 2 and 3 levels borrow the layout of a
            // 4-level transform.
            const ToyLayout layout = toy_layout(tables, std::max(a, 4u));
            // A single task, since the recursions are called directly and work in one slice.
            ToySections sections(layout, 1);
            const NttSlice<ToyFamily> slice = sections.sections().slice(layout, 0);
            const std::vector<uint32_t> words = residues(size_t(1) << a, rng);
            // The words are widened to the 64-bit form the areas hold; want becomes the reference
            // through the family's plain transform of 2^a points.
            std::vector<uint64_t> x(words.begin(), words.end()), want = x;
            forward_dft(want.data(), a);

            std::vector<uint64_t> top = x;
            // In place on stored rows: neither an input nor an output stage takes part, so this
            // covers the top passes alone.
            Top<false>::split(tables, layout, a, slice.column, top.data(), 1, a, 0, slice.twiddles);
            EXPECT_EQ(top, want) << "top passes";
            // Starts from the spectrum the forward call has just left in top, so this check also
            // depends on the one before.
            Top<true>::split(tables, layout, a, slice.column, top.data(), 1, a, 0, slice.twiddles);
            std::vector<uint64_t> back = x;
            // The inverse passes do not divide by the length. For a = 3 each value comes back
            // multiplied by 8, modulo p.
            for (auto& v : back) v = mul(v, uint64_t(1) << a);
            EXPECT_EQ(top, back) << "inverse top passes";

            std::vector<uint64_t> stored(x.size(), 0);
            // The same transform once more, now read from an input stage, so that loading the
            // blocks and the first passes run as one column.
            ToyInput input(words.data(), words.size(), a, true);
            Columns<false>::split(tables, layout, true, input, 0, a, slice.column, slice.row, stored.data(), 1, a, 0,
                                  slice.twiddles);
            EXPECT_TRUE(input.read_each(1));
            EXPECT_EQ(stored, want) << "input column";
            std::vector<uint32_t> out(x.size());
            ToyOutput output(out.data(), a, true);
            // In contrast to the top passes on their own, this path must give the words
            // themselves: by the time a block has been stored, the factor 2^a is gone.
            Columns<true>::split(tables, layout, true, output, 0, a, slice.column, slice.row, stored.data(), 1, a, 0,
                                 slice.twiddles);
            EXPECT_TRUE(output.written_once());
            EXPECT_EQ(out, words) << "output column";
        }
}

// Two operands' forward phases in one step store what each operand's phase
// stores alone, and read every block of both once: through the parallel
// step, and with pieces that straddle the two operands' groups.
TEST(NttScheduleTest, TheTwoOperandForwardStepIsBothForwardPhases) {
    std::mt19937_64 rng(57);
    const ToyTables tables{4, 3, 3};
    // Each group is a column of 2^c = 4 blocks.
    const uint32_t c = 2;
    for (uint64_t count : {1u, 3u, 8u, 13u}) {
        SCOPED_TRACE(std::to_string(count) + " groups");
        const ToyLayout layout = toy_layout(tables, 8);
        ToySections sections(layout, 8);
        const NttSections<ToyFamily> s = sections.sections();
        const NttSlice<ToyFamily> slice = s.slice(layout, 0);
        // The smallest index level that covers count groups of 2^c blocks. For 13 groups it is 4 +
        // 2 = 6, although only 52 of the 64 blocks exist; for 8 groups it is 3 + 2 = 5 and the 32
        // blocks fill it exactly.
        const uint32_t I = uint32_t(std::bit_width(count - 1)) + c;
        const uint64_t blocks = count << c;
        // The toy counts reads over 2^I blocks: all of them only for whole powers of two.
        const bool whole = std::has_single_bit(count);
        const std::vector<uint32_t> a = residues(blocks, rng), b = residues(blocks, rng);
        std::vector<uint64_t> want_a(blocks), want_b(blocks);
        // The reference: each operand's groups run one after the other in slice 0, with no
        // parallel step involved.
        ToyInput alone_a(a.data(), a.size(), I, true), alone_b(b.data(), b.size(), I, true);
        Columns<false>::groups(tables, layout, true, alone_a, 0, c, count, slice.column, slice.row, want_a.data(),
                               count, 1, I, 0, 0, slice.twiddles);
        Columns<false>::groups(tables, layout, true, alone_b, 0, c, count, slice.column, slice.row, want_b.data(),
                               count, 1, I, 0, 0, slice.twiddles);
        for (uint64_t tasks : {2u, 3u, 5u, 8u}) {
            SCOPED_TRACE(std::to_string(tasks) + " tasks");
            // Fresh areas and input stages for each task count, so that neither stored words nor
            // read counts carry over.
            std::vector<uint64_t> got_a(blocks), got_b(blocks);
            ToyInput in_a(a.data(), a.size(), I, true), in_b(b.data(), b.size(), I, true);
            // Five tasks or more outnumber the groups of the small counts, so this also covers
            // tasks that find little or nothing to do.
            Columns<false>::parallel_pair(tables, layout, true, in_a, got_a.data(), in_b, got_b.data(), 0, c, count, s,
                                          count, 1, I, 0, 0, shared_parallelizer(), tasks);
            EXPECT_EQ(got_a, want_a);
            EXPECT_EQ(got_b, want_b);
            if (whole) {
                EXPECT_TRUE(in_a.read_each(1) && in_b.read_each(1));
            }
        }
        // One piece over both, then two that meet one group past the first's.
        using ntt_column_detail::InputTaskFwd;
        // The pair numbers the groups of both operands in one range, 0 to count - 1 for a and
        // count to 2 * count - 1 for b. For count = 3 the cuts are 6, one piece over everything,
        // and 4, where the first piece takes the whole of a and the first group of b. For count =
        // 1 both cuts are 2.
        for (const uint64_t cut : {2 * count, count + 1}) {
            std::vector<uint64_t> got_a(blocks), got_b(blocks);
            ToyInput in_a(a.data(), a.size(), I, true), in_b(b.data(), b.size(), I, true);
            InputTaskFwd<ToyFamily> task_a(tables, layout, true, in_a, 0, c, s, got_a.data(), count, 1, I, 0, 0);
            InputTaskFwd<ToyFamily> task_b(tables, layout, true, in_b, 0, c, s, got_b.data(), count, 1, I, 0, 0);
            // Refers to both single tasks, which hold the operands' stages and destinations and
            // must stay alive while the pieces run.
            ntt_column_detail::InputPairFwd<ToyFamily> pair(task_a, task_b, count);
            pair.run_rows(0, cut, 0);
            // The remainder runs as a second piece under index 1. It is skipped when the first
            // piece has already covered both operands.
            if (cut < 2 * count) pair.run_rows(cut, 2 * count, 1);
            EXPECT_EQ(got_a, want_a) << "cut at " << cut;
            EXPECT_EQ(got_b, want_b) << "cut at " << cut;
            if (whole) {
                EXPECT_TRUE(in_a.read_each(1) && in_b.read_each(1)) << "cut at " << cut;
            }
        }
    }
}

// The claimed inverse phase: its groups cut into min(count, 2^run_levels)
// runs [r * count / runs, (r + 1) * count / runs), each written by one slice;
// every slice below min(tasks, runs) takes a run and none past it works.
TEST(NttScheduleTest, TheClaimedInversePhaseWritesEachRunOnOneSlice) {
    std::mt19937_64 rng(59);
    const ToyTables tables{4, 3, 3};
    const uint32_t c = 2;
    // The counts include powers of two and others, so runs of equal and of unequal length occur,
    // as do cases with fewer groups than tasks.
    for (uint64_t count : {1u, 2u, 3u, 5u, 8u, 13u})
        for (uint64_t tasks : {1u, 2u, 3u, 4u, 5u, 7u, 8u})
            for (uint32_t run_levels : {0u, 2u, 5u}) {
                SCOPED_TRACE(std::to_string(count) + " groups, " + std::to_string(tasks) + " tasks, run levels " +
                             std::to_string(run_levels));
                const ToyLayout layout = toy_layout(tables, 8);
                ToySections sections(layout, tasks);
                const NttSections<ToyFamily> s = sections.sections();
                // count groups of 2^c blocks, group g's blocks g + t * count.
                const uint32_t I = uint32_t(std::bit_width(count - 1)) + c;
                const uint64_t blocks = count << c;
                std::vector<uint64_t> stored(blocks);
                // Any residues will do: this test follows which slice writes a block and does not
                // compare the stored values.
                for (auto& v : stored) v = rng() % p;
                std::vector<uint32_t> out(uint64_t(1) << (I));
                ToyOutput output(out.data(), I, true);
                // Run level 0 leaves a single run, which has to stay on one slice however many
                // tasks are offered.
                Columns<true>::parallel(tables, layout, true, output, 0, c, count, s, stored.data(), count, I, 0,
                                        shared_parallelizer(), tasks, run_levels);

                // With 13 groups and run level 2 there are 4 runs, cut at 0, 3, 6, 9 and 13, so
                // the last one has four groups and the others three.
                const uint64_t runs = std::min<uint64_t>(count, uint64_t(1) << run_levels);
                // All ones marks a run of which no block has been looked at yet; the first block
                // sets its slice and the rest must agree.
                std::vector<uint64_t> slice_of_run(runs, ~uint64_t(0));
                std::set<uint64_t> used;
                for (uint64_t r = 0; r < runs; ++r)
                    for (uint64_t g = r * count / runs; g < (r + 1) * count / runs; ++g)
                        for (uint64_t t = 0; t < (uint64_t(1) << c); ++t) {
                            const uint64_t block = g + t * count;
                            // The scratch pointer a block was written with tells its slice. It is
                            // null for a block that was never written, and the assertion then ends
                            // the test before the pointer is used.
                            const uint64_t* row = static_cast<const uint64_t*>(output.scratch_of(block));
                            ASSERT_NE(row, nullptr) << block;
                            // The distance is taken in 64-bit words and used as the slice's index,
                            // which needs the toy's row area to have one word per slice.
                            const uint64_t slice = uint64_t(row - s.row);
                            if (slice_of_run[r] == ~uint64_t(0)) slice_of_run[r] = slice;
                            EXPECT_EQ(slice, slice_of_run[r]) << "group " << g << ": its run on two slices";
                            used.insert(slice);
                        }
                // No task is left idle while there are runs for it.
                EXPECT_EQ(used.size(), std::min(runs, tasks));
                // Together with the count above, this pins the slices to 0 up to min(runs, tasks)
                // - 1 without gaps. With 8 groups, 5 tasks and run level 2 there are 4 runs, so
                // slices 0 to 3 work and the fifth stays unused.
                EXPECT_LT(*used.rbegin(), std::min(runs, tasks));
            }
}

// The driver set over the toy: every member of NttDrivers reaches the toy's
// body or the schedule's path of its operation, with the run's regions as
// the sections and its module plan holding the toy's plan.
TEST(NttScheduleTest, TheFamilyDriverSetRunsEveryOperation) {
    std::mt19937_64 rng(61);
    // One set serves all combinations: whatever belongs to a single transform comes in through the
    // run and its plan buffer.
    static const NttFamilyDrivers<ToyFamily> drivers;
    // The toy set has no stage kernels to offer, so a mode in the usual range gives null as well.
    EXPECT_EQ(drivers.kernels(5), nullptr);
    for (const ToyTables& tables : {kTables[1], kTables[4]})
        for (uint32_t b : {4u, 6u})
            for (uint64_t requested : {1u, 3u})
                for (bool cyclic : {true, false}) {
                    SCOPED_TRACE(describe(tables, b, requested, cyclic));
                    const ToyRun r(tables, b, requested, cyclic, shared_parallelizer());
                    const NttSections<ToyFamily> s = r.sections();
                    // Raw bytes for the plan, aligned to 64. They must outlive the run, which only
                    // points to them.
                    alignas(64) unsigned char plan[ntt_module_plan_bytes];
                    const NttRun run{nullptr,
                                     nullptr,
                                     cyclic,
                                     b,
                                     r.layout.split_levels,
                                     s.column,
                                     s.row,
                                     s.twiddles,
                                     &r.parallelizer,
                                     r.tasks,
                                     nullptr,
                                     &tables,
                                     plan};
                    // prepare must come first: it sets up the plan in the buffer, and plan_of as
                    // well as every operation below reads it from there.
                    drivers.prepare(run);
                    EXPECT_EQ(NttFamilyDrivers<ToyFamily>::plan_of(run).tables, &tables);

                    const std::vector<uint32_t> a = residues(r.n(), rng), c = residues(r.n(), rng);
                    const std::vector<uint32_t> square = toy_product(a, a, cyclic), product = toy_product(a, c, cyclic);
                    std::vector<uint64_t> sa = r.area(), sc = r.area(), work = r.area(), kept = r.area();
                    // The stages are built inside these storages, and each later input_stage call
                    // on the same storage replaces the one before. A stage is therefore used only
                    // for the operation it was made for.
                    InputStageStorage in_a, in_c;
                    drivers.forward(run, *drivers.input_stage(in_a, run, a.data(), a.size()), sa.data());
                    drivers.forward(run, *drivers.input_stage(in_c, run, c.data(), c.size()), sc.data());
                    // The bodies serve cyclic transforms that fit; call them
                    // only there.
                    const bool body = cyclic && b <= tables.direct_levels && b <= tables.fused_levels;
                    // Two operands need a level to spare, hence the strict comparison. Of the
                    // limits and sizes used here, only 5/5/5 with b = 4 passes either test: 3/3/3
                    // is too small for both sizes, and b = 6 exceeds 5.
                    const bool body2 = cyclic && b < tables.direct_levels && b <= tables.fused_levels;
                    if (body) {
                        std::vector<uint64_t> body_spectrum = r.area();
                        drivers.forward_rows(run, *drivers.input_stage(in_a, run, a.data(), a.size()),
                                             body_spectrum.data());
                        // The body and the split path must order the spectrum alike, since one may
                        // produce what the other consumes; the inverse bodies below are fed with
                        // sa from forward.
                        EXPECT_EQ(body_spectrum, sa) << "forward_rows";
                    }

                    // Each member, by the result it gives.
                    const auto words = [&](auto&& op) {
                        // The window spans the whole result, all n words from position 0. Each
                        // call builds its own stage over a new vector.
                        std::vector<uint32_t> out(r.n());
                        OutputStageStorage storage;
                        OutputStage* o =
                            drivers
                                .output_stage(storage, run, b, b, nullptr, 0, OutputWindow{out.data(), 0, r.n()}, false)
                                .stage;
                        // The operation's return value must be the OR of the words, so a member
                        // that dropped it would fail here even with a right product.
                        const uint64_t check = op(*o);
                        EXPECT_EQ(check, or_of(out));
                        return out;
                    };
                    const auto in = [&](InputStageStorage& st, const std::vector<uint32_t>& v) -> InputStage& {
                        return *drivers.input_stage(st, run, v.data(), v.size());
                    };
                    EXPECT_EQ(
                        words([&](OutputStage& o) { return drivers.inverse_fsqr(run, o, work.data(), sa.data()); }),
                        square);
                    if (body) {
                        EXPECT_EQ(words([&](OutputStage& o) { return drivers.inverse_fsqr_rows(run, o, sa.data()); }),
                                  square);
                    }
                    // A copy, because inverse_fmul may overwrite its first factor, while sa is
                    // compared and reused further down.
                    std::vector<uint64_t> first = sa;
                    EXPECT_EQ(
                        words([&](OutputStage& o) { return drivers.inverse_fmul(run, o, first.data(), sc.data()); }),
                        product);
                    if (body) {
                        // Loaded again: the call before has used the area as its work space.
                        first = sa;
                        EXPECT_EQ(words([&](OutputStage& o) {
                                      return drivers.inverse_fmul_rows(run, o, first.data(), sc.data());
                                  }),
                                  product);
                    }
                    EXPECT_EQ(words([&](OutputStage& o) { return drivers.sqr(run, o, work.data(), in(in_a, a)); }),
                              square);
                    if (body) {
                        EXPECT_EQ(words([&](OutputStage& o) { return drivers.sqr_rows(run, o, in(in_a, a)); }), square);
                    }
                    EXPECT_EQ(words([&](OutputStage& o) {
                                  return drivers.sqr_keep(run, o, work.data(), in(in_a, a), kept.data());
                              }),
                              square);
                    EXPECT_EQ(kept, sa);
                    if (body) {
                        // Back to the filler value, so that the comparison cannot pass on what
                        // sqr_keep left there.
                        kept = r.area();
                        EXPECT_EQ(words([&](OutputStage& o) {
                                      return drivers.sqr_keep_rows(run, o, in(in_a, a), kept.data());
                                  }),
                                  square);
                        EXPECT_EQ(kept, sa);
                    }
                    EXPECT_EQ(words([&](OutputStage& o) {
                                  return drivers.mul_spectrum(run, o, work.data(), in(in_c, c), sa.data());
                              }),
                              product);
                    if (body) {
                        EXPECT_EQ(words([&](OutputStage& o) {
                                      return drivers.mul_spectrum_rows(run, o, in(in_c, c), sa.data());
                                  }),
                                  product);
                    }
                    std::vector<uint64_t> work_b = r.area();
                    EXPECT_EQ(words([&](OutputStage& o) {
                                  return drivers.mul(run, o, work.data(), in(in_a, a), work_b.data(), in(in_c, c));
                              }),
                              product);
                    if (body2) {
                        EXPECT_EQ(
                            words([&](OutputStage& o) { return drivers.mul_rows(run, o, in(in_a, a), in(in_c, c)); }),
                            product);
                    }
                    std::vector<uint64_t> kept_b = r.area();
                    EXPECT_EQ(words([&](OutputStage& o) {
                                  return drivers.mul_keep(run, o, work.data(), in(in_a, a), kept_b.data(), in(in_c, c));
                              }),
                              product);
                    EXPECT_EQ(kept_b, sc);
                    if (body2) {
                        // Reset for the same reason as in the square: otherwise the spectrum kept
                        // by mul_keep would hide a body that stores nothing.
                        kept_b = r.area();
                        EXPECT_EQ(words([&](OutputStage& o) {
                                      return drivers.mul_keep_rows(run, o, in(in_a, a), kept_b.data(), in(in_c, c));
                                  }),
                                  product);
                        EXPECT_EQ(kept_b, sc);
                    }
                }
}


// The toy with the optional members: a split path is refused through
// check_split (each call noted with its operand count), and the family
// answers ready() and runs_large() itself.
struct RefusingToyFamily : ToyFamily {
    // Static because the schedule uses the family as a type and has no object to ask. The tests
    // share these members, so each one sets refuse and clears checks before it relies on them.
    static inline std::atomic<uint64_t> checks{0};
    static inline std::atomic<uint32_t> operands{0};
    static inline bool refuse = true;

    static void check_split(const ToyLayout&, uint32_t n) {
        // The call is noted before the throw, so a refused path still shows how often it was asked
        // and with how many operands.
        checks++;
        operands = n;
        if (refuse) throw std::runtime_error("toy: split path refused");
    }
    // Answers that differ from the defaults, so a driver set that ignored the family's own members
    // would be noticed.
    static bool ready() { return false; }
    static bool runs_large() { return false; }
};

using RefusingPaths = NttOperationPaths<RefusingToyFamily>;

// One call of each operation on the refusing toy, as (name, operands, call).
struct RefusedCase {
    // The name goes into the trace; operands is the count that check_split is expected to receive.
    const char* name;
    uint32_t operands;
    // One signature for all eight operations, so that a single loop can run them. A case leaves
    // out the stages and areas its operation has no use for, and the returned check value is
    // dropped.
    std::function<void(const ToyLayout&, bool, const NttSections<RefusingToyFamily>&, InputStage&, InputStage&,
                       OutputStage&, void*, void*, Parallelizer*, uint64_t)>
        call;
};

std::vector<RefusedCase> refused_cases() {
    using S = NttSections<RefusingToyFamily>;
    // Only mul and mul_keep read two operands and count as 2. Operations that use a ready spectrum
    // count as 1, like those that read a single operand. The limits are fixed to kTables[0] here,
    // so the layout passed in must be built from the same table.
    return {
        {"forward", 1,
         [](const ToyLayout& l, bool cy, const S& s, InputStage& a, InputStage&, OutputStage&, void* x, void*,
            Parallelizer* par, uint64_t T) { RefusingPaths::forward(kTables[0], l, cy, a, s, x, par, T); }},
        {"inverse_fsqr", 1,
         [](const ToyLayout& l, bool cy, const S& s, InputStage&, InputStage&, OutputStage& o, void* x, void* y,
            Parallelizer* par, uint64_t T) { RefusingPaths::inverse_fsqr(kTables[0], l, cy, o, s, x, y, par, T); }},
        {"inverse_fmul", 1,
         [](const ToyLayout& l, bool cy, const S& s, InputStage&, InputStage&, OutputStage& o, void* x, void* y,
            Parallelizer* par, uint64_t T) { RefusingPaths::inverse_fmul(kTables[0], l, cy, o, s, x, y, par, T); }},
        {"sqr", 1,
         [](const ToyLayout& l, bool cy, const S& s, InputStage& a, InputStage&, OutputStage& o, void* x, void*,
            Parallelizer* par, uint64_t T) { RefusingPaths::sqr(kTables[0], l, cy, a, o, s, x, par, T); }},
        {"sqr_keep", 1,
         [](const ToyLayout& l, bool cy, const S& s, InputStage& a, InputStage&, OutputStage& o, void* x, void* y,
            Parallelizer* par, uint64_t T) { RefusingPaths::sqr_keep(kTables[0], l, cy, a, o, s, x, y, par, T); }},
        {"mul_spectrum", 1,
         [](const ToyLayout& l, bool cy, const S& s, InputStage& a, InputStage&, OutputStage& o, void* x, void* y,
            Parallelizer* par, uint64_t T) { RefusingPaths::mul_spectrum(kTables[0], l, cy, a, o, s, x, y, par, T); }},
        {"mul", 2,
         [](const ToyLayout& l, bool cy, const S& s, InputStage& a, InputStage& b, OutputStage& o, void* x, void* y,
            Parallelizer* par, uint64_t T) { RefusingPaths::mul(kTables[0], l, cy, a, b, o, s, x, y, par, T); }},
        {"mul_keep", 2,
         [](const ToyLayout& l, bool cy, const S& s, InputStage& a, InputStage& b, OutputStage& o, void* x, void* y,
            Parallelizer* par, uint64_t T) { RefusingPaths::mul_keep(kTables[0], l, cy, a, b, o, s, x, y, par, T); }},
    };
}

// A refused split path stops on the launching thread before any stage,
// area, slice or family call is touched; the direct body is never asked.
// kTables[0] (3/2/2) puts b = 2 in the direct body and b = 4 past it.
TEST(NttScheduleTest, ARefusedSplitPathTouchesNothing) {
    std::mt19937_64 rng(67);
    const ToyTables& tables = kTables[0];
    // Set explicitly, as the switch is static and another test also changes it.
    RefusingToyFamily::refuse = true;
    for (uint32_t b : {4u, 6u})
        for (uint64_t tasks : {1u, 2u, 8u})
            for (bool cyclic : {true, false})
                for (const RefusedCase& c : refused_cases()) {
                    SCOPED_TRACE(describe(tables, b, tasks, cyclic) + ", " + c.name);
                    const ToyLayout layout = toy_layout(tables, b);
                    // The same cap on the task count as in ToyRun; for small sizes fewer tasks run
                    // than the trace names.
                    const uint64_t T = std::min<uint64_t>(tasks, uint64_t(1) << (b - layout.split_levels));
                    ToySections ts(layout, T);
                    // Copies of the scratch areas as they were before the call, to compare with
                    // afterwards.
                    const std::vector<uint64_t> column = ts.column, row = ts.row;
                    // The sections are a type of their own for each family, so they are put
                    // together again here over the arrays of the plain toy's sections.
                    const NttSections<RefusingToyFamily> s{ts.column.data(), ts.row.data(), ts.twiddles.data()};
                    const std::vector<uint32_t> a = residues(uint64_t(1) << b, rng);
                    ToyInput in_a(a.data(), a.size(), b, cyclic), in_b(a.data(), a.size(), b, cyclic);
                    // The filler ~0 is compared after the refusal, as are the distinct values 3
                    // and 5 in the two areas, so a write to one of them would be told from a write
                    // to the other.
                    std::vector<uint32_t> out(a.size(), ~0u);
                    ToyOutput output(out.data(), b, cyclic);
                    std::vector<uint64_t> x(a.size(), 3), y(a.size(), 5);
                    calls().clear();
                    RefusingToyFamily::checks = 0;
                    // One task gets no parallelizer at all, so the sequential path must manage
                    // without touching the pointer.
                    Parallelizer* par = T >= 2 ? &shared_parallelizer() : nullptr;
                    EXPECT_THROW(c.call(layout, cyclic, s, in_a, in_b, output, x.data(), y.data(), par, T),
                                 std::runtime_error);
                    // Exactly one call, whatever the task count: the question is asked once per
                    // operation and not once per task or per operand.
                    EXPECT_EQ(RefusingToyFamily::checks.load(), 1u);
                    EXPECT_EQ(RefusingToyFamily::operands.load(), c.operands);
                    // Zero reads of every block, so the refusal came before the first stage call.
                    EXPECT_TRUE(in_a.read_each(0));
                    EXPECT_TRUE(in_b.read_each(0));
                    EXPECT_EQ(out, std::vector<uint32_t>(a.size(), ~0u));
                    EXPECT_EQ(x, std::vector<uint64_t>(a.size(), 3));
                    EXPECT_EQ(y, std::vector<uint64_t>(a.size(), 5));
                    EXPECT_EQ(ts.column, column);
                    EXPECT_EQ(ts.row, row);
                    // The counters were cleared just before the call, so a single pass, group,
                    // entry, bottom or body started by the schedule would show here.
                    for (auto* n : {&calls().top_passes, &calls().input_groups, &calls().output_groups,
                                    &calls().entries, &calls().bottoms, &calls().bodies})
                        EXPECT_EQ(n->load(), 0u);
                }
}

// The hook is asked only where the split path would run: a one-task cyclic
// transform in the direct body never meets it, and a product of as many
// levels as the column buffer holds (direct_levels = b) does, since two
// operands do not fit. Let through, the split path is the schoolbook
// product, with the operand count the operation has.
TEST(NttScheduleTest, TheSplitHookIsAskedOnlyOnTheSplitPath) {
    std::mt19937_64 rng(71);
    // b = 5 equals all three limits: a square just fits the body and a product does not, so one
    // layout reaches both sides of the choice.
    const ToyTables tables{5, 5, 5};
    const ToyLayout layout = toy_layout(tables, 5);
    // Cut for two tasks; the calls with one task use the same sections.
    ToySections ts(layout, 2);
    const NttSections<RefusingToyFamily> s{ts.column.data(), ts.row.data(), ts.twiddles.data()};
    const std::vector<uint32_t> a = residues(32, rng), c = residues(32, rng);
    std::vector<uint64_t> x(32, 3), y(32, 5);

    // The hook would throw now if it were asked, so the square below can finish only by way of the
    // body.
    RefusingToyFamily::refuse = true;
    RefusingToyFamily::checks = 0;
    std::vector<uint32_t> out(32);
    {
        ToyInput in(a.data(), a.size(), 5, true);
        ToyOutput o(out.data(), 5, true);
        // Called without parallelizer and task count; the defaults have to mean one task, or the
        // body would not be taken.
        RefusingPaths::sqr(tables, layout, true, in, o, s, x.data());
        EXPECT_TRUE(o.written_once());
    }
    EXPECT_EQ(RefusingToyFamily::checks.load(), 0u);
    EXPECT_EQ(out, toy_product(a, a, true));
    {
        // The same size with two operands does not fit, so the hook is asked and refuses before
        // the first operand is read.
        ToyInput in_a(a.data(), a.size(), 5, true), in_c(c.data(), c.size(), 5, true);
        ToyOutput o(out.data(), 5, true);
        EXPECT_THROW(RefusingPaths::mul(tables, layout, true, in_a, in_c, o, s, x.data(), y.data()),
                     std::runtime_error);
        EXPECT_TRUE(in_a.read_each(0));
    }
    // The square left the count at 0, so this single call belongs to the product alone.
    EXPECT_EQ(RefusingToyFamily::checks.load(), 1u);
    EXPECT_EQ(RefusingToyFamily::operands.load(), 2u);

    // From here on the hook only counts, and the split path runs to its end.
    RefusingToyFamily::refuse = false;
    for (uint64_t tasks : {1u, 2u}) {
        SCOPED_TRACE(std::to_string(tasks) + " tasks");
        // Cleared for each task count, since the checks below count from the start of the round.
        RefusingToyFamily::checks = 0;
        Parallelizer* par = tasks >= 2 ? &shared_parallelizer() : nullptr;
        ToyInput in_a(a.data(), a.size(), 5, true), in_c(c.data(), c.size(), 5, true);
        ToyOutput o(out.data(), 5, true);
        RefusingPaths::mul(tables, layout, true, in_a, in_c, o, s, x.data(), y.data(), par, tasks);
        EXPECT_EQ(out, toy_product(a, c, true));
        EXPECT_EQ(RefusingToyFamily::checks.load(), 1u);
        // Two tasks take the split path even where one would take the body.
        ToyInput in(a.data(), a.size(), 5, true);
        ToyOutput q(out.data(), 5, true);
        // Runs after the product on the same areas, and out is overwritten by it, so the product
        // has to be compared first.
        RefusingPaths::sqr(tables, layout, true, in, q, s, x.data(), par, tasks);
        EXPECT_EQ(out, toy_product(a, a, true));
        // With one task the square goes through the body and the count stays at the product's 1;
        // with two tasks it is asked as well, which makes 2.
        EXPECT_EQ(RefusingToyFamily::checks.load(), tasks >= 2 ? 2u : 1u);
    }
    // Puts the static switch back to its initial value for whatever test runs next.
    RefusingToyFamily::refuse = true;
}

// The driver set gives a family's own ready() and runs_large(), and the
// defaults to a family without them.
TEST(NttScheduleTest, TheDriverSetAnswersReadinessWithTheFamilysOwn) {
    // The plain toy declares neither member and must get true for both; the derived family answers
    // false for both, so the two sets cannot be confused.
    static const NttFamilyDrivers<ToyFamily> plain;
    static const NttFamilyDrivers<RefusingToyFamily> own;
    EXPECT_TRUE(plain.ready());
    EXPECT_TRUE(plain.runs_large());
    EXPECT_FALSE(own.ready());
    EXPECT_FALSE(own.runs_large());
}

}  // namespace
}  // namespace test::toy
}  // namespace kvp
