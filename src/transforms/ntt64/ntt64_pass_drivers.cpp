/*
 * Splits a 64-bit NTT over many rows into passes of a few levels and picks the rows, strides and
 * twiddle records each pass gets; the kernels called here do the arithmetic. Forward, Outer reads
 * rows through the stage into the work buffer, writes them to the stored rows X, and hands the
 * levels left over to Passes, which work on X alone. The inverse runs the same steps backwards,
 * ending at the output stage, and returns an OR of check values. The work buffer, row scratch and
 * twiddle area are reused by one group after another, so calls that share them must not overlap.
 */
#include "transforms/ntt64/ntt64_pass_drivers.h"

#include <algorithm>
#include <type_traits>

#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_base_cases.h"
#include "transforms/ntt64/ntt64_column_passes.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_row_base_blocks.h"
#include "transforms/ntt64/ntt64_row_passes.h"
#include "transforms/ntt64/ntt64_tables.h"
#include "transforms/ntt64/ntt64_top_passes.h"
#include "transforms/ntt64/ntt64_twiddle_records.h"
#include "transforms/ntt64/ntt64_twiddle_rows.h"

namespace kvp {
namespace {

// What differs between the two directions; the drivers below are written
// once over it. Forward stages are read from, inverse ones written to and
// their check values returned.
template <bool Forward>
struct Direction {
    using Stage = std::conditional_t<Forward, InputStage, OutputStage>;

