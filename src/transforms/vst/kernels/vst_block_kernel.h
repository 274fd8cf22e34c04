// The fixed-length kernel objects of the Vector Transform and the table the
// layout picks them from. Each transforms one block of one prime in cache:
// L = base_length = m * 2^k points as L/4 vectors of four doubles (32-byte
// aligned), integer-valued residues, and leaves L times the cyclic product
// (no division by L) in natural order, below 2.5p in magnitude. A stored
// block is a block's reduced spectrum at 48 bits a value, 6L bytes, written
// with streaming stores that the callers fence. Spectra are in the kernel
// order, which only the pointwise steps see. The operations check and report
// nothing; prefetch hints (null or 6L bytes to fetch) never change a result.
#pragma once

#include <cstdint>

#include "transforms/kernel_slots.h"

namespace kvp {

struct VstPrimeRecord;

class VstBlockKernel {
public:
    uint32_t base_length;
    uint32_t m;
    uint32_t k;

    constexpr VstBlockKernel(uint32_t base_length, uint32_t m, uint32_t k) : base_length(base_length), m(m), k(k) {}

    // Slot 0: the forward transform of the block in place, unreduced.
    virtual void forward(const VstPrimeRecord& prime, double* block, const void* hint) const = 0;
    // Slot 1: forward, then the spectrum stored at `stored`.
    virtual void forward_store(const VstPrimeRecord& prime, double* block, void* stored) const = 0;
    // Slot 2: decode `stored` into the block, square, inverse.
    virtual void inverse_fsqr(const VstPrimeRecord& prime, double* block, const void* stored,
                              const void* hint) const = 0;
    // Slot 3: decode A into `scratch` and B into the block, multiply, inverse;
    // no prefetch at all when `hint_a` is null.
    virtual void inverse_fmul(const VstPrimeRecord& prime, double* scratch, double* block, const void* stored_a,
                              const void* stored_b, const void* hint_a, const void* hint_b) const = 0;
    // Slot 4: forward, reduce, store the spectrum at `stored` when not null,
    // square, inverse.
    virtual void sqr_keep(const VstPrimeRecord& prime, double* block, void* stored, const void* hint) const = 0;
    // Slot 5: forward the block; multiply by `spectrum` (a block that forward
    // left, only read; stored at `stored` when not null), inverse.
    virtual void mul_pair(const VstPrimeRecord& prime, double* block, const double* spectrum, void* stored,
                          const void* hint) const = 0;
    // Slot 6: forward the block, decode `stored` into `scratch`, multiply,
    // inverse.
    virtual void mul_stored(const VstPrimeRecord& prime, double* scratch, double* block, const void* stored,
                            const void* hint) const = 0;
};

// The kernel of length B * 2^K, built on the networks of that length.
template <int B, int K>
class VstSizedBlockKernel final : public VstBlockKernel {
public:
    constexpr VstSizedBlockKernel() : VstBlockKernel(uint32_t(B) << K, B, K) {}

    void forward(const VstPrimeRecord& prime, double* block, const void* hint) const override;
    void forward_store(const VstPrimeRecord& prime, double* block, void* stored) const override;
    void inverse_fsqr(const VstPrimeRecord& prime, double* block, const void* stored,
                      const void* hint) const override;
    void inverse_fmul(const VstPrimeRecord& prime, double* scratch, double* block, const void* stored_a,
                      const void* stored_b, const void* hint_a, const void* hint_b) const override;
    void sqr_keep(const VstPrimeRecord& prime, double* block, void* stored, const void* hint) const override;
    void mul_pair(const VstPrimeRecord& prime, double* block, const double* spectrum, void* stored,
                  const void* hint) const override;
    void mul_stored(const VstPrimeRecord& prime, double* scratch, double* block, const void* stored,
                    const void* hint) const override;
};

using VstBlockKernel32 = VstSizedBlockKernel<1, 5>;
using VstBlockKernel48 = VstSizedBlockKernel<3, 4>;
using VstBlockKernel64 = VstSizedBlockKernel<1, 6>;
using VstBlockKernel80 = VstSizedBlockKernel<5, 4>;
using VstBlockKernel96 = VstSizedBlockKernel<3, 5>;
using VstBlockKernel112 = VstSizedBlockKernel<7, 4>;
using VstBlockKernel128 = VstSizedBlockKernel<1, 7>;
using VstBlockKernel160 = VstSizedBlockKernel<5, 5>;
using VstBlockKernel192 = VstSizedBlockKernel<3, 6>;
using VstBlockKernel224 = VstSizedBlockKernel<7, 5>;

// One per base length 32, 48, 64, 80, 96, 112, 128, 160, 192, 224, in that
// order. Stateless constant objects; they exist for the whole run.
extern const VstBlockKernel* const vst_block_kernels[10];

// Slot (k - 2) * 4 + m / 2; the ten objects' slots (9 to 17 and 20) are set,
// the rest null. Constant-initialised next to the objects, so no start-up
// order can see it unfilled.
extern const KernelTable<VstBlockKernel> vst_kernel_table;
inline const VstBlockKernel* vst_kernel_lookup(int32_t m, int32_t k) { return find_kernel(vst_kernel_table, m, k); }

// The kernel object of one base length; null for a length without one.
const VstBlockKernel* vst_block_kernel(uint32_t base_length);

}  // namespace kvp
