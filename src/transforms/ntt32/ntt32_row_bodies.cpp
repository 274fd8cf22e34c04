// The 32-bit NTT's eight row bodies: the shared direct bodies of
// transforms/ntt/ntt_direct_bodies.h over its prime records, block kernels,
// compact spectra and in-cache outer transform. The kernels get the
// following stored block as their hint where a body reads one.
#include <cstdint>

#include "transforms/ntt/ntt_direct_bodies.h"
#include "transforms/ntt/ntt_row_bodies.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt32/ntt32_incache.h"
#include "transforms/ntt32/ntt32_kernels.h"
#include "transforms/ntt32/ntt32_plan.h"
#include "transforms/ntt32/ntt32_records.h"
#include "transforms/ntt32/ntt32_tables.h"

namespace kvp {

// The column of 2^levels blocks is the whole transform: twiddle level =
// levels, no twist. The kernels read the next stored block ahead and need no
// spare block.
template <>
struct NttDirectTraitsOf<Ntt32Tables>
    : NttRowBodyCalls<Ntt32Tables, Ntt32Plan, uint32_t, ntt32_transform_fwd<Ntt32PrimeRecord, Ntt32Plan>,
                      ntt32_transform_inv<Ntt32PrimeRecord, Ntt32Plan>, NttRowCallForm{.hints = true, .spare = false},
                      &Ntt32KernelFixed::forward_ip, &Ntt32KernelFixed::forward, &Ntt32KernelFixed::inverse_fsqr,
                      &Ntt32KernelFixed::inverse_fmul, &Ntt32KernelFixed::sqr_block,
                      &Ntt32KernelFixed::mul_kept_block, &Ntt32KernelFixed::mul_block> {
    // Work rows of n f vectors, prime i's block at i f; spectra compact,
    // n e vectors a row.
    static NttDirectStrides strides(const Ntt32Plan& l) {
        return {l.row_stride, l.row_units, l.compact_row_bytes, 32 * l.compact_block};
    }
};

template struct NttDirectTables<Ntt32Tables, Ntt32Plan, uint32_t>;

}  // namespace kvp