    // Builds the records of one pass of `levels` levels at twiddle index `start`. The twisted
    // variants are reached only through Outer, whose passes touch a stage; Passes asks for plain
    // records every time, so the passes that stay within X add no twist.
    static void build(bool plain, Ntt64TwiddleRowTable& table, Ntt64TwiddleRow* area, const Ntt64Tables& tables,
                      const Ntt64Layout& layout, uint32_t total, uint32_t levels, uint64_t start) {
        if constexpr (Forward) {
            if (plain) ntt64_twiddles_fwd(table, area, tables, layout, total, levels, start);
            else ntt64_twiddles_fwd_twisted(table, area, tables, layout, total, levels, start);
        } else {
            if (plain) ntt64_twiddles_inv(table, area, tables, layout, total, levels, start);
            else ntt64_twiddles_inv_twisted(table, area, tables, layout, total, levels, start);
        }
    }
    // Like build, but the records can be moved on from group to group with ntt64_twiddles_advance.
    // The shift is signed because runs pass -1 to stay at one index.
    static void build_stepped(bool plain, Ntt64TwiddleRowTable& table, Ntt64TwiddleRow* area,
                              const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t total, uint32_t levels,
                              uint64_t start, int32_t shift) {
        if constexpr (Forward) {
            if (plain) ntt64_twiddles_fwd_stepped(table, area, tables, layout, total, levels, start, shift);
            else ntt64_twiddles_fwd_twisted_stepped(table, area, tables, layout, total, levels, start, shift);
        } else {
            if (plain) ntt64_twiddles_inv_stepped(table, area, tables, layout, total, levels, start, shift);
            else ntt64_twiddles_inv_twisted_stepped(table, area, tables, layout, total, levels, start, shift);
        }
    }
    // One column pass on stored rows, with the work buffer as its scratch. It yields no check
    // value in either direction, since no stage is involved.
    static void top(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* scratch,
                    uint64_t* X, uint64_t stride, const Ntt64TwiddleRowTable& records) {
        if constexpr (Forward) ntt64_pass_fwd_top(tables, layout, a, scratch, X, stride, records);
        else ntt64_pass_inv_top(tables, layout, a, scratch, X, stride, records);
    }
    // Works on a single prime's blocks, so callers multiply the distance between work rows by the
    // prime count: a buffer stride of 4 with 5 primes is passed as 20.
    static void column(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t a, uint64_t s,
                       uint64_t* rows, uint32_t t, uint64_t c) {
        if constexpr (Forward) ntt64_column_pass_fwd(record, layout, a, s, rows, t, c);
        else ntt64_column_pass_inv(record, layout, a, s, rows, t, c);
    }
    static void row_pass(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint32_t g, uint64_t count,
                         uint64_t* padded, uint64_t mp, uint64_t* dense, uint64_t mu, Ntt64TwiddleRow* rows) {
        if constexpr (Forward) ntt64_row_pass_fwd(layout, record, g, count, padded, mp, dense, mu, rows);
        else ntt64_row_pass_inv(layout, record, g, count, padded, mp, dense, mu, rows);
    }
    // The one base-case rule of each kind, 2 or 3 levels.
    static uint64_t base_columns(bool plain, const Ntt64Tables& tables, const Ntt64Layout& layout, Stage& stage,
                                 uint64_t b, uint64_t row_stride, uint32_t c, uint64_t* position,
                                 uint64_t buffer_stride, uint32_t R, uint64_t column, void* row_scratch) {
        // The dispatchers take the choice as a byte, 1 for plain and 0 for twisted. It has to
        // agree with the twiddle records in use; Outer gives both the same `plain`.
        const uint8_t flag = plain ? 1 : 0;
        if constexpr (Forward) {
            ntt64_base_dispatch_fwd(flag, tables, layout, stage, b, row_stride, c, position, buffer_stride, R, column,
                                    row_scratch);
            // Reading input has nothing to check. The constant 0 lets the shared drivers OR
            // results in both directions without a special case.
            return 0;
        } else {
            // Starts at zero so that the result holds only what this call's rows contribute; the
            // callers OR it into their own total.
            uint64_t flags = 0;
            ntt64_base_dispatch_inv(flag, tables, layout, &flags, stage, b, row_stride, c, position, buffer_stride,
                                    R, column, row_scratch);
            return flags;
        }
    }
    static uint64_t base_rows(bool plain, const Ntt64Tables& tables, const Ntt64Layout& layout, Stage& stage,
                              uint64_t b, uint32_t R, uint64_t* data, void* row_scratch, uint64_t* X,
                              uint64_t stride, const Ntt64TwiddleRowTable& records) {
        const uint8_t flag = plain ? 1 : 0;
        if constexpr (Forward) {
            ntt64_rowbase_dispatch_fwd(flag, tables, layout, stage, b, R, data, row_scratch, X, stride, records);
            return 0;
        } else {
            uint64_t flags = 0;
            ntt64_rowbase_dispatch_inv(flag, tables, layout, &flags, stage, b, R, data, row_scratch, X, stride,
                                       records);
            return flags;
        }
    }
};

// Row distances in the layout count vectors of four 64-bit words, hence the factor 4. With
// stored_row = 10, three rows on is 120 words. Stored rows and work rows have separate strides, so
// the two helpers cannot be swapped.
uint64_t* stored_rows(const Ntt64Layout& layout, uint64_t* X, uint64_t rows) {
    return X + 4 * rows * layout.stored_row;
}
uint64_t* work_rows(const Ntt64Layout& layout, uint64_t* data, uint64_t rows) {
    return data + 4 * rows * layout.row_stride;
}
// Within a work row the primes' blocks lie prime_stride vectors apart. A stored row spaces them by
// stored_block instead, so stored_block() must be used for X.
uint64_t* prime_block(const Ntt64Layout& layout, uint64_t* work_row, uint32_t prime) {
    return work_row + 4 * uint64_t(prime) * layout.prime_stride;
}
uint64_t* stored_block(const Ntt64Layout& layout, uint64_t* stored_row, uint32_t prime) {
    return stored_row + 4 * uint64_t(prime) * layout.stored_block;
}

// A group splits only when both parts keep the two levels every pass and
// record table needs: below four levels the group runs whole (two or three
// levels take the fused kernels, which need no buffer), and a limit of one
// still cuts off two.
bool splits(uint32_t limit, uint32_t a) { return a > limit && a >= 4; }
// Levels of the wide-stride part of a split group; valid only where splits() holds, as a - 2 would
// wrap below 2. Both parts get at least two levels: a = 10 with limit 9 gives 8 and 2, a = 4 with
// limit 1 gives 2 and 2. The result never exceeds the limit unless the limit is below 2, and then
// it is 2, which splits() no longer divides.
uint32_t top_levels(uint32_t limit, uint32_t a) { return std::max(std::min(limit, a - 2), 2u); }

// ---- column recursion in the buffer ----

template <bool Forward>
uint64_t columns(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain,
                 typename Direction<Forward>::Stage& stage, uint64_t b, uint64_t row_stride, uint32_t c,
                 uint64_t* position, uint64_t buffer_stride, uint32_t R, uint64_t column, void* row_scratch) {
    using D = Direction<Forward>;
    // Two or three levels go straight between stage and buffer in one base case. The recursion
    // ends here because h below is always smaller than c and at least 2.
    if (c <= 3)
        return D::base_columns(plain, tables, layout, stage, b, row_stride, c, position, buffer_stride, R, column,
                               row_scratch);
    // h levels go to the recursive calls next to the stage and c - h to column passes inside the
    // buffer. For c = 7, h is 3: 16 sub-columns of 8 rows each, then 8 chunks of 16 rows each.
    const uint32_t h = ntt64_gather_column_levels(c);
    const uint64_t sets = uint64_t(1) << (c - h);
    // Runs the c - h levels that stay in the buffer. Chunk u begins u * buffer_stride * sets work
    // rows in, and its rows are buffer_stride apart. The passes get R - h because the h levels
    // next to the stage are not theirs to do.
    auto chunk_passes = [&] {
        for (uint64_t u = 0; u < (uint64_t(1) << h); ++u) {
            uint64_t* chunk = work_rows(layout, position, u * buffer_stride * sets);
            for (uint32_t j = 0; j < tables.prime_count; ++j)
                D::column(tables.prime_records[j], layout, c - h, buffer_stride * layout.prime_count,
                          prime_block(layout, chunk, j), R - h, column);
        }
    };
    uint64_t flags = 0;
    // The inverse undoes the chunk levels first, since the recursive calls below hand finished
    // rows to the output stage. The forward call at the end of the function is the mirror image:
    // the chunks need the rows that the recursion has gathered.
    if constexpr (!Forward) chunk_passes();
    // Sub-column i takes every sets-th row, from the stage and in the buffer alike. Its column
    // number puts i above the R - c bits already used, so numbers stay distinct and below 2^(R -
    // h). With R = 7, c = 4, h = 2, column 5 and i = 3 this gives 5 + 3 * 8 = 29, below 32.
    for (uint64_t i = 0; i < sets; ++i)
        flags |= columns<Forward>(tables, layout, plain, stage, b + i * row_stride, row_stride * sets, h,
                                  work_rows(layout, position, i * buffer_stride), buffer_stride * sets, R,
                                  column + (i << (R - c)), row_scratch);
    if constexpr (Forward) chunk_passes();
    return flags;
}

// Moves one group of 2^R rows between the stage and X. Stage row b + i * stride pairs with the
// rows of X that lie `stride` stored rows apart. The records must have been built for R levels and
// the same `plain`.
template <bool Forward>
uint64_t rows(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain,
              typename Direction<Forward>::Stage& stage, uint64_t b, uint32_t R, uint64_t* data, void* row_scratch,
              uint64_t* X, uint64_t stride, const Ntt64TwiddleRowTable& records) {
    using D = Direction<Forward>;
    // Groups this small go directly between stage and X; the larger ones below pass through the
    // work buffer.
    if (R <= 3) return D::base_rows(plain, tables, layout, stage, b, R, data, row_scratch, X, stride, records);
    // The g levels are done across neighbouring work rows on the way to or from X, the other R - g
    // by columns on the stage side. R = 7 gives g = 3: 8 columns of 16 rows, then 16 row passes
    // over 8 rows each.
    const uint32_t g = ntt64_gather_row_levels(R);
    const uint64_t sets = uint64_t(1) << g;
    // Couples the buffer with X, one prime at a time, each with that prime's own records. All 2^R
    // work rows take part, so the columns must be complete before the forward call, and in the
    // inverse this call must fill the buffer before the columns read it.
    auto row_passes = [&] {
        for (uint32_t j = 0; j < tables.prime_count; ++j)
            D::row_pass(layout, tables.prime_records[j], g, uint64_t(1) << (R - g), prime_block(layout, data, j),
                        layout.prime_count, stored_block(layout, X, j), stride, records.prime_rows(j));
    };
    uint64_t flags = 0;
    if constexpr (!Forward) row_passes();
    // Column i starts at work row i and steps by `sets` rows, so the columns interleave to fill
    // the buffer without overlap. For R = 4, column 1 owns work rows 1, 5, 9 and 13.
    for (uint64_t i = 0; i < sets; ++i)
        flags |= columns<Forward>(tables, layout, plain, stage, b + i * stride, stride * sets, R - g,
                                  work_rows(layout, data, i), sets, R, i, row_scratch);
    if constexpr (Forward) row_passes();
    return flags;
}

// ---- gather and scatter ----

template <bool Forward>
struct Outer {
    using D = Direction<Forward>;
    using Stage = typename D::Stage;

