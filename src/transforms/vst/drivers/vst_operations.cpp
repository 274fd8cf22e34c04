// The Vector Transform's eight direct bodies: the shared bodies of
// transforms/ntt/ntt_direct_bodies.h over its records, block kernels,
// packed areas and outer transform.
#include <cstdint>

#include "transforms/ntt/ntt_direct_bodies.h"
#include "transforms/ntt/stages.h"
#include "transforms/vst/kernels/vst_block_kernel.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/passes/vst_outer_transform.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {

// The kernels read ahead in the packed block of the next row.
template <>
struct NttDirectTraitsOf<VstTables> {
    using Tables = VstTables;
    using Layout = VstLayout;
    using Work = double;

    static int primes(const VstTables& t) { return t.primes; }
    static const VstPrimeRecord& record(const VstTables& t, int i) { return t.prime_records[i]; }
    static const VstBlockKernel& kernel(const VstLayout& l) { return *l.kernel; }
    static NttDirectStrides strides(const VstLayout& l) {
        return {l.row_stride, l.block_stride, 32 * l.packed_row, 32 * l.packed_block};
    }

    static void forward(const VstPrimeRecord& r, const VstLayout& l, uint32_t levels, uint64_t stride, double* first) {
        vst_transform_fwd(r, l, int(levels), stride, first, int(levels), 0);
    }
    static void inverse(const VstPrimeRecord& r, const VstLayout& l, uint32_t levels, uint64_t stride, double* first) {
        vst_transform_inv(r, l, int(levels), stride, first, int(levels), 0);
    }

    static void forward_block(const VstBlockKernel& k, const VstPrimeRecord& r, double* block) {
        k.forward(r, block, nullptr);
    }
    static void forward_store(const VstBlockKernel& k, const VstPrimeRecord& r, double* block, void* stored) {
        k.forward_store(r, block, stored);
    }
    static void inverse_fsqr(const VstBlockKernel& k, const VstPrimeRecord& r, double* block, const void* stored,
                             const void* next) {
        k.inverse_fsqr(r, block, stored, next);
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
