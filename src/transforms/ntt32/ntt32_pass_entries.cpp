/*
 * Runs the strided passes and row passes by splitting their levels between kernels. A top pass of
 * 2 or 3 levels goes straight to an in-place kernel; a larger one takes the primes one after
 * another through a shared work area, outer levels on one side and row passes on the other. Row
 * passes and row groups call each other, each group peeling off column levels until 2 or 3 remain
 * for a fused kernel. The inverse functions take the same splits in the opposite order.
 */
#include "transforms/ntt32/ntt32_pass_entries.h"

#include "transforms/ntt32/ntt32_column_passes.h"
#include "transforms/ntt32/ntt32_incache.h"
#include "transforms/ntt32/ntt32_outer_passes.h"
#include "transforms/ntt32/ntt32_row_kernels.h"

namespace kvp {

// For a >= 4 the split leaves at least two levels for the row pass, the smallest group a row
// kernel takes: a = 4 gives 2 + 2, a = 7 gives 3 + 4, a = 8 gives 5 + 3, a = 12 gives 6 + 6. Below
// 2 the unsigned a - 2 wraps, so callers must not come here with such a.
uint32_t ntt32_pass_outer_levels(uint32_t a) {
    if (a < 8) return a - 2 < 3 ? a - 2 : 3;
    if (a < 12) return 5;
    return 3 * (a / 6);
}

namespace {

// Every prime in turn through the one work area: the outer levels between
// the compact blocks and the work blocks, 2^(a - s) groups of 2^s blocks at
// column j (group j: blocks j, j + 2^(a - s), ...), the inner levels as row
// passes over 2^s consecutive groups.
template <bool Forward>
void each_prime(const Ntt32Tables& tables, const Ntt32Plan& plan, uint32_t a, uint32_t* work, uint32_t* data,
                uint64_t e, const Ntt32TwiddleRecord& record) {
    const uint32_t s = ntt32_pass_outer_levels(a);
    // For a = 8, s is 5: 8 groups of 32 blocks for the outer pass, then 32 runs of 8 consecutive
    // blocks for the row pass.
    const uint64_t groups = uint64_t(1) << (a - s), runs = uint64_t(1) << s;
    for (uint32_t i = 0; i < tables.prime_count; i++) {
        const Ntt32PrimeRecord& rec = tables.prime_records[i];
        // compact_block counts vectors of 8 words: with e = 32, prime 2 starts 8 * 2 * 32 = 512
        // words into the row.
        uint32_t* x = data + 8 * uint64_t(i) * plan.compact_block;
        Ntt32TwiddleRow* tw = record.prime_entries(i);
        if (Forward) {
            // The row pass reads what the outer pass left in `work`, and the next prime overwrites
            // it, so both passes of one prime must finish before the loop moves on.
            ntt32_outer_pass_fwd(tables, plan, rec, s, groups, work, groups, 1, x, e * groups, e, a, 0, 0);
            ntt32_row_pass_fwd(tables, plan, rec, a - s, runs, work, 1, x, e, tw);
        } else {
            ntt32_row_pass_inv(tables, plan, rec, a - s, runs, work, 1, x, e, tw);
            ntt32_outer_pass_inv(tables, plan, rec, s, groups, work, groups, 1, x, e * groups, e, a, 0, 0);
        }
    }
}

}  // namespace

// Two or three levels need no work blocks: the whole-pass kernels run in place.
void ntt32_pass_fwd_top(const Ntt32Tables& tables, const Ntt32Plan& plan, uint32_t a, uint32_t* work, uint32_t* data,
                        uint64_t e, const Ntt32TwiddleRecord& record) {
    if (a == 2 || a == 3) return (a == 2 ? ntt32_top_fwd4 : ntt32_top_fwd8)(tables, plan, work, data, e, record);
    each_prime<true>(tables, plan, a, work, data, e, record);
}

void ntt32_pass_inv_top(const Ntt32Tables& tables, const Ntt32Plan& plan, uint32_t a, uint32_t* work, uint32_t* data,
                        uint64_t e, const Ntt32TwiddleRecord& record) {
    if (a == 2 || a == 3) return (a == 2 ? ntt32_top_inv4 : ntt32_top_inv8)(tables, plan, work, data, e, record);
    each_prime<false>(tables, plan, a, work, data, e, record);
}

void ntt32_row_pass_fwd(const Ntt32Tables& tables, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t g,
                        uint64_t count, uint32_t* work, uint64_t c, uint32_t* data, uint64_t e, Ntt32TwiddleRow* tw) {
    // Strides from one group to the next, in words: 2^g blocks of c f vectors in the work area and
    // 2^g rows of n e vectors, spaced by e, in the compact data. The twist entries advance by 2^g
    // as well, so with g = 3 group 2 starts at tw + 16.
    const uint64_t ws = 8 * ((c * plan.row_units) << g), ds = 8 * ((e * plan.compact_row) << g);
    for (uint64_t k = 0; k < count; k++)
        ntt32_row_group_fwd(tables, plan, rec, g, work + k * ws, c, data + k * ds, e, tw + (k << g));
}

void ntt32_row_pass_inv(const Ntt32Tables& tables, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t g,
                        uint64_t count, uint32_t* work, uint64_t c, const uint32_t* data, uint64_t e,
                        Ntt32TwiddleRow* tw) {
    const uint64_t ws = 8 * ((c * plan.row_units) << g), ds = 8 * ((e * plan.compact_row) << g);
    for (uint64_t k = 0; k < count; k++)
        ntt32_row_group_inv(tables, plan, rec, g, work + k * ws, c, data + k * ds, e, tw + (k << g));
}

void ntt32_row_group_fwd(const Ntt32Tables& tables, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t a,
                         uint32_t* work, uint64_t c, uint32_t* data, uint64_t e, Ntt32TwiddleRow* tw) {
    if (a == 2 || a == 3) {
        (a == 2 ? ntt32_row_fwd4 : ntt32_row_fwd8)(tables, plan, rec, work, c, data, e, tw);
        return;
    }
    // With a = 6 and g = 3, the column pass does 3 levels on 8 interleaved columns whose points
    // lie 8c blocks apart, then the row pass finishes 8 groups of 8 consecutive blocks. The
    // recursion ends where g comes down to 2 or 3.
    const uint32_t g = ntt32_top_split_levels(a);
    ntt32_column_interleaved_fwd(rec, plan, a - g, uint64_t(1) << g, work, c << g, c, a, 0, 0);
    ntt32_row_pass_fwd(tables, plan, rec, g, uint64_t(1) << (a - g), work, c, data, e, tw);
}

void ntt32_row_group_inv(const Ntt32Tables& tables, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t a,
                         uint32_t* work, uint64_t c, const uint32_t* data, uint64_t e, Ntt32TwiddleRow* tw) {
    if (a == 2 || a == 3) {
        (a == 2 ? ntt32_row_inv4 : ntt32_row_inv8)(tables, plan, rec, work, c, data, e, tw);
        return;
    }
    const uint32_t g = ntt32_top_split_levels(a);
    // The row pass must come first here: it fills the work blocks from the compact data, and the
    // column levels then run on them in place.
    ntt32_row_pass_inv(tables, plan, rec, g, uint64_t(1) << (a - g), work, c, data, e, tw);
    ntt32_column_interleaved_inv(rec, plan, a - g, uint64_t(1) << g, work, c << g, c, a, 0, 0);
}

}  // namespace kvp