    // Records built once for every group: groups share one twiddle index.
    static uint64_t flat(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain, Stage& stage,
                         uint64_t b, uint32_t a, uint64_t count, uint64_t* data, void* row_scratch, uint64_t* X,
                         uint64_t stride, uint64_t step, uint32_t total, uint64_t start, Ntt64TwiddleRow* twiddles) {
        Ntt64TwiddleRowTable records;
        D::build(plain, records, twiddles, tables, layout, total, a, start);
        uint64_t flags = 0;
        // The stage row number and the position in X advance together by `step` rows. The buffer
        // does not advance: each group overwrites what the one before left in it.
        for (uint64_t i = 0; i < count; ++i, b += step, X = stored_rows(layout, X, step))
            flags |= rows<Forward>(tables, layout, plain, stage, b, a, data, row_scratch, X, stride, records);
        return flags;
    }

    // Handles groups that need no further split, with one set of records for them all. The step
    // between their twiddle indices is left to the stepped records, which avoids a full build per
    // group.
    static uint64_t base(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain, Stage& stage,
                         uint64_t b, uint32_t a, uint64_t count, uint64_t* data, void* row_scratch, uint64_t* X,
                         uint64_t stride, uint64_t step, uint32_t total, uint64_t start, uint32_t shift,
                         Ntt64TwiddleRow* twiddles) {
        if (shift == 0)
            return flat(tables, layout, plain, stage, b, a, count, data, row_scratch, X, stride, step, total, start,
                        twiddles);
        Ntt64TwiddleRowTable records;
        D::build_stepped(plain, records, twiddles, tables, layout, total, a, start, int32_t(shift));
        uint64_t flags = 0;
        // Groups must run in this order, since the records carry the current twiddle index as
        // state. The advance comes after the use, so the first group runs at `start`; when
        // skip_enabled is unset the records stay as built.
        for (uint64_t i = 0; i < count; ++i, b += step, X = stored_rows(layout, X, step)) {
            flags |= rows<Forward>(tables, layout, plain, stage, b, a, data, row_scratch, X, stride, records);
            if (records.skip_enabled) ntt64_twiddles_advance(records, tables);
        }
        return flags;
    }

