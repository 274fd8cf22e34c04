#include "transforms/ntt64/ntt64_top_passes.h"

#include "transforms/ntt64/ntt64_column_passes.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_row_passes.h"
#include "transforms/ntt64/ntt64_tables.h"
#include "transforms/ntt64/ntt64_twiddle_rows.h"

namespace kvp {

// Five at 8 to 11 (the transfer passes take three there): the row pass then
// keeps at most six levels, two radix-8 leaves deep.
uint32_t ntt64_top_outer_levels(uint32_t a) {
    if (a >= 12) return 3 * ((a / 2) / 3);
    if (a >= 8) return 5;
    return a == 4 ? 2 : 3;
}

namespace top_impl {

// From four levels on, per prime: set k of the transfer is rows k, k +
// 2^(a - e), ... at offset k; the row pass's groups are 2^(a - e)
// consecutive scratch rows, written back to the same dense rows.
template <bool Inverse>
void pass(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* scratch, uint64_t* dense,
          uint64_t d, const Ntt64TwiddleRowTable& twiddles) {
    if (a == 2) return (Inverse ? ntt64_top_inv4 : ntt64_top_fwd4)(tables, layout, dense, d, twiddles);
    if (a == 3) return (Inverse ? ntt64_top_inv8 : ntt64_top_fwd8)(tables, layout, dense, d, twiddles);
    const uint32_t e = ntt64_top_outer_levels(a), g = a - e;
    const uint64_t sets = uint64_t(1) << g, groups = uint64_t(1) << e;
    for (uint32_t i = 0; i < tables.prime_count; ++i) {
        const Ntt64PrimeRecord& record = tables.prime_records[i];
        uint64_t* rows = dense + 4 * i * layout.stored_block;
        Ntt64TwiddleRow* own = twiddles.prime_rows(i);
        if constexpr (Inverse) {
            ntt64_row_pass_inv(layout, record, g, groups, scratch, 1, rows, d, own);
            ntt64_transfer_pass_inv_interleaved(layout, record, e, sets, scratch, sets, 1, rows, d << g, d, a, 0, 0);
        } else {
            ntt64_transfer_pass_fwd_interleaved(layout, record, e, sets, scratch, sets, 1, rows, d << g, d, a, 0, 0);
            ntt64_row_pass_fwd(layout, record, g, groups, scratch, 1, rows, d, own);
        }
    }
}

}  // namespace top_impl

void ntt64_pass_fwd_top(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* scratch,
                        uint64_t* dense, uint64_t d, const Ntt64TwiddleRowTable& twiddles) {
    top_impl::pass<false>(tables, layout, a, scratch, dense, d, twiddles);
}

void ntt64_pass_inv_top(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* scratch,
                        uint64_t* dense, uint64_t d, const Ntt64TwiddleRowTable& twiddles) {
    top_impl::pass<true>(tables, layout, a, scratch, dense, d, twiddles);
}

}  // namespace kvp
