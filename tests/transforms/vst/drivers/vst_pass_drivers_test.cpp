// The pass drivers against the passes and entries they are built from: a run
// driven under a layout of few column and fused levels leaves the bytes that
// the in-cache entry leaves on the whole run, a split or a run of column
// groups the bytes of one top pass per column; and every parallel form, with
// any task count, the bytes of its sequential form.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/shared_parallelizer.h"
#include "transforms/vst/drivers/vst_family.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/passes/vst_bottom_steps.h"
#include "transforms/vst/passes/vst_conv_entries.h"
#include "transforms/vst/passes/vst_row_twiddles.h"
#include "transforms/vst/passes/vst_run_entries.h"
#include "transforms/vst/passes/vst_run_oracle.h"
#include "transforms/vst/passes/vst_top_passes.h"

namespace kvp {
namespace {

using namespace vst_oracle;

template <bool Inverse>
using Top = NttTopDrivers<VstFamily, Inverse>;

// Tables and a layout of `big` fused levels (every run below fits its entry
// whole), and a layout over the same tables with few levels.
struct DriverSetup {
    RunSetup setup;
    VstLayout small{};

    DriverSetup(int primes, int base, int32_t k, int big, uint32_t columns, uint32_t fused)
        : setup(primes, base, k, big) {
        small.init(vst_table_limits(setup.tables()), k, int32_t(fused), int32_t(columns));
        small.work_row_stride = uint64_t(primes) * small.block_stride;
    }
    const VstTables& tables() const { return setup.tables(); }
    const VstLayout& big() const { return setup.layout(); }
    std::string name() const {
        return setup.name() + ", column levels " + std::to_string(small.column_levels) + ", fused " +
               std::to_string(small.fused_levels);
    }
};

// The sections of `tasks` slices of a layout, filled with a pattern.
struct Sections {
    std::vector<VstVector> column, row;
    std::vector<RowTwiddleState> twiddles;

    Sections(const VstLayout& layout, uint64_t tasks)
        : column(tasks * layout.column_buffer), row(tasks * layout.work_row_stride),
          twiddles(tasks * layout.twiddle_rows) {
        for (std::vector<VstVector>* section : {&column, &row})
            for (VstVector& v : *section)
                for (double& d : v.lane) d = pattern;
        for (RowTwiddleState& t : twiddles)
            for (VstVector* v : {&t.step, &t.advance, &t.current})
                for (double& d : v->lane) d = pattern;
    }
    NttSections<VstFamily> sections() { return {column[0].lane, row[0].lane, twiddles.data()}; }
    NttSlice<VstFamily> slice(const VstLayout& layout) { return sections().slice(layout, 0); }

    static bool untouched(const VstVector* v, uint64_t count) {
        for (uint64_t i = 0; i < count; ++i)
            for (double d : v[i].lane)
                if (d != pattern) return false;
        return true;
    }
    // The twiddle rows of slices i .. end.
    bool twiddles_untouched(const VstLayout& layout, uint64_t i = 0) const {
        for (uint64_t r = i * layout.twiddle_rows; r < twiddles.size(); ++r)
            for (const VstVector* v : {&twiddles[r].step, &twiddles[r].advance, &twiddles[r].current})
                if (!untouched(v, 1)) return false;
        return true;
    }
    bool row_untouched() const { return untouched(row.data(), row.size()); }