    static uint64_t group(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain, Stage& stage,
                          uint64_t b, uint32_t a, uint64_t* data, void* row_scratch, uint64_t* X, uint64_t stride,
                          uint32_t total, uint64_t start, Ntt64TwiddleRow* twiddles);

    // Spreads `count` groups over the rows, `step` rows apart, and tests the split against
    // row_levels. When group() calls back with its top levels the test fails, so that call ends in
    // base and the mutual recursion stops.
    static uint64_t groups(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain, Stage& stage,
                           uint64_t b, uint32_t a, uint64_t count, uint64_t* data, void* row_scratch, uint64_t* X,
                           uint64_t stride, uint64_t step, uint32_t total, uint64_t start, uint32_t shift,
                           Ntt64TwiddleRow* twiddles) {
        if (!splits(layout.row_levels, a))
            return base(tables, layout, plain, stage, b, a, count, data, row_scratch, X, stride, step, total, start,
                        shift, twiddles);
        uint64_t flags = 0;
        // A group that splits builds its own records, so its twiddle index is worked out here
        // rather than advanced: with shift 3, groups 0, 1 and 2 get start, start + 8 and start +
        // 16.
        for (uint64_t i = 0; i < count; ++i, b += step, X = stored_rows(layout, X, step))
            flags |= group(tables, layout, plain, stage, b, a, data, row_scratch, X, stride, total,
                           start + (i << shift), twiddles);
        return flags;
    }
};

// ---- column-pass drivers ----

template <bool Forward>
struct Passes {
    using D = Direction<Forward>;

