/*
 * Transforms a column of blocks by recursing on the levels next to the input or output stage and
 * running the remaining levels as passes over the work area x. Forward, the recursion loads and
 * transforms the points before the passes combine them; the inverse runs the passes first and lets
 * the recursion deliver the results. The top forms replace the outermost passes with a row pass
 * that also reads or writes y. Only the base steps depend on the plain flag, so both variants
 * share the passes.
 */
#include "transforms/ntt32/ntt32_column_transform.h"

#include <cassert>

#include "transforms/ntt32/ntt32_base_cases.h"
#include "transforms/ntt32/ntt32_incache.h"
#include "transforms/ntt32/ntt32_passes.h"

namespace kvp {
namespace {

using ColumnPass = void (*)(const Ntt32PrimeRecord&, const Ntt32Plan&, uint32_t, uint64_t, uint32_t*, uint32_t,
                           uint64_t);

// Levels h .. k - 1 of a call: on each run of 2^(k - h) consecutive points,
// per prime, levels 0 .. k - h - 1 of a 2^(c - h)-point transform.
void column_passes(ColumnPass pass, const Ntt32Tables& tables, const Ntt32Plan& plan, uint32_t k, uint32_t h,
                   uint32_t* x, uint64_t s, uint32_t c, uint64_t t) {
    assert(pass != nullptr);
    // Runs are measured with row_stride, while the pass steps by prime_count s row_units; the two
    // meet the same points when row_stride equals prime_count row_units.
    const uint64_t run = (8 * s * plan.row_stride) << (k - h);
    for (uint64_t r = 0; r < (uint64_t(1) << h); r++)
        for (uint32_t j = 0; j < tables.prime_count; j++)
            pass(tables.prime_records[j], plan, k - h, tables.prime_count * s,
                 x + r * run + 8 * uint64_t(j) * plan.row_units, c - h, t);
}

}  // namespace

void ntt32_recursive_fwd(const Ntt32Tables& tables, const Ntt32Plan& plan, bool plain, InputStage& in, uint64_t i0,
                         uint64_t di, uint32_t k, uint32_t* x, uint64_t s, uint32_t c, uint64_t t, void* arg) {
    // The base step both tests for a leaf and runs it; a zero return means nothing was loaded yet,
    // so the split below starts from untouched input.
    if (plain ? ntt32_try_base_fwd_plain(tables, plan, in, i0, di, k, x, s, c, t, arg)
              : ntt32_try_base_fwd_odd(tables, plan, in, i0, di, k, x, s, c, t, arg))
        return;
    // h must be smaller than k and lead down to 2 or 3, the only sizes the base steps accept.
    const uint32_t h = ntt32_strided_levels(k);
    const uint64_t subs = uint64_t(1) << (k - h), block = 8 * s * plan.row_stride;
    // Each sub-call does the first h levels on every subs-th point. With k = 5 and h = 2, sub-call
    // 1 puts input blocks i0 + di, i0 + 9 di, i0 + 17 di and i0 + 25 di at points 1, 9, 17 and 25.
    // c is passed on unchanged because these are still the first levels, and the odd weights are
    // derived from it.
    for (uint64_t i = 0; i < subs; i++)
        ntt32_recursive_fwd(tables, plan, plain, in, i0 + i * di, di * subs, h, x + i * block, s * subs, c,
                            t + (i << (c - k)), arg);
    column_passes(ntt32_passes().column_pass_fwd, tables, plan, k, h, x, s, c, t);
}

uint64_t ntt32_recursive_inv(const Ntt32Tables& tables, const Ntt32Plan& plan, bool plain, OutputStage& out,
                             uint64_t i0, uint64_t di, uint32_t k, uint32_t* x, uint64_t s, uint32_t c, uint64_t t,
                             void* scratch) {
    // Starts at zero because the base step only ORs into it.
    uint64_t status = 0;
    if (plain ? ntt32_try_base_inv_plain(tables, plan, &status, out, i0, di, k, x, s, c, t, scratch)
              : ntt32_try_base_inv_odd(tables, plan, &status, out, i0, di, k, x, s, c, t, scratch))
        return status;
    const uint32_t h = ntt32_strided_levels(k);
    const uint64_t subs = uint64_t(1) << (k - h), block = 8 * s * plan.row_stride;
    // The passes must finish before the loop, whose base cases hand the points to the output
    // stage.
    column_passes(ntt32_passes().column_pass_inv, tables, plan, k, h, x, s, c, t);
    for (uint64_t i = 0; i < subs; i++)
        status |= ntt32_recursive_inv(tables, plan, plain, out, i0 + i * di, di * subs, h, x + i * block, s * subs, c,
                                      t + (i << (c - k)), scratch);
    return status;
}

void ntt32_recursive_fwd_top(const Ntt32Tables& tables, const Ntt32Plan& plan, bool plain, InputStage& in,
                             uint64_t i0, uint32_t k, uint32_t* x, void* arg, uint32_t* y, uint64_t di,
                             const Ntt32TwiddleRecord& record) {
    if (plain ? ntt32_try_topbase_fwd_plain(tables, plan, in, i0, k, x, arg, y, di, record)
              : ntt32_try_topbase_fwd_odd(tables, plan, in, i0, k, x, arg, y, di, record))
        return;
    // Splits off the last g levels for the row pass; the k - g levels left must again be a size
    // the recursion can bring down to 2 or 3.
    const uint32_t g = ntt32_top_split_levels(k);
    const uint64_t columns = uint64_t(1) << g, block = 8 * plan.row_stride;
    // Here c = k, so column i simply has t = i. With k = 5 and g = 2, four columns of 8 points
    // each are loaded, column 1 at points 1, 5, 9 and so on up to 29.
    for (uint64_t i = 0; i < columns; i++)
        ntt32_recursive_fwd(tables, plan, plain, in, i0 + i * di, di * columns, k - g, x + i * block, columns, k, i,
                            arg);
    const auto pass = ntt32_passes().row_pass_fwd;
    assert(pass != nullptr);
    // Runs after all columns, since each group of 2^g neighbouring points takes one point from
    // every column.
    for (uint32_t j = 0; j < tables.prime_count; j++)
        pass(tables, plan, tables.prime_records[j], g, uint64_t(1) << (k - g), x + 8 * uint64_t(j) * plan.row_units,
             tables.prime_count, y + 8 * uint64_t(j) * plan.compact_block, di, record.prime_entries(j));
}

uint64_t ntt32_recursive_inv_top(const Ntt32Tables& tables, const Ntt32Plan& plan, bool plain, OutputStage& out,
                                 uint64_t i0, uint32_t k, uint32_t* x, void* scratch, const uint32_t* y, uint64_t di,
                                 const Ntt32TwiddleRecord& record) {
    uint64_t status = 0;
    if (plain ? ntt32_try_topbase_inv_plain(tables, plan, &status, out, i0, k, x, scratch, y, di, record)
              : ntt32_try_topbase_inv_odd(tables, plan, &status, out, i0, k, x, scratch, y, di, record))
        return status;
    const uint32_t g = ntt32_top_split_levels(k);
    const uint64_t columns = uint64_t(1) << g, block = 8 * plan.row_stride;
    const auto pass = ntt32_passes().row_pass_inv;
    assert(pass != nullptr);
    // Fills x from y for every prime before any column starts, because the output stage receives
    // all primes of a point together.
    for (uint32_t j = 0; j < tables.prime_count; j++)
        pass(tables, plan, tables.prime_records[j], g, uint64_t(1) << (k - g), x + 8 * uint64_t(j) * plan.row_units,
             tables.prime_count, y + 8 * uint64_t(j) * plan.compact_block, di, record.prime_entries(j));
    // Statuses are collected without an early exit, so later columns still run after one reports a
    // failure.
    for (uint64_t i = 0; i < columns; i++)
        status |= ntt32_recursive_inv(tables, plan, plain, out, i0 + i * di, di * columns, k - g, x + i * block,
                                      columns, k, i, scratch);
    return status;
}

}  // namespace kvp
