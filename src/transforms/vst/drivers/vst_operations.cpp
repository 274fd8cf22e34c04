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
    : NttRowBodyCalls<VstTables, VstLayout, double, vst_transform_fwd, vst_transform_inv, true,
                      &VstBlockKernel::forward, &VstBlockKernel::forward_store> {
    static int primes(const VstTables& t) { return t.primes; }
    static NttDirectStrides strides(const VstLayout& l) {
        return {l.row_stride, l.block_stride, 32 * l.packed_row, 32 * l.packed_block};
    }

    static void inverse_fmul(const VstBlockKernel& k, const VstPrimeRecord& r, double* spare, double* block,
                             const void* a, const void* b, const void* next_a, const void* next_b) {
        k.inverse_fmul(r, spare, block, a, b, next_a, next_b);
    }
    static void sqr(const VstBlockKernel& k, const VstPrimeRecord& r, double* block, void* keep) {
        k.sqr_keep(r, block, keep, nullptr);
    }
    static void mul_stored(const VstBlockKernel& k, const VstPrimeRecord& r, double* spare, double* block,
                           const void* stored, const void* next) {
        k.mul_stored(r, spare, block, stored, next);
    }
    static void mul(const VstBlockKernel& k, const VstPrimeRecord& r, double* block, const double* other, void* keep) {
        k.mul_pair(r, block, other, keep, nullptr);
    }
};

template struct NttDirectTables<VstTables, VstLayout, double>;

}  // namespace kvp