    // All `count` groups use the records built at `start`. Only X moves on between them; `data` is
    // scratch for every pass.
    static void base(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t count,
                     uint64_t* data, uint64_t* X, uint64_t stride, uint64_t step, uint32_t total, uint64_t start,
                     Ntt64TwiddleRow* twiddles) {
        Ntt64TwiddleRowTable records;
        D::build(true, records, twiddles, tables, layout, total, a, start);
        for (uint64_t i = 0; i < count; ++i, X = stored_rows(layout, X, step))
            D::top(tables, layout, a, data, X, stride, records);
    }

    // Stepped records: shift -1 holds them at one twiddle index (runs).
    static void stepped(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t count,
                        uint64_t* data, uint64_t* X, uint64_t stride, uint64_t step, uint32_t total, uint64_t start,
                        int32_t shift, Ntt64TwiddleRow* twiddles) {
        Ntt64TwiddleRowTable records;
        D::build_stepped(true, records, twiddles, tables, layout, total, a, start, shift);
        // Same order rule as in Outer::base: use the records, then advance them, so the groups
        // cannot be reordered or shared out among threads with one record table.
        for (uint64_t i = 0; i < count; ++i, X = stored_rows(layout, X, step)) {
            D::top(tables, layout, a, data, X, stride, records);
            if (records.skip_enabled) ntt64_twiddles_advance(records, tables);
        }
    }

    static void group(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* data, uint64_t* X,
                      uint64_t stride, uint32_t total, uint64_t start, Ntt64TwiddleRow* twiddles);

    // The counterpart of Outer::groups for passes within X. Its limit is buffer_levels, not
    // row_levels, so the two may cut the same number of levels differently.
    static void groups(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t count,
                       uint64_t* data, uint64_t* X, uint64_t stride, uint64_t step, uint32_t total, uint64_t start,
                       uint32_t shift, Ntt64TwiddleRow* twiddles) {
        if (!splits(layout.buffer_levels, a)) {
            if (shift != 0) stepped(tables, layout, a, count, data, X, stride, step, total, start, int32_t(shift), twiddles);
            else base(tables, layout, a, count, data, X, stride, step, total, start, twiddles);
            return;
        }
        for (uint64_t i = 0; i < count; ++i, X = stored_rows(layout, X, step))
            group(tables, layout, a, data, X, stride, total, start + (i << shift), twiddles);
    }

