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

template <>
struct NttDirectTraitsOf<Ntt64Tables> : NttRowBodyTraits<Ntt64Tables, Ntt64Layout, uint64_t> {
    static NttDirectStrides strides(const Ntt64Layout& l) {
        return {l.row_stride, l.prime_stride, l.stored_row_bytes, 32 * l.stored_block};
    }

    // The column of 2^levels blocks is the whole span.
    static void forward(const Ntt64PrimeRecord& r, const Ntt64Layout& l, uint32_t levels, uint64_t stride,
                        uint64_t* first) {
        ntt64_transform_fwd(r, l, levels, stride, first, levels, 0);
    }
    static void inverse(const Ntt64PrimeRecord& r, const Ntt64Layout& l, uint32_t levels, uint64_t stride,
                        uint64_t* first) {
        ntt64_transform_inv(r, l, levels, stride, first, levels, 0);
    }

    static void forward_block(const Ntt64BlockKernel& k, const Ntt64PrimeRecord& r, uint64_t* block) {
        k.forward(r, block, nullptr);
    }
    static void forward_store(const Ntt64BlockKernel& k, const Ntt64PrimeRecord& r, uint64_t* block, void* stored) {
        k.forward_store(r, block, as_work(stored));
    }
    static void inverse_fsqr(const Ntt64BlockKernel& k, const Ntt64PrimeRecord& r, uint64_t* block,
                             const void* stored, const void*) {
        k.inverse_fsqr(r, block, as_work(stored), nullptr);
    }
    static void inverse_fmul(const Ntt64BlockKernel& k, const Ntt64PrimeRecord& r, uint64_t* spare, uint64_t* block,
                             const void* a, const void* b, const void*, const void*) {
        k.inverse_fmul(r, spare, block, as_work(a), as_work(b), nullptr, nullptr);
    }
    static void sqr(const Ntt64BlockKernel& k, const Ntt64PrimeRecord& r, uint64_t* block, void* keep) {
        k.sqr_block(r, block, as_work(keep), nullptr);
    }
    static void mul_stored(const Ntt64BlockKernel& k, const Ntt64PrimeRecord& r, uint64_t* spare, uint64_t* block,
                           const void* stored, const void*) {
        k.mul_stored_block(r, spare, block, as_work(stored), nullptr);
    }
    static void mul(const Ntt64BlockKernel& k, const Ntt64PrimeRecord& r, uint64_t* block, const uint64_t* other,
                    void* keep) {
        k.mul_block(r, block, other, as_work(keep), nullptr);
    }
};

template struct NttDirectTables<Ntt64Tables, Ntt64Layout, uint64_t>;

}  // namespace kvp
