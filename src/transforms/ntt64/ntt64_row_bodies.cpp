// The 64-bit NTT's eight row bodies: the shared direct bodies of
// transforms/ntt/ntt_direct_bodies.h over its prime records, block kernels,
// stored rows and in-cache outer transform. The kernels get no prefetch
// hints here: the next block is the one the column loop touches anyway.
#include <cstdint>

#include "transforms/ntt/ntt_direct_bodies.h"
#include "transforms/ntt/ntt_row_bodies.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_incache.h"
#include "transforms/ntt64/ntt64_kernels.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {

// The column of 2^levels blocks is the whole span.
template <>
struct NttDirectTraitsOf<Ntt64Tables>
    : NttRowBodyCalls<Ntt64Tables, Ntt64Layout, uint64_t, ntt64_transform_fwd, ntt64_transform_inv,
                      NttRowCallForm{.hints = false, .spare = true}, &Ntt64BlockKernel::forward,
                      &Ntt64BlockKernel::forward_store, &Ntt64BlockKernel::inverse_fsqr,
                      &Ntt64BlockKernel::inverse_fmul, &Ntt64BlockKernel::sqr_block,
                      &Ntt64BlockKernel::mul_stored_block, &Ntt64BlockKernel::mul_block> {
    static NttDirectStrides strides(const Ntt64Layout& l) {
        return {l.row_stride, l.prime_stride, l.stored_row_bytes, 32 * l.stored_block};
    }
};

template struct NttDirectTables<Ntt64Tables, Ntt64Layout, uint64_t>;

}  // namespace kvp
