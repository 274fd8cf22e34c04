/*
 * Splits a transform over 2^a rows into smaller ones until a radix-4 or radix-8 row kernel can
 * finish it. The group functions and the pass functions call each other: a group runs its far
 * levels as interleaved column passes and hands its near levels to a row pass, which walks
 * consecutive smaller groups. Forward does the column levels first and inverse does them last. The
 * running twiddles travel with the row side down to the leaf kernels, and the column passes never
 * receive them.
 */
#include "transforms/ntt64/ntt64_row_passes.h"

#include "transforms/ntt64/ntt64_column_passes.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_twiddle_rows.h"

namespace kvp {

// At most three row levels below seven, then a multiple of three: the
// leaves stay radix-8 kernels.
uint32_t ntt64_row_inner_levels(uint32_t a) {
    // For a >= 4 both parts keep at least two levels, which the kernels need: 4 splits into 2
    // column and 2 row levels, 5 into 2 and 3, 6 into 3 and 3. A smaller a breaks this, since a =
    // 2 would give 0.
    if (a < 7) return a - 2 < 3 ? a - 2 : 3;
    return 3 * ((a / 2) / 3);
}

void ntt64_row_group_fwd(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint32_t a, uint64_t* padded,
                         uint64_t mp, uint64_t* dense, uint64_t mu, Ntt64TwiddleRow* twiddles) {
    if (a == 2) return ntt64_row_fwd4(layout, record, padded, mp, dense, mu, twiddles);
    if (a == 3) return ntt64_row_fwd8(layout, record, padded, mp, dense, mu, twiddles);
    // With a = 5, g is 3: eight interleaved sets of four rows, each set's rows 8 apart, then four
    // groups of eight consecutive rows.
    const uint32_t g = ntt64_row_inner_levels(a);
    // Set i: rows i, i + 2^g, ... at offset i of the length-2^a transform.
    ntt64_column_pass_fwd_interleaved(record, layout, a - g, uint64_t(1) << g, padded, mp << g, mp, a, 0, 0);
    // The recursion ends because g is below a: a = 12 gives groups of 6 levels, then of 3, which
    // are leaves.
    ntt64_row_pass_fwd(layout, record, g, uint64_t(1) << (a - g), padded, mp, dense, mu, twiddles);
}

void ntt64_row_group_inv(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint32_t a, uint64_t* padded,
                         uint64_t mp, const uint64_t* dense, uint64_t mu, Ntt64TwiddleRow* twiddles) {
    if (a == 2) return ntt64_row_inv4(layout, record, padded, mp, dense, mu, twiddles);
    if (a == 3) return ntt64_row_inv8(layout, record, padded, mp, dense, mu, twiddles);
    const uint32_t g = ntt64_row_inner_levels(a);
    // The row pass must come first here, since it fills the padded rows that the column pass then
    // works on in place.
    ntt64_row_pass_inv(layout, record, g, uint64_t(1) << (a - g), padded, mp, dense, mu, twiddles);
    ntt64_column_pass_inv_interleaved(record, layout, a - g, uint64_t(1) << g, padded, mp << g, mp, a, 0, 0);
}

namespace row_impl {

// The groups one after the other; they share nothing.
template <bool Inverse, class Dense>
void groups(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint32_t g, uint64_t count, uint64_t* padded,
            uint64_t mp, Dense* dense, uint64_t mu, Ntt64TwiddleRow* twiddles) {
    // Group distances in 64-bit words: four words to a vector, 2^g rows to a group.
    const uint64_t padded_group = 4 * ((mp * layout.block_stride) << g);
    const uint64_t dense_group = 4 * ((mu * layout.stored_row) << g);
    uint64_t i = 0;
    // The first group runs before count is tested, hence the need for count >= 1.
    do {
        uint64_t* const p = padded + i * padded_group;
        Dense* const u = dense + i * dense_group;
        // Group i owns twiddle rows i * 2^g onwards, so with g = 3 group 2 advances rows 16 to 23
        // and no other group touches them.
        if constexpr (Inverse)
            ntt64_row_group_inv(layout, record, g, p, mp, u, mu, twiddles + (i << g));
        else
            ntt64_row_group_fwd(layout, record, g, p, mp, u, mu, twiddles + (i << g));
    } while (++i < count);
}

}  // namespace row_impl

void ntt64_row_pass_fwd(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint32_t g, uint64_t count,
                        uint64_t* padded, uint64_t mp, uint64_t* dense, uint64_t mu, Ntt64TwiddleRow* twiddles) {
    row_impl::groups<false>(layout, record, g, count, padded, mp, dense, mu, twiddles);
}

void ntt64_row_pass_inv(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint32_t g, uint64_t count,
                        uint64_t* padded, uint64_t mp, const uint64_t* dense, uint64_t mu,
                        Ntt64TwiddleRow* twiddles) {
    row_impl::groups<true>(layout, record, g, count, padded, mp, dense, mu, twiddles);
}

}  // namespace kvp
