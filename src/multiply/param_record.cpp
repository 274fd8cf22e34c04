/*
 * Chooses a parameter row for a convolution size and copies it into a record. Selection bisects
 * the tuned rows, walks on past refused ones, falls back to the default rows, and raises a limit
 * error when neither table serves. The bisection needs rows sorted by cbitlen under the same
 * unit_bits, an order the range builder produces.
 */
#include "multiply/param_record.h"

#include <algorithm>

#include "core/raise.h"

namespace kvp {

void load_param_row(ParamRecord& record, const ParamRow& row, uint64_t unit_bits) {
    record.p = row.p;
    record.m = row.m;
    record.k = row.k;
    record.pbk = row.pbk;
    record.bk = row.bk;
    record.ck = row.ck;
    record.length = cbitlen(row, unit_bits);
}

const ParamRow* first_row_covering(const std::vector<ParamRow>& rows, uint64_t unit_bits, uint64_t bits) {
    // With rows covering 64, 128 and 256 bits, a request for 128 finds the second row and one for
    // 129 the third.
    auto it = std::lower_bound(rows.begin(), rows.end(), bits, [unit_bits](const ParamRow& row, uint64_t n) {
        return cbitlen(row, unit_bits) < n;
    });
    // The pointer refers into the caller's vector and dies with any reallocation of it.
    return it == rows.end() ? nullptr : &*it;
}

namespace {

// The first row covering `bits` that is not refused; the rows after the
// first covering one all cover it too.
const ParamRow* first_row_accepted(const std::vector<ParamRow>& rows, uint64_t unit_bits, uint64_t bits,
                                   RowRefusal refused) {
    const ParamRow* row = first_row_covering(rows, unit_bits, bits);
    if (row == nullptr || refused == nullptr) return row;
    for (const ParamRow* end = rows.data() + rows.size(); row != end; ++row) {
        if (!refused(*row)) return row;
    }
    return nullptr;
}

}  // namespace

void select_param_row(ParamRecord& record, const std::vector<ParamRow>& tuned,
                      const std::vector<ParamRow>& defaults, uint64_t unit_bits, uint64_t bits,
                      RowRefusal refused) {
    record.pbk = 0;
    record.bk = 0;
    record.ck = 0;
    const ParamRow* row = nullptr;
    if (!tuned.empty()) {
        row = first_row_accepted(tuned, unit_bits, bits, refused);
    }
    // Also reached when each covering tuned row was refused.
    if (row == nullptr) {
        row = first_row_accepted(defaults, unit_bits, bits, refused);
    }
    if (row == nullptr) {
        throw_limit_exceeded(bits);
    }
    load_param_row(record, *row, unit_bits);
}

void build_rows_from_ranges(std::vector<ParamRow>& rows, const RowRange* ranges, uint64_t count,
                            uint64_t unit_bits) {
    rows.clear();
    for (uint64_t i = 0; i < count; i++) {
        const RowRange& range = ranges[i];
        // k is an int, so a k_last of 127 ends the loop instead of wrapping an int8_t.
        for (int k = range.k_first; k <= range.k_last; k++) {
            rows.push_back(ParamRow{range.p, range.m, static_cast<int8_t>(k), 0, 0, 0});
        }
    }
    // Sizes from different ranges interleave. Rows of equal size, such as p = 2, k = 2 and p = 3,
    // k = 1 with the same m, end up in no fixed order.
    std::sort(rows.begin(), rows.end(), [unit_bits](const ParamRow& a, const ParamRow& b) {
        return cbitlen(a, unit_bits) < cbitlen(b, unit_bits);
    });
}

}  // namespace kvp
