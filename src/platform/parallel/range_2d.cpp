/*
 * Divides a row range and a column range in step: the i-th row part is paired with the i-th column
 * part, so blocks along the diagonal are visited, not the full product. parallel_for_2d stops at a
 * single row or column and otherwise picks a piece count; split_and_run works out the bounds and
 * gives the parallelizer a SplitTask2D, whose pieces enter parallel_for_2d again.
 * parallel_for_2d_claimed leaves this recursion when there are more rows than columns.
 */
#include "platform/parallel/range_2d.h"

#include <algorithm>

#include "core/assertion.h"
#include "platform/parallel/claimed_range.h"
#include "platform/parallel/parallel_framework.h"

namespace kvp {

// Needs small > 0 for the division. Each large part is q times its small part plus a share of the
// remainder, so the sums stay exact: 5 and 17 in two parts give q = 3, rem = 2, small parts 3 and
// 2, large parts 10 and 7.
template <uint64_t K>
void split_balanced_k(uint64_t small, uint64_t large, uint64_t (&small_parts)[K], uint64_t (&large_parts)[K]) {
    uint64_t q = large / small;
    uint64_t rem = large % small;
    for (uint64_t i = 0; i < K; i++) {
        small_parts[i] = small / K + (i < small % K ? 1 : 0);
        large_parts[i] = q * small_parts[i] + rem / K + (i < rem % K ? 1 : 0);
    }
}

// The template body is in this source file, so other sources can link only to the sizes listed
// here.
template void split_balanced_k<2>(uint64_t, uint64_t, uint64_t (&)[2], uint64_t (&)[2]);
template void split_balanced_k<3>(uint64_t, uint64_t, uint64_t (&)[3], uint64_t (&)[3]);
template void split_balanced_k<4>(uint64_t, uint64_t, uint64_t (&)[4], uint64_t (&)[4]);
template void split_balanced_k<5>(uint64_t, uint64_t, uint64_t (&)[5], uint64_t (&)[5]);
template void split_balanced_k<6>(uint64_t, uint64_t, uint64_t (&)[6], uint64_t (&)[6]);
template void split_balanced_k<7>(uint64_t, uint64_t, uint64_t (&)[7], uint64_t (&)[7]);
template void split_balanced_k<8>(uint64_t, uint64_t, uint64_t (&)[8], uint64_t (&)[8]);
template void split_balanced_k<16>(uint64_t, uint64_t, uint64_t (&)[16], uint64_t (&)[16]);

namespace {

// One level of splitting: piece i re-enters parallel_for_2d with the i-th
// row part and the i-th column part. Lives on the stack of its level.
template <uint64_t K>
class SplitTask2D final : public ParallelTask {
public:
    SplitTask2D(Parallelizer& parallelizer, ParallelTask2D& task) : parallelizer_(parallelizer), task_(task) {}

    void run(uint64_t i) override {
        parallel_for_2d(parallelizer_, task_, rows[i], rows[i + 1], columns[i], columns[i + 1]);
    }

    // Bounds, not sizes: piece i ends where piece i + 1 starts. Filled before run_range, only read
    // while pieces run.
    uint64_t columns[K + 1];
    uint64_t rows[K + 1];

private:
    Parallelizer& parallelizer_;
    ParallelTask2D& task_;
};

template <uint64_t K>
void split_and_run(Parallelizer& parallelizer, ParallelTask2D& task, uint64_t r0, uint64_t r1, uint64_t c0,
                   uint64_t c1) {
    uint64_t row_count = r1 - r0;
    uint64_t column_count = c1 - c0;
    uint64_t small_parts[K];
    uint64_t large_parts[K];
    split_balanced_k<K>(std::min(row_count, column_count), std::max(row_count, column_count), small_parts,
                        large_parts);
    // 2 rows by 5 columns give row parts 1, 1 and column parts 3, 2. With equal counts both arrays
    // hold the same values, so the tie does not matter.
    const uint64_t* row_parts = row_count <= column_count ? small_parts : large_parts;
    const uint64_t* column_parts = row_count <= column_count ? large_parts : small_parts;

    SplitTask2D<K> split(parallelizer, task);
    split.rows[0] = r0;
    split.columns[0] = c0;
    for (uint64_t i = 0; i < K; i++) {
        split.rows[i + 1] = split.rows[i] + row_parts[i];
        split.columns[i + 1] = split.columns[i] + column_parts[i];
    }
    // split is in this frame, so run_range must not return before all K pieces are done.
    parallelizer.run_range(split, 0, K);
}

}  // namespace

void parallel_for_2d(Parallelizer& parallelizer, ParallelTask2D& task, uint64_t row_start, uint64_t row_end,
                     uint64_t column_start, uint64_t column_end) {
    if (column_start >= column_end) assertion_failure(invalid_function_parameters_text, "", "");
    if (row_start >= row_end) return;
    uint64_t row_count = row_end - row_start;
    if (row_count == 1) {
        task.run_row(row_start, column_start, column_end);
        return;
    }
    uint64_t column_count = column_end - column_start;
    if (column_count == 1) {
        task.run_rows(row_start, row_end, column_start);
        return;
    }
    // At least 2 here. K never exceeds m, so no piece is left without rows or columns. Up to m = 8
    // the next level is a leaf; m = 13 takes K = 8 with parts 2, 2, 2, 2, 2, 1, 1, 1, and the twos
    // split once more.
    uint64_t m = std::min(row_count, column_count);
    switch (m) {
        case 2: return split_and_run<2>(parallelizer, task, row_start, row_end, column_start, column_end);
        case 3: return split_and_run<3>(parallelizer, task, row_start, row_end, column_start, column_end);
        case 4: return split_and_run<4>(parallelizer, task, row_start, row_end, column_start, column_end);
        case 5: return split_and_run<5>(parallelizer, task, row_start, row_end, column_start, column_end);
        case 6: return split_and_run<6>(parallelizer, task, row_start, row_end, column_start, column_end);
        case 7: return split_and_run<7>(parallelizer, task, row_start, row_end, column_start, column_end);
        default:
            if (m < 16) return split_and_run<8>(parallelizer, task, row_start, row_end, column_start, column_end);
            return split_and_run<16>(parallelizer, task, row_start, row_end, column_start, column_end);
    }
}

void parallel_for_2d_claimed(Parallelizer& parallelizer, ParallelTask2D& task, uint64_t row_start, uint64_t row_end,
                             uint64_t column_start, uint64_t column_end) {
    // Checked before the subtraction, which would wrap on a reversed range.
    if (column_start >= column_end) assertion_failure(invalid_function_parameters_text, "", "");
    const uint64_t columns = column_end - column_start;
    if (row_start >= row_end || columns < 2 || row_end - row_start <= columns) {
        parallel_for_2d(parallelizer, task, row_start, row_end, column_start, column_end);
        return;
    }
    // Relies on worker numbers below columns, or the column would pass column_end.
    run_claimed(parallelizer, row_start, row_end, columns, 1, [&](uint64_t worker, uint64_t r0, uint64_t r1) {
        task.run_rows(r0, r1, column_start + worker);
    });
}

}  // namespace kvp