    // Does the remaining levels on consecutive runs of rows. Unlike groups, every run has the same
    // twiddle index, so `start` is passed on unchanged.
    static void runs(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t count,
                     uint64_t* data, uint64_t* X, uint64_t stride, uint32_t total, uint64_t start,
                     Ntt64TwiddleRow* twiddles) {
        // Stored rows spanned by one run, and so the distance to the next: with stride 4 and a = 3
        // a run has 8 rows, 4 apart, and the next run begins 32 rows on.
        const uint64_t run = stride << a;
        if (!splits(layout.buffer_levels, a)) {
            stepped(tables, layout, a, count, data, X, stride, run, total, start, -1, twiddles);
            return;
        }
        for (uint64_t i = 0; i < count; ++i, X = stored_rows(layout, X, run))
            group(tables, layout, a, data, X, stride, total, start, twiddles);
    }
};

// Does a levels on X in two parts, e levels at a wide stride and a - e within runs. For a = 10 and
// a limit of 6, that is 16 groups of 64 rows, 16 strides apart, and 64 runs of 16 rows.
template <bool Forward>
void Passes<Forward>::group(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* data,
                            uint64_t* X, uint64_t stride, uint32_t total, uint64_t start, Ntt64TwiddleRow* twiddles) {
    if (!splits(layout.buffer_levels, a)) {
        base(tables, layout, a, 1, data, X, stride, 0, total, start, twiddles);
        return;
    }
    const uint32_t e = top_levels(layout.buffer_levels, a);
    const uint64_t G = uint64_t(1) << (a - e);
    // The two parts swap places between the directions, as the inverse has to undo last what the
    // forward transform did first. Both build their records in the same twiddle area, so neither
    // may start before the other has finished.
    if constexpr (!Forward) runs(tables, layout, a - e, uint64_t(1) << e, data, X, stride, total - e, start, twiddles);
    // Neighbouring groups differ by 2^(total - a) in twiddle index. If `start` is below 2^(total -
    // a), the indices stay below 2^(total - e), which is the same condition for the e levels of
    // each group.
    groups(tables, layout, e, G, data, X, stride * G, stride, total, start, total - a, twiddles);
    if constexpr (Forward) runs(tables, layout, a - e, uint64_t(1) << e, data, X, stride, total - e, start, twiddles);
}

// Splits like Passes::group, but only the e-level part goes through the stage, so each row is read
// or written there once. The other a - e levels are plain passes on X.
template <bool Forward>
uint64_t Outer<Forward>::group(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain, Stage& stage,
                               uint64_t b, uint32_t a, uint64_t* data, void* row_scratch, uint64_t* X,
                               uint64_t stride, uint32_t total, uint64_t start, Ntt64TwiddleRow* twiddles) {
    // A single group without a split: count 1 and step 0, as there is no next group to move to.
    if (!splits(layout.row_levels, a))
        return flat(tables, layout, plain, stage, b, a, 1, data, row_scratch, X, stride, 0, total, start, twiddles);
    const uint32_t e = top_levels(layout.row_levels, a);
    const uint64_t G = uint64_t(1) << (a - e);
    if constexpr (Forward) {
        // The stage rows must all be in X before the runs, which combine rows that came from
        // different groups.
        groups(tables, layout, plain, stage, b, e, G, data, row_scratch, X, stride * G, stride, total, start,
               total - a, twiddles);
        Passes<true>::runs(tables, layout, a - e, uint64_t(1) << e, data, X, stride, total - e, start, twiddles);
        return 0;
    } else {
        // The runs have no check value, so the result comes wholly from the groups that write to
        // the output stage afterwards.
        Passes<false>::runs(tables, layout, a - e, uint64_t(1) << e, data, X, stride, total - e, start, twiddles);
        return groups(tables, layout, plain, stage, b, e, G, data, row_scratch, X, stride * G, stride, total, start,
                      total - a, twiddles);
    }
}

}  // namespace

// Called by rows() from R = 4 on; R - 2 would wrap for R below 2. R = 4 gives 2, R = 5 to 11 give
// 3 and R = 12 gives 6, which leaves at least two levels for the columns.
uint32_t ntt64_gather_row_levels(uint32_t R) { return R <= 6 ? std::min(R - 2, 3u) : 3 * (R / 6); }
// c = 4 and 5 give 2, c = 6 to 11 give 3 and c = 12 gives 6, so columns() keeps at least two
// levels for its chunk passes. The 6 is split once more, into 3 and 3.
uint32_t ntt64_gather_column_levels(uint32_t c) { return c >= 6 ? 3 * (c / 6) : c / 2; }

// ---- entries ----

void ntt64_gather_fwd(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain, InputStage& stage,
                      uint64_t b, uint32_t a, uint64_t count, uint64_t* data, void* row_scratch, uint64_t* X,
                      uint64_t stride, uint64_t step, uint32_t total, uint64_t start, uint32_t shift,
                      Ntt64TwiddleRow* twiddles) {
    // The returned flags are dropped because they are 0 throughout the forward direction.
    Outer<true>::groups(tables, layout, plain, stage, b, a, count, data, row_scratch, X, stride, step, total, start,
                        shift, twiddles);
}
void ntt64_gather_fwd_base(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain, InputStage& stage,
                           uint64_t b, uint32_t a, uint64_t count, uint64_t* data, void* row_scratch, uint64_t* X,
                           uint64_t stride, uint64_t step, uint32_t total, uint64_t start, uint32_t shift,
                           Ntt64TwiddleRow* twiddles) {
    Outer<true>::base(tables, layout, plain, stage, b, a, count, data, row_scratch, X, stride, step, total, start,
                      shift, twiddles);
}
// Takes the same parameters as ntt64_gather_fwd_base but ignores the shift: every group runs at
// `start`.
void ntt64_gather_fwd_flat(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain, InputStage& stage,
                           uint64_t b, uint32_t a, uint64_t count, uint64_t* data, void* row_scratch, uint64_t* X,
                           uint64_t stride, uint64_t step, uint32_t total, uint64_t start, uint32_t,
                           Ntt64TwiddleRow* twiddles) {
    Outer<true>::flat(tables, layout, plain, stage, b, a, count, data, row_scratch, X, stride, step, total, start,
                      twiddles);
}
void ntt64_gather_fwd_group(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain, InputStage& stage,
                            uint64_t b, uint32_t a, uint64_t* data, void* row_scratch, uint64_t* X, uint64_t stride,
                            uint32_t total, uint64_t start, Ntt64TwiddleRow* twiddles) {
    Outer<true>::group(tables, layout, plain, stage, b, a, data, row_scratch, X, stride, total, start, twiddles);
}

uint64_t ntt64_scatter_inv(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain, OutputStage& stage,
                           uint64_t b, uint32_t a, uint64_t count, uint64_t* data, void* row_scratch, uint64_t* X,
                           uint64_t stride, uint64_t step, uint32_t total, uint64_t start, uint32_t shift,
                           Ntt64TwiddleRow* twiddles) {
    // The result ORs the check values of all groups, so a bit set by any one row survives whatever
    // the order of the groups.
    return Outer<false>::groups(tables, layout, plain, stage, b, a, count, data, row_scratch, X, stride, step, total,
                                start, shift, twiddles);
}
uint64_t ntt64_scatter_inv_base(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain,
                                OutputStage& stage, uint64_t b, uint32_t a, uint64_t count, uint64_t* data,
                                void* row_scratch, uint64_t* X, uint64_t stride, uint64_t step, uint32_t total,
                                uint64_t start, uint32_t shift, Ntt64TwiddleRow* twiddles) {
    return Outer<false>::base(tables, layout, plain, stage, b, a, count, data, row_scratch, X, stride, step, total,
                              start, shift, twiddles);
}
// The shift is accepted and ignored here too, so all groups are scattered with the records of
// `start`.
uint64_t ntt64_scatter_inv_flat(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain,
                                OutputStage& stage, uint64_t b, uint32_t a, uint64_t count, uint64_t* data,
                                void* row_scratch, uint64_t* X, uint64_t stride, uint64_t step, uint32_t total,
                                uint64_t start, uint32_t, Ntt64TwiddleRow* twiddles) {
    return Outer<false>::flat(tables, layout, plain, stage, b, a, count, data, row_scratch, X, stride, step, total,
                              start, twiddles);
}
uint64_t ntt64_scatter_inv_group(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain,
                                 OutputStage& stage, uint64_t b, uint32_t a, uint64_t* data, void* row_scratch,
                                 uint64_t* X, uint64_t stride, uint32_t total, uint64_t start,
                                 Ntt64TwiddleRow* twiddles) {
    return Outer<false>::group(tables, layout, plain, stage, b, a, data, row_scratch, X, stride, total, start,
                               twiddles);
}

// Stamps out the six column-pass entries of one direction. The plain, _group and _runs entries
// split by buffer_levels as needed; _base, _base_shift and _runs_base skip that test and run all
// `a` levels as one pass, so the caller must choose an `a` that the pass and its buffer can take.
#define KVP_NTT64_PASS_DRIVERS(dir, forward)                                                                       \
    void ntt64_passes_##dir(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t count,       \
                            uint64_t* data, uint64_t* X, uint64_t stride, uint64_t step, uint32_t total,            \
                            uint64_t start, uint32_t shift, Ntt64TwiddleRow* twiddles) {                            \
        Passes<forward>::groups(tables, layout, a, count, data, X, stride, step, total, start, shift, twiddles);   \
    }                                                                                                              \
    void ntt64_passes_##dir##_group(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a,              \
                                    uint64_t* data, uint64_t* X, uint64_t stride, uint32_t total, uint64_t start,  \
                                    Ntt64TwiddleRow* twiddles) {                                                    \
        Passes<forward>::group(tables, layout, a, data, X, stride, total, start, twiddles);                        \
    }                                                                                                              \
    void ntt64_passes_##dir##_runs(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a,               \
                                   uint64_t count, uint64_t* data, uint64_t* X, uint64_t stride, uint32_t total,    \
                                   uint64_t start, Ntt64TwiddleRow* twiddles) {                                     \
        Passes<forward>::runs(tables, layout, a, count, data, X, stride, total, start, twiddles);                  \
    }                                                                                                              \
    void ntt64_passes_##dir##_base(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a,               \
                                   uint64_t count, uint64_t* data, uint64_t* X, uint64_t stride, uint64_t step,     \
                                   uint32_t total, uint64_t start, Ntt64TwiddleRow* twiddles) {                     \
        Passes<forward>::base(tables, layout, a, count, data, X, stride, step, total, start, twiddles);            \
    }                                                                                                              \
    void ntt64_passes_##dir##_base_shift(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a,         \
                                         uint64_t count, uint64_t* data, uint64_t* X, uint64_t stride,              \
                                         uint64_t step, uint32_t total, uint64_t start, uint32_t shift,             \
                                         Ntt64TwiddleRow* twiddles) {                                               \
        Passes<forward>::stepped(tables, layout, a, count, data, X, stride, step, total, start, int32_t(shift),    \
                                 twiddles);                                                                        \
    }                                                                                                              \
    void ntt64_passes_##dir##_runs_base(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a,          \
                                        uint64_t count, uint64_t* data, uint64_t* X, uint64_t stride,               \
                                        uint32_t total, uint64_t start, Ntt64TwiddleRow* twiddles) {                \
        Passes<forward>::stepped(tables, layout, a, count, data, X, stride, stride << a, total, start, -1,         \
                                 twiddles);                                                                        \
    }

