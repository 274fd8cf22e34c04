// The fixed-length kernel objects of the Vector Transform and the table the
// layout picks them from. Each transforms one block of one prime in cache:
// L = base_length points as L/4 vectors of four doubles (32-byte aligned),
// balanced residues, no scaling; a packed block is its 6-byte-per-residue
// form. The operations report no failure.
//
// Stand-in: the objects know their base length and the seven operations'
// signatures; until the kernels exist every operation raises "The Vector
// Transform kernels are not available yet.".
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

    // Slot 0: the forward transform of the block in place; prefetches the
    // packed block at `hint` when not null.
    virtual void forward(const VstPrimeRecord& prime, double* block, const void* hint) const;
    // Slot 1: forward (inputs up to 2^49 in magnitude), reduce, and store the
    // block packed at `packed` with streaming stores.
    virtual void forward_store(const VstPrimeRecord& prime, double* block, void* packed) const;
    // Slot 2: decode the kept spectrum into the block, square, inverse.
    virtual void inverse_fsqr(const VstPrimeRecord& prime, double* block, const void* packed, const void* hint) const;
    // Slot 3: decode both operands (the first into `scratch`), multiply into
    // `block`, inverse; the hints are used only when the first is not null.
    virtual void inverse_fmul(const VstPrimeRecord& prime, double* scratch, double* block, const void* packed_a,
                              const void* packed_b, const void* hint_a, const void* hint_b) const;
    // Slot 4: forward, reduce, keep packed at `keep` when not null, square,
    // inverse.
    virtual void sqr_keep(const VstPrimeRecord& prime, double* block, void* keep, const void* hint) const;
    // Slot 5: forward the first block; reduce the second (already forward),
    // keep it packed when asked, multiply, inverse the first block.
    virtual void mul_pair(const VstPrimeRecord& prime, double* block, const double* second, void* keep,
                          const void* hint) const;
    // Slot 6: forward the block, decode the kept spectrum into `temporary`
    // (at least L doubles), multiply, inverse.
    virtual void mul_stored(const VstPrimeRecord& prime, double* temporary, double* block, const void* packed,
                            const void* hint) const;
};

// One per base length 32, 48, 64, 80, 96, 112, 128, 160, 192, 224, in that
// order. Stateless; they exist for the whole run.
extern const VstBlockKernel vst_block_kernels[10];

// Slot (k - 2) * 4 + m / 2; the ten objects' slots are set, the rest null.
// Constant-initialised next to the objects, so no start-up order can see it
// unfilled.
extern const KernelTable<VstBlockKernel> vst_kernel_table;
inline const VstBlockKernel* vst_kernel_lookup(int32_t m, int32_t k) { return find_kernel(vst_kernel_table, m, k); }

// The kernel object of one base length; null for a length without one.
const VstBlockKernel* vst_block_kernel(uint32_t base_length);

}  // namespace kvp
