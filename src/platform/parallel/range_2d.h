// Work indexed by a row range and a column range, split in step into up to
// 16 pieces per level until every leaf is one row with a run of columns or
// one column with a run of rows. Every row and every column lands in exactly
// one leaf; leaves of different pieces share no row and no column.
#pragma once

#include <cstdint>

namespace kvp {

class Parallelizer;

class ParallelTask2D {
public:
    virtual ~ParallelTask2D() = default;
    // Rows [row_start, row_end) of one column.
    virtual void run_rows(uint64_t row_start, uint64_t row_end, uint64_t column) = 0;
    // Columns [column_start, column_end) of one row.
    virtual void run_row(uint64_t row, uint64_t column_start, uint64_t column_end) = 0;
};

// An empty or reversed column range is a programming error (assertion
// report); an empty row range runs nothing.
void parallel_for_2d(Parallelizer& parallelizer, ParallelTask2D& task, uint64_t row_start, uint64_t row_end,
                     uint64_t column_start, uint64_t column_end);

// The same leaves' contract for work whose columns are per-worker scratch
// (any column may take any rows): more rows than columns run as claimed
// pieces (claimed_range.h), column c0 + w for worker w, so that a slowed
// worker takes fewer rows; otherwise parallel_for_2d.
void parallel_for_2d_claimed(Parallelizer& parallelizer, ParallelTask2D& task, uint64_t row_start, uint64_t row_end,
                             uint64_t column_start, uint64_t column_end);

// Part sizes for k pieces (k = 2..8 or 16): `small` split evenly, `large`
// split in proportion. Every part is at least 1 when small >= k.
template <uint64_t K>
void split_balanced_k(uint64_t small, uint64_t large, uint64_t (&small_parts)[K], uint64_t (&large_parts)[K]);

}  // namespace kvp
