// A transform configuration loaded from a parameter table row, and the row
// choice for a convolution size shared by the table-driven modules.
#pragma once

#include <cstdint>
#include <vector>

#include "multiply/param_row.h"

namespace kvp {

// The row's six bytes sign-extended, with `length` the row's cbitlen.
struct ParamRecord {
    uint64_t length = 0;
    int32_t p = 0;
    int32_t m = 0;
    int32_t k = 0;
    int32_t pbk = 0;
    int32_t bk = 0;
    int32_t ck = 0;
};

void load_param_row(ParamRecord& record, const ParamRow& row, uint64_t unit_bits);

// First row of `rows` whose cbitlen is at least `bits`, or null. The rows
// stand in increasing cbitlen, so this is one bisection.
const ParamRow* first_row_covering(const std::vector<ParamRow>& rows, uint64_t unit_bits, uint64_t bits);

// Clears the block parameters, then loads the first tuned row covering
// `bits` (the tuned table is passed over while empty), else the first such
// default row, either not refused. Neither: LimitExceededException with empty
// texts carrying `bits`, the block parameters left 0.
void select_param_row(ParamRecord& record, const std::vector<ParamRow>& tuned,
                      const std::vector<ParamRow>& defaults, uint64_t unit_bits, uint64_t bits,
                      RowRefusal refused = nullptr);

// Rows (p, m, k) for every k from k_first to k_last, block parameters 0.
struct RowRange {
    int8_t p;
    int8_t m;
    int8_t k_first;
    int8_t k_last;
};

// Replaces `rows` with the rows of the ranges, in increasing cbitlen.
void build_rows_from_ranges(std::vector<ParamRow>& rows, const RowRange* ranges, uint64_t count,
                            uint64_t unit_bits);

}  // namespace kvp
