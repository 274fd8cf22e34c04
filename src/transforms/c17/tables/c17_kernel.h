// The fixed-length row kernels of the Code 17 transform: one class per row
// length L = m * 2^k (m = 1, 3, 5, 7), each transforming one row of one prime
// in cache. A row is L / 4 vectors of four 64-bit lanes; a packed row (a kept
// spectrum) holds the L residues in [0, p) at 48 bits each, 6L bytes. Every
// buffer is 32-byte aligned. Spectra are in the kernels' own point order, the
// same in every slot, so what one slot keeps another consumes. `prefetch`
// arguments are hints only (null or the packed row of the next call).
//
// The ten objects of c17_kernels know their length only, and their slots
// raise "Code 17 Experiment is not available yet.": the table of a module
// without arithmetic. The module's kernel-table build puts the program's
// classes over them (kernels/c17_program_kernels.h); kernel tests install
// their own through c17_install_kernel.
#pragma once

#include <cstdint>

#include "transforms/kernel_slots.h"

namespace kvp {

struct C17Prime;

// The interface: seven operations, no data, no virtual destructor.
class C17Kernel {
public:
    C17Kernel(const C17Kernel&) = delete;
    C17Kernel& operator=(const C17Kernel&) = delete;

    // The row (inputs within [-2p, 2p]) becomes its spectrum in place.
    virtual void forward(const C17Prime* prime, int64_t* row, const void* prefetch) const = 0;
    // As forward, and the spectrum, reduced to [0, p), packed into
    // `spectrum` with streaming stores.
    virtual void forward_f(const C17Prime* prime, int64_t* row, int64_t* spectrum) const = 0;
    // The row receives L times the cyclic square of the row whose packed
    // spectrum is given, in natural order.
    virtual void inverse_fsqr(const C17Prime* prime, int64_t* row, const int64_t* spectrum,
                              const void* prefetch) const = 0;
    // The row receives L times the cyclic product of the rows whose packed
    // spectra are given; `scratch` (L / 4 vectors) is left holding A
    // unpacked.
    virtual void inverse_fmul(const C17Prime* prime, int64_t* scratch, int64_t* row, const int64_t* spectrum_a,
                              const int64_t* spectrum_b, const void* prefetch_a, const void* prefetch_b) const = 0;
    // The row x becomes L (x * x); x's spectrum is packed into `keep` unless
    // null, as forward_f packs it.
    virtual void fused_square(const C17Prime* prime, int64_t* row, int64_t* keep, const void* prefetch) const = 0;
    // `row_b` holds b's spectrum as forward leaves it and is left unchanged;
    // `row_a` becomes L (a * b); b's spectrum is packed into `keep` unless
    // null.
    virtual void fused_multiply(const C17Prime* prime, int64_t* row_a, const int64_t* row_b, int64_t* keep,
                                const void* prefetch) const = 0;
    // The row x becomes L (x * y), y the row whose packed spectrum is given;
    // `scratch` is left holding that spectrum unpacked.
    virtual void mul_rf_x(const C17Prime* prime, int64_t* scratch, int64_t* row, const int64_t* spectrum,
                          const void* prefetch) const = 0;

protected:
    constexpr C17Kernel() = default;
    ~C17Kernel() = default;
};

// A kernel object that knows only its length: every slot raises "Code 17
// Experiment is not available yet.".
class C17LengthKernel final : public C17Kernel {
public:
    uint32_t base_length;  // m << k
    uint32_t m;
    uint32_t k;

    constexpr C17LengthKernel(uint32_t base_length, uint32_t m, uint32_t k) : base_length(base_length), m(m), k(k) {}

    void forward(const C17Prime* prime, int64_t* row, const void* prefetch) const override;
    void forward_f(const C17Prime* prime, int64_t* row, int64_t* spectrum) const override;
    void inverse_fsqr(const C17Prime* prime, int64_t* row, const int64_t* spectrum,
                      const void* prefetch) const override;
    void inverse_fmul(const C17Prime* prime, int64_t* scratch, int64_t* row, const int64_t* spectrum_a,
                      const int64_t* spectrum_b, const void* prefetch_a, const void* prefetch_b) const override;
    void fused_square(const C17Prime* prime, int64_t* row, int64_t* keep, const void* prefetch) const override;
    void fused_multiply(const C17Prime* prime, int64_t* row_a, const int64_t* row_b, int64_t* keep,
                        const void* prefetch) const override;
    void mul_rf_x(const C17Prime* prime, int64_t* scratch, int64_t* row, const int64_t* spectrum,
                  const void* prefetch) const override;
};

// One per base length 32, 48, 64, 80, 96, 112, 128, 160, 192, 224, in that
// order. Stateless; they exist for the whole run.
extern const C17LengthKernel c17_kernels[10];

// Slot (k - 2) * 4 + (m - 1) / 2 holds the kernel of m * 2^k.
extern KernelTable<C17Kernel> c17_kernel_table;

// Puts the ten objects of c17_kernels in their slots, the others null.
void c17_build_kernel_table();

// The kernel of m * 2^k points, or null (no slot, or an empty one).
inline const C17Kernel* c17_kernel_lookup(int32_t m, int32_t k) { return find_kernel(c17_kernel_table, m, k); }

// Puts `kernel` (null: none) in the slot of m * 2^k and returns what was
// there, so a caller can put it back. No slot for m * 2^k:
// InvalidParametersException "Out-of-bounds.".
const C17Kernel* c17_install_kernel(int32_t m, int32_t k, const C17Kernel* kernel);

// Whether `kernel` computes: not null and not one of the length-only objects.
bool c17_kernel_runs(const C17Kernel* kernel);

}  // namespace kvp