// The suffix and the bool must match, as the bool alone selects the kernels and the order of the
// parts.
KVP_NTT64_PASS_DRIVERS(fwd, true)
KVP_NTT64_PASS_DRIVERS(inv, false)
#undef KVP_NTT64_PASS_DRIVERS

void ntt64_gather_rows(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain, InputStage& stage,
                       uint64_t b, uint32_t R, uint64_t* data, void* row_scratch, uint64_t* X, uint64_t stride,
                       const Ntt64TwiddleRowTable& records) {
    // One group with records supplied by the caller, who must have built them for R levels, the
    // same `plain` and the forward direction.
    rows<true>(tables, layout, plain, stage, b, R, data, row_scratch, X, stride, records);
}
uint64_t ntt64_scatter_rows(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain, OutputStage& stage,
                            uint64_t b, uint32_t R, uint64_t* data, void* row_scratch, uint64_t* X, uint64_t stride,
                            const Ntt64TwiddleRowTable& records) {
    // Needs inverse records. X is only the source here; the rows go out through the stage, and the
    // check value covers this one group.
    return rows<false>(tables, layout, plain, stage, b, R, data, row_scratch, X, stride, records);
}
// Only the column part of a group: it fills work rows from `position` on and leaves the row passes
// to the caller. `column` must be below 2^(R - c) for the numbers derived in the recursion to stay
// distinct.
void ntt64_gather_columns(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain, InputStage& stage,
                          uint64_t b, uint64_t row_stride, uint32_t c, uint64_t* position, uint64_t buffer_stride,
                          uint32_t R, uint64_t column, void* row_scratch) {
    columns<true>(tables, layout, plain, stage, b, row_stride, c, position, buffer_stride, R, column, row_scratch);
}
uint64_t ntt64_scatter_columns(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain,
                               OutputStage& stage, uint64_t b, uint64_t row_stride, uint32_t c, uint64_t* position,
                               uint64_t buffer_stride, uint32_t R, uint64_t column, void* row_scratch) {
    // The work rows must already hold the output of the inverse row passes. They also serve as
    // working space, so their contents should not be relied on afterwards.
    return columns<false>(tables, layout, plain, stage, b, row_stride, c, position, buffer_stride, R, column,
                          row_scratch);
}

}  // namespace kvp
