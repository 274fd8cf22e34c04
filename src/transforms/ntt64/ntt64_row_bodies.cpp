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
    : NttRowBodyCalls<Ntt64Tables, Ntt64Layout, uint64_t, ntt64_transform_fwd, ntt64_transform_inv, false,
                      &Ntt64BlockKernel::forward, &Ntt64BlockKernel::forward_store> {
    static NttDirectStrides strides(const Ntt64Layout& l) {
        return {l.row_stride, l.prime_stride, l.stored_row_bytes, 32 * l.stored_block};
    }

    static void inverse_fmul(const Ntt64BlockKernel& k, const Ntt64PrimeRecord& r, uint64_t* spare, uint64_t* block,
                             const void* a, const void* b, const void*, const void*) {
        k.inverse_fmul(r, spare, block, as_work(a), as_work(b), nullptr, nullptr);
    }
    static void mul_stored(const Ntt64BlockKernel& k, const Ntt64PrimeRecord& r, uint64_t* spare, uint64_t* block,
                           const void* stored, const void*) {
        k.mul_stored_block(r, spare, block, as_work(stored), nullptr);
    }
};

template struct NttDirectTables<Ntt64Tables, Ntt64Layout, uint64_t>;

}  // namespace kvp
