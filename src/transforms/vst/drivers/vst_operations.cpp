// The Vector Transform's eight direct bodies: the shared bodies of
// transforms/ntt/ntt_direct_bodies.h over its records, block kernels,
// packed areas and outer transform.
#include <cstdint>

#include "transforms/ntt/ntt_direct_bodies.h"
#include "transforms/ntt/ntt_row_bodies.h"
#include "transforms/ntt/stages.h"
#include "transforms/vst/kernels/vst_block_kernel.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/passes/vst_outer_transform.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {

// The kernels read ahead in the packed block of the next row.
template <>
struct NttDirectTraitsOf<VstTables>
    : NttRowBodyCalls<VstTables, VstLayout, double, vst_transform_fwd, vst_transform_inv,
                      NttRowCallForm{.hints = true, .spare = true}, &VstBlockKernel::forward,
                      &VstBlockKernel::forward_store, &VstBlockKernel::inverse_fsqr, &VstBlockKernel::inverse_fmul,
                      &VstBlockKernel::sqr_keep, &VstBlockKernel::mul_stored, &VstBlockKernel::mul_pair> {
    static int primes(const VstTables& t) { return t.primes; }
    static NttDirectStrides strides(const VstLayout& l) {
        return {l.row_stride, l.block_stride, 32 * l.packed_row, 32 * l.packed_block};
    }
};

template struct NttDirectTables<VstTables, VstLayout, double>;

}  // namespace kvp
