/*
 * Instantiates the shared in-cache row transforms over the 64-bit row lanes, which the header only
 * forward-declares.
 */
#include "transforms/ntt64/ntt64_incache.h"

#include "transforms/ntt/ntt_incache_rows.h"
#include "transforms/ntt64/kernels/ntt64_row_network.h"
#include "transforms/ntt64/ntt64_layout.h"

namespace kvp {

// `true` is forward: the header's `Inverse` flag arrives negated, so `ntt64_incache_set<false>`
// binds here.
template struct NttIncacheForms<ntt64_kernels::RowLanes, true, Ntt64PrimeRecord, Ntt64Layout, uint64_t>;
template struct NttIncacheForms<ntt64_kernels::RowLanes, false, Ntt64PrimeRecord, Ntt64Layout, uint64_t>;

}  // namespace kvp
