// The 32-bit NTT's fixed-length block kernels: one class per block length
// b * 2^a (a = 3 to 8), each transforming one prime's block of C = b << a
// residues in cache. The seven slots are the block steps of the eight
// operations; `next` is what the step after this one reads (a prefetch hint
// only, may be null). Spectra are in the kernels' own point order, the same
// in every slot, so what one slot stores another consumes. Blocks, spectra
// and records are 32-byte aligned.
//
// The table holds the program's ten classes (kernels/ntt32_fixed_kernels.h);
// tests may install their own through ntt32_install_kernel.
#pragma once

#include <cstdint>

#include "transforms/kernel_slots.h"

namespace kvp {

struct Ntt32PrimeRecord;

class Ntt32KernelFixed {
public:
    int32_t m;  // the base b
    int32_t k;  // the kernel levels a

    constexpr Ntt32KernelFixed(int32_t m, int32_t k) : m(m), k(k) {}
    Ntt32KernelFixed(const Ntt32KernelFixed&) = delete;
    Ntt32KernelFixed& operator=(const Ntt32KernelFixed&) = delete;

    // Forward transform of the block in place, ending in spectrum order.
    virtual void forward_ip(const Ntt32PrimeRecord& prime, uint32_t* block, const void* next) const = 0;
    // The same forward transform, written to `spectrum`.
    virtual void forward(const Ntt32PrimeRecord& prime, uint32_t* block, uint32_t* spectrum) const = 0;
    // The kept spectrum `s` squared pointwise into the block, then the inverse
    // in place (residues left in [0, 2p), unscaled).
    virtual void inverse_fsqr(const Ntt32PrimeRecord& prime, uint32_t* block, const uint32_t* s,
                              const void* next) const = 0;
    // The pointwise product of kept spectra a and b into the block, then the
    // inverse in place; b reduced, a any 32-bit words.
    virtual void inverse_fmul(const Ntt32PrimeRecord& prime, uint32_t* block, const uint32_t* a,
                              const uint32_t* b, const void* next_a, const void* next_b) const = 0;
    // Forward in place, a copy of the spectrum into `keep` unless null, each
    // point squared, the inverse back into the block.
    virtual void sqr_block(const Ntt32PrimeRecord& prime, uint32_t* block, uint32_t* keep,
                           const void* next) const = 0;
    // Forward in place, times `operand` (already a spectrum, as forward_ip
    // leaves it; any 32-bit words) point by point, the inverse back into the
    // block; the operand is copied into `keep` word for word unless null.
    virtual void mul_block(const Ntt32PrimeRecord& prime, uint32_t* block, const uint32_t* operand, uint32_t* keep,
                           const void* next) const = 0;
    // Forward in place, times the kept spectrum `s` (any 32-bit words), the
    // inverse back.
    virtual void mul_kept_block(const Ntt32PrimeRecord& prime, uint32_t* block, const uint32_t* s,
                                const void* next) const = 0;

protected:
    ~Ntt32KernelFixed() = default;
};

// The lowest kernel levels of the family: slot (a - 3) * 4 + b / 2.
inline constexpr int32_t ntt32_kernel_low_levels = 3;

extern KernelTable<Ntt32KernelFixed> ntt32_kernel_table;

// Puts the program's ten classes in their slots, the others null.
void ntt32_build_kernel_table();

// The kernel of b * 2^a points, or null (no slot, or an empty one).
inline const Ntt32KernelFixed* ntt32_kernel(int32_t b, int32_t a) {
    return find_kernel(ntt32_kernel_table, b, a, ntt32_kernel_low_levels);
}

// Puts `kernel` (null: none) in the slot of b * 2^a and returns what was
// there, so a caller can put it back. No slot for b * 2^a:
// InvalidParametersException.
const Ntt32KernelFixed* ntt32_install_kernel(int32_t b, int32_t a, const Ntt32KernelFixed* kernel);

}  // namespace kvp
