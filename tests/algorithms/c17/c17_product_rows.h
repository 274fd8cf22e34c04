// The rows Code 17's whole-product tests run: the module's rows in the order
// the choice by size passes over them, the (primes, odd factor) pairs, and
// the smallest single-pass row of a pair, spread over the pairs.
#pragma once

#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "algorithms/ntt/ntt_product_runs.h"
#include "core/exceptions.h"
#include "multiply/param_record.h"
#include "transforms/c17/c17_module.h"
#include "transforms/ntt/ntt_transform.h"

namespace kvp::test {

// The module's rows, tuned then default, in the order the choice by size
// passes over them.
inline std::vector<ParamRecord> c17_module_rows() {
    std::vector<ParamRecord> rows;
    for (const ParamRow& row : c17_module.sizing.tuned_rows) rows.push_back(row_record(c17_module, row));
    for (const ParamRow& row : c17_module.sizing.default_rows) rows.push_back(row_record(c17_module, row));
    return rows;
}

// Whether the row's products of two word operands run in the one-task
// body: a transform of it exists and is not large.
inline bool c17_single_pass(const ParamRecord& r) {
    try {
        return !NttTransform(c17_module, r, 1).large(true);
    } catch (const StringException&) {
        return false;
    }
}

// The (primes, odd factor) pairs of the rows.
inline std::vector<std::pair<int, int>> c17_row_pairs() {
    std::set<std::pair<int, int>> pairs;
    for (const ParamRow& row : c17_module.rows.tuned) pairs.insert({row.p, row.m});
    for (const RowRange& range : c17_module.rows.default_ranges) pairs.insert({range.p, range.m});
    return {pairs.begin(), pairs.end()};
}

// The smallest single-pass row of the pair, if any. A row without levels
// of its own takes the levels of the pair's largest tables; it gets them
// written out, so that the tables a run builds for the row alone hold them.
inline std::optional<ParamRecord> c17_smallest_single_pass_row(int p, int m) {
    std::optional<ParamRecord> best;
    for (const ParamRecord& r : c17_module_rows()) {
        if (r.p != p || r.m != m || (best && best->length <= r.length) || !c17_single_pass(r)) continue;
        best = r;
    }
    if (best && best->ck == 0) {
        const NttPlan plan = NttTransform(c17_module, *best, 1).plan;
        best->pbk = int32_t(plan.kernel_levels);
        best->bk = int32_t(plan.body_levels);
        best->ck = int32_t(plan.outer_levels);
    }
    return best;
}

// The smallest single-pass rows of the first, the middle (when `middle`)
// and the last pair of the rows, leaving out a pair without one.
inline std::vector<ParamRecord> c17_spread_rows(bool middle) {
    const auto pairs = c17_row_pairs();
    std::vector<std::pair<int, int>> picked{pairs.front()};
    if (middle) picked.push_back(pairs[pairs.size() / 2]);
    picked.push_back(pairs.back());
    std::vector<ParamRecord> rows;
    for (const auto& [p, m] : picked)
        if (const std::optional<ParamRecord> r = c17_smallest_single_pass_row(p, m)) rows.push_back(*r);
    return rows;
}

}  // namespace kvp::test