    static constexpr double pattern = -5.5;
};

std::vector<Parallelizer*> parallelizers() {
    static SequentialParallelizer sequential;
    return {&sequential, &shared_parallelizer()};
}
constexpr uint64_t task_counts[] = {1, 2, 3, 8};

// ---- top-pass column drivers ----

// A split of a levels under few column levels is the one top pass of a
// levels that a layout of many column levels runs, for any index level and
// column, forward and inverse.
TEST(VstPassDriversTest, SplitIsOneTopPassOfAllItsLevels) {
    std::mt19937_64 rng(101);
    const DriverSetup d(4, 1, 5, 8, 3, 3);
    struct Position {
        uint32_t a, I;
        uint64_t e, stride;
    };
    // Columns below 2^(I - a).
    for (const Position& p : {Position{4, 4, 0, 1}, Position{5, 7, 3, 1}, Position{6, 6, 0, 2},
                              Position{6, 9, 5, 1}, Position{7, 12, 29, 1}, Position{8, 8, 0, 1}})
        for (bool inverse : {false, true}) {
            SCOPED_TRACE(d.name() + ", a = " + std::to_string(p.a) + ", I = " + std::to_string(p.I) +
                         (inverse ? ", inverse" : ", forward"));
            RunArea x(d.setup, int(p.a), p.stride);
            x.fill_random(rng);
            RunArea y = x;
            Sections ws(d.small, 1), wb(d.big(), 1);
            const auto split = inverse ? Top<true>::split : Top<false>::split;
            split(d.tables(), d.small, p.a, ws.slice(d.small).column, x.data(), p.stride, p.I, p.e,
                  ws.slice(d.small).twiddles);
            split(d.tables(), d.big(), p.a, wb.slice(d.big()).column, y.data(), p.stride, p.I, p.e,
                  wb.slice(d.big()).twiddles);
            EXPECT_TRUE(x == y);
        }
}

// Runs of column groups are their groups one top pass (a split) at a time,
// each with its own column: consecutive columns, columns 2^s apart, and the
// same column again; with as many column levels as the groups (one pass a
// group) and with fewer (a split a group).
TEST(VstPassDriversTest, GroupRunsAreTheirColumnsOneByOne) {
    std::mt19937_64 rng(103);
    const DriverSetup d(5, 3, 4, 7, 3, 3);
    // Every column e + (k << s) below 2^(I - a).
    const uint32_t I = 11;
    const uint64_t e = 11, count = 4;
    for (uint32_t a : {3u, 5u})
        for (bool inverse : {false, true}) {
            const VstLayout& layout = d.small;
            const auto split = inverse ? Top<true>::split : Top<false>::split;
            // Groups interleaved (stride count, step 1) and one after another
            // (stride 1, step 2^a).
            for (int32_t s : {0, 1, 2})
                for (bool interleaved : {true, false}) {
                    SCOPED_TRACE(d.name() + ", a = " + std::to_string(a) + ", s = " + std::to_string(s) +
                                 (interleaved ? ", interleaved" : ", one after another") +
                                 (inverse ? ", inverse" : ", forward"));
                    const uint64_t stride = interleaved ? count : 1, step = interleaved ? 1 : uint64_t(1) << a;
                    RunArea x(d.setup, int(a), count);
                    x.fill_random(rng);
                    RunArea y = x;
                    Sections w(layout, 1), v(layout, 1);
                    const NttSlice<VstFamily> sw = w.slice(layout), sv = v.slice(layout);
                    if (a <= layout.column_levels && s == 0) {
                        const auto run = inverse ? Top<true>::run : Top<false>::run;
                        run(d.tables(), layout, a, count, sw.column, x.data(), stride, step, I, e, sw.twiddles);
                    } else if (a <= layout.column_levels) {
                        const auto run = inverse ? Top<true>::run_skip : Top<false>::run_skip;
                        run(d.tables(), layout, a, count, sw.column, x.data(), stride, step, I, e, s, sw.twiddles);
                    } else {
                        const auto groups = inverse ? Top<true>::groups_skip : Top<false>::groups_skip;
                        groups(d.tables(), layout, a, count, sw.column, x.data(), stride, step, I, e, s,
                               sw.twiddles);
                    }
                    for (uint64_t k = 0; k < count; ++k)
                        split(d.tables(), layout, a, sv.column, y.data() + k * step * layout.packed_row_bytes,
                              stride, I, e + (k << s), sv.twiddles);
                    EXPECT_TRUE(x == y);
                }
            // The same column for groups 2^a rows apart.
            SCOPED_TRACE(d.name() + ", a = " + std::to_string(a) + ", same column" +
                         (inverse ? ", inverse" : ", forward"));
            RunArea x(d.setup, int(a), count);
            x.fill_random(rng);
            RunArea y = x, z = x;
            Sections w(layout, 1), v(layout, 1);
            const NttSlice<VstFamily> sw = w.slice(layout), sv = v.slice(layout);
            const auto groups = inverse ? Top<true>::groups : Top<false>::groups;
            groups(d.tables(), layout, a, count, sw.column, x.data(), 1, I, e, sw.twiddles);
            for (uint64_t k = 0; k < count; ++k)
                split(d.tables(), layout, a, sv.column, y.data() + (k << a) * layout.packed_row_bytes, 1, I, e,
                      sv.twiddles);
            EXPECT_TRUE(x == y);
            if (a <= layout.column_levels) {
                const auto repeat = inverse ? Top<true>::run_repeat : Top<false>::run_repeat;
                repeat(d.tables(), layout, a, count, sw.column, z.data(), 1, I, e, sw.twiddles);
                EXPECT_TRUE(z == y);
            }
        }
}

// The parallel top drivers leave the bytes of the sequential group form for
// every task count, also when groups are fewer than tasks (a group then
// runs as a split in one task).
TEST(VstPassDriversTest, ParallelTopIsTheSequentialGroups) {
    std::mt19937_64 rng(107);
    const DriverSetup d(4, 1, 5, 7, 3, 3);
    const uint32_t I = 10;
    for (uint32_t a : {3u, 5u})
        for (uint64_t count : {1u, 2u, 5u, 16u})
            for (bool inverse : {false, true}) {
                const int32_t s = count > 4 ? 0 : 1;
                const uint64_t e = 3;
                RunArea x(d.setup, int(a), count);
                x.fill_random(rng);
                RunArea want = x;
                Sections w(d.small, 1);
                const auto groups = inverse ? Top<true>::groups_skip : Top<false>::groups_skip;
                groups(d.tables(), d.small, a, count, w.slice(d.small).column, want.data(), count, 1, I, e, s,
                       w.slice(d.small).twiddles);
                const auto parallel = inverse ? Top<true>::parallel : Top<false>::parallel;
                for (Parallelizer* p : parallelizers())
                    for (uint64_t tasks : task_counts) {
                        SCOPED_TRACE("a = " + std::to_string(a) + ", " + std::to_string(count) + " groups, " +
                                     std::to_string(tasks) + " tasks" + (inverse ? ", inverse" : ", forward"));
                        RunArea y = x;
                        Sections t(d.small, tasks);
                        parallel(d.tables(), d.small, a, count, t.sections(), y.data(), count, 1, I, e, s, *p,
                                 tasks);
                        EXPECT_TRUE(y == want);
                    }
            }
}

// ---- row drivers ----

// One row family seen through two areas X and Y (Y unused by the
// one-area families).
struct Family {
    const char* name;
    bool two_operands;  // splits a run of column_levels levels even when fused
    bool y_is_work;     // a split leaves Y partly transformed, unlike the entry
    void (*rows)(const VstTables&, const VstLayout&, uint32_t, const NttSlice<VstFamily>&, void*, void*);
    void (*run)(const VstTables&, const VstLayout&, uint32_t, uint64_t, const NttSlice<VstFamily>&, void*, void*);
    void (*parallel)(const VstTables&, const VstLayout&, uint32_t, const NttSections<VstFamily>&, void*, void*,
                     Parallelizer&, uint64_t);
    void (*parallel_runs)(const VstTables&, const VstLayout&, uint32_t, uint64_t, const NttSections<VstFamily>&, void*,
                          void*, Parallelizer&, uint64_t);
    // The in-cache entry on one whole run.
    void (*entry)(const VstTables&, const VstLayout&, uint32_t, double*, double*, void*, void*);
};

#define KVP_FAMILY(X, R, TWO, WORK, ARGS, ENTRY)                                                                  \
    Family{#X, TWO, WORK,                                                                                         \
           [](const VstTables& t, const VstLayout& l, uint32_t a, const NttSlice<VstFamily>& w, void* x,          \
              void* y) { NttRowDrivers<R<VstFamily>>::run(t, l, a, w, {ARGS}); },                                 \
           [](const VstTables& t, const VstLayout& l, uint32_t a, uint64_t n, const NttSlice<VstFamily>& w,       \
              void* x, void* y) { NttRowDrivers<R<VstFamily>>::runs(t, l, a, n, w, {ARGS}); },                    \
           [](const VstTables& t, const VstLayout& l, uint32_t a, const NttSections<VstFamily>& w, void* x,       \
              void* y, Parallelizer& p, uint64_t T) {                                                             \
               NttRowDrivers<R<VstFamily>>::run_parallel(t, l, a, w, {ARGS}, p, T);                               \
           },                                                                                                     \
           [](const VstTables& t, const VstLayout& l, uint32_t a, uint64_t n, const NttSections<VstFamily>& w,    \
              void* x, void* y, Parallelizer& p, uint64_t T) {                                                    \
               NttRowDrivers<R<VstFamily>>::runs_parallel(t, l, a, n, w, {ARGS}, p, T);                           \
           },                                                                                                     \
           [](const VstTables& t, const VstLayout& l, uint32_t a, double* w, double* temp, void* x, void* y) {    \
               (void)temp;                                                                                        \
               ENTRY;                                                                                             \
           }}

// Y stands for the second area; the one-area families ignore it.
#define KVP_ONE (void(y), x)
#define KVP_TWO x, y
const Family families[] = {
    KVP_FAMILY(fwd, NttFwdRows, false, false, KVP_ONE, vst_run_fwd(t, l, a, w, x)),
    KVP_FAMILY(sqr_inv, NttSqrInvRows, false, false, KVP_TWO, vst_run_sqr_inv(t, l, a, w, x, y)),
    KVP_FAMILY(mul_inv, NttMulInvRows, false, false, KVP_TWO, vst_run_mul_inv(t, l, a, w, x, y)),
    KVP_FAMILY(sqr, NttSqrRows, false, false, KVP_ONE, vst_conv_sqr(t, l, a, w, x)),
    KVP_FAMILY(sqr_keep, NttSqrKeepRows, false, false, KVP_TWO, vst_conv_sqr_keep(t, l, a, w, x, y)),
    KVP_FAMILY(mul_spectrum, NttMulSpectrumRows, false, false, KVP_TWO, vst_conv_mul_spectrum(t, l, a, w, temp, x, y)),
    KVP_FAMILY(mul, NttMulRows, true, true, KVP_TWO, vst_conv_mul(t, l, a, w, x, y)),
    KVP_FAMILY(mul_keep, NttMulKeepRows, true, false, KVP_TWO, vst_conv_mul_keep(t, l, a, w, x, y)),
};
#undef KVP_ONE
#undef KVP_TWO
#undef KVP_FAMILY

// Whether a run of a levels goes to its entry whole under the layout.
bool whole(const Family& f, const VstLayout& layout, uint32_t a) {
    return layout.fused_levels >= a && (!f.two_operands || a < layout.column_levels);
}

// The entry run by run under the big layout: X and Y of n runs of a levels.
void entry_runs(const Family& f, const DriverSetup& d, uint32_t a, uint64_t n, RunArea& x, RunArea& y) {
    RunWorkspace w(d.big(), int(a) + 1);
    std::vector<VstVector> temp(d.big().kernel_stride);
    for (uint64_t t = 0; t < n; ++t) f.entry(d.tables(), d.big(), a, w.data(), temp[0].lane, x.run(t), y.run(t));
}

struct Levels {
    uint32_t columns, fused;
};
struct Shape {
    int primes, base, k;
    Levels levels;
};
constexpr Shape shapes[] = {{4, 1, 5, {3, 3}}, {4, 1, 5, {4, 4}}, {4, 1, 5, {5, 3}}, {5, 3, 4, {4, 3}}};

// Every family under few levels: one run and n runs leave the bytes of the
// entry on each whole run. A run goes whole to its entry (no twiddle row
// written) exactly when the fused levels reach it and, for the two-operand
// members, it is below the column levels: a = fused goes straight to the
// entry, a = fused + 1 splits, and a two-operand run of a = column_levels
// splits even when fused.
TEST(VstPassDriversTest, RowDriversLeaveTheWholeRunsEntryBytes) {
    std::mt19937_64 rng(109);
    for (const Shape& shape : shapes) {
        const DriverSetup d(shape.primes, shape.base, shape.k, 8, shape.levels.columns, shape.levels.fused);
        for (const Family& f : families) {
            // A two-operand run of column_levels levels keeps two below its
            // top: three column levels leave it one.
            if (f.two_operands && d.small.column_levels < 4) continue;
            for (uint32_t a = 2; a <= 8; ++a) {
                SCOPED_TRACE(d.name() + ", " + f.name + ", a = " + std::to_string(a));
                RunArea x(d.setup, int(a)), y(d.setup, int(a));
                x.fill_random(rng);
                y.fill_random(rng);
                RunArea xd = x, yd = y;
                Sections w(d.small, 1);
                f.rows(d.tables(), d.small, a, w.slice(d.small), xd.data(), yd.data());
                entry_runs(f, d, a, 1, x, y);
                EXPECT_TRUE(xd == x);
                if (!f.y_is_work || whole(f, d.small, a)) {
                    EXPECT_TRUE(yd == y);
                }
                EXPECT_EQ(w.twiddles_untouched(d.small), whole(f, d.small, a));
            }
        }
        for (const Family& f : families) {
            if (f.two_operands && d.small.column_levels < 4) continue;
            const uint32_t a = d.small.fused_levels + 2;
            const uint64_t n = 3;
            SCOPED_TRACE(d.name() + ", " + f.name + ", " + std::to_string(n) + " runs");
            RunArea x(d.setup, int(a), n), y(d.setup, int(a), n);
            x.fill_random(rng);
            y.fill_random(rng);
            RunArea xd = x, yd = y;
            Sections w(d.small, 1);
            f.run(d.tables(), d.small, a, n, w.slice(d.small), xd.data(), yd.data());
            entry_runs(f, d, a, n, x, y);
            EXPECT_TRUE(xd == x);
            if (!f.y_is_work) {
                EXPECT_TRUE(yd == y);
            }
        }
    }
}

// Forward runs of 2 and 3 levels go whole to the bottom dispatcher.
TEST(VstPassDriversTest, ShortForwardRunsAreTheBottomSteps) {
    std::mt19937_64 rng(113);
    const DriverSetup d(4, 1, 5, 8, 3, 3);
    for (uint32_t a : {2u, 3u}) {
        const uint64_t n = 5;
        RunArea x(d.setup, int(a), n);
        x.fill_random(rng);
        RunArea y = x;
        Sections w(d.small, 1);
        NttRowDrivers<NttFwdRows<VstFamily>>::runs(d.tables(), d.small, a, n, w.slice(d.small), {x.data()});
        RunWorkspace b(d.small, int(a));
        EXPECT_TRUE(vst_bottom_fwd(d.tables(), d.small, a, n, b.data(), y.data()));
        EXPECT_TRUE(x == y) << "a = " << a;
        EXPECT_TRUE(w.twiddles_untouched(d.small)) << "a = " << a;
    }
}

// Every family's two parallel forms leave the bytes of the sequential ones
// with any task count and either parallelizer: one run (split in parallel,
// reaching the second task's slice, when it has more levels than the column
// levels, or as many for the two-operand members) and n runs (a run that
// gets several sections splits again). The parallel forms leave the row
// section alone: the product by a kept spectrum takes its spare block from
// the column slice.
TEST(VstPassDriversTest, ParallelRowsAreTheSequentialRows) {
    std::mt19937_64 rng(127);
    const DriverSetup d(4, 1, 5, 8, 4, 3);
    struct Work {
        uint32_t a;
        uint64_t n;
    };
    for (const Family& f : families)
        for (const Work& work : {Work{3, 1}, Work{4, 1}, Work{7, 1}, Work{6, 3}, Work{5, 11}}) {
            const uint32_t a = work.a;
            const uint64_t n = work.n;
            RunArea x(d.setup, int(a), n), y(d.setup, int(a), n);
            x.fill_random(rng);
            y.fill_random(rng);
            RunArea xs = x, ys = y;
            Sections w(d.small, 1);
            if (n == 1)
                f.rows(d.tables(), d.small, a, w.slice(d.small), xs.data(), ys.data());
            else
                f.run(d.tables(), d.small, a, n, w.slice(d.small), xs.data(), ys.data());
            for (Parallelizer* p : parallelizers())
                for (uint64_t tasks : task_counts) {
                    SCOPED_TRACE(std::string(f.name) + ", a = " + std::to_string(a) + ", " + std::to_string(n) +
                                 " runs, " + std::to_string(tasks) + " tasks");
                    RunArea xp = x, yp = y;
                    Sections t(d.small, tasks);
                    if (n == 1)
                        f.parallel(d.tables(), d.small, a, t.sections(), xp.data(), yp.data(), *p, tasks);
                    else
                        f.parallel_runs(d.tables(), d.small, a, n, t.sections(), xp.data(), yp.data(), *p, tasks);
                    EXPECT_TRUE(xp == xs);
                    EXPECT_TRUE(yp == ys);
                    EXPECT_TRUE(t.row_untouched());
                    if (n == 1 && tasks > 1) {
                        const bool split = f.two_operands ? a >= d.small.column_levels : a > d.small.column_levels;
                        EXPECT_EQ(t.twiddles_untouched(d.small, 1), !split);
                    }
                }
        }
}

}  // namespace
}  // namespace kvp
