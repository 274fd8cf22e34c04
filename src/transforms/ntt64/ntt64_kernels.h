// The fixed-length block kernels of the 64-bit NTT and the table a layout
// picks them from. A kernel transforms one block of one prime in cache: L =
// b * 2^k residues below the prime as L/4 vectors of four u64 (32-byte
// aligned), the spectrum in the length's own order. The inverse side leaves
// L times the cyclic product (no 1/L) in natural order, below 2p. Stored
// spectra are dense, written with streaming stores that the callers fence.
// The object is never read: all state comes from the arguments. A prefetch
// hint (null, or L * 8 bytes the next call uses) never changes a result.
//
// The stages are shared (kernels/); the fused products of slots 4-6 run the
// same networks as slots 0-3 around their pointwise step. Debug builds
// assert the input and output ranges.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transforms/kernel_slots.h"

namespace kvp {

struct Ntt64PrimeRecord;

class Ntt64BlockKernel {
public:
    // Slot 0: the block in place, natural order in, spectrum order out, [0, p).
    virtual void forward(const Ntt64PrimeRecord& record, uint64_t* block, const void* next) const = 0;
    // Slot 1: the same spectrum written to `destination` (not overlapping);
    // the block is left as scratch.
    virtual void forward_store(const Ntt64PrimeRecord& record, uint64_t* block, uint64_t* destination) const = 0;
    // Slot 2: L * (x * x) of the stored spectrum of x into the block.
    virtual void inverse_fsqr(const Ntt64PrimeRecord& record, uint64_t* block, const uint64_t* source,
                              const void* next) const = 0;
    // Slot 3: L * (x * y) of two stored spectra into the block; `next_block`
    // is never read, and a null `next_a` means no prefetch at all.
    virtual void inverse_fmul(const Ntt64PrimeRecord& record, uint64_t* next_block, uint64_t* block,
                              const uint64_t* source_a, const uint64_t* source_b, const void* next_a,
                              const void* next_b) const = 0;
    // Slot 4: the block squared; its spectrum kept at `destination` when not
    // null.
    virtual void sqr_block(const Ntt64PrimeRecord& record, uint64_t* block, uint64_t* destination,
                           const void* next) const = 0;
    // Slot 5: the block times `operand` (a spectrum forward left, only read);
    // the operand kept at `destination` when not null.
    virtual void mul_block(const Ntt64PrimeRecord& record, uint64_t* block, const uint64_t* operand,
                           uint64_t* destination, const void* next) const = 0;
    // Slot 6: the block times a stored spectrum; `next_block` is never read.
    virtual void mul_stored_block(const Ntt64PrimeRecord& record, uint64_t* next_block, uint64_t* block,
                                  const uint64_t* source, const void* next) const = 0;

protected:
    // Never deleted through the interface: the instances are constants.
    constexpr Ntt64BlockKernel() = default;
    ~Ntt64BlockKernel() = default;
};

// The kernel of length B << K.
template <uint32_t B, uint32_t K>
class Ntt64FixedKernel final : public Ntt64BlockKernel {
public:
    static constexpr uint32_t base = B;
    static constexpr uint32_t levels = K;
    static constexpr uint32_t length = B << K;

    constexpr Ntt64FixedKernel() = default;

    void forward(const Ntt64PrimeRecord& record, uint64_t* block, const void* next) const override;
    void forward_store(const Ntt64PrimeRecord& record, uint64_t* block, uint64_t* destination) const override;
    void inverse_fsqr(const Ntt64PrimeRecord& record, uint64_t* block, const uint64_t* source,
                      const void* next) const override;
    void inverse_fmul(const Ntt64PrimeRecord& record, uint64_t* next_block, uint64_t* block,
                      const uint64_t* source_a, const uint64_t* source_b, const void* next_a,
                      const void* next_b) const override;
    void sqr_block(const Ntt64PrimeRecord& record, uint64_t* block, uint64_t* destination,
                   const void* next) const override;
    void mul_block(const Ntt64PrimeRecord& record, uint64_t* block, const uint64_t* operand,
                   uint64_t* destination, const void* next) const override;
    void mul_stored_block(const Ntt64PrimeRecord& record, uint64_t* next_block, uint64_t* block,
                          const uint64_t* source, const void* next) const override;
};

using Ntt64BlockKernel32 = Ntt64FixedKernel<1, 5>;
using Ntt64BlockKernel64 = Ntt64FixedKernel<1, 6>;
using Ntt64BlockKernel128 = Ntt64FixedKernel<1, 7>;
using Ntt64BlockKernel48 = Ntt64FixedKernel<3, 4>;
using Ntt64BlockKernel96 = Ntt64FixedKernel<3, 5>;
using Ntt64BlockKernel192 = Ntt64FixedKernel<3, 6>;
using Ntt64BlockKernel80 = Ntt64FixedKernel<5, 4>;
using Ntt64BlockKernel160 = Ntt64FixedKernel<5, 5>;
using Ntt64BlockKernel112 = Ntt64FixedKernel<7, 4>;
using Ntt64BlockKernel224 = Ntt64FixedKernel<7, 5>;

// The one instance of each class: constants in static data, never built at
// run time.
inline constexpr Ntt64BlockKernel32 ntt64_kernel_32{};
inline constexpr Ntt64BlockKernel64 ntt64_kernel_64{};
inline constexpr Ntt64BlockKernel128 ntt64_kernel_128{};
inline constexpr Ntt64BlockKernel48 ntt64_kernel_48{};
inline constexpr Ntt64BlockKernel96 ntt64_kernel_96{};
inline constexpr Ntt64BlockKernel192 ntt64_kernel_192{};
inline constexpr Ntt64BlockKernel80 ntt64_kernel_80{};
inline constexpr Ntt64BlockKernel160 ntt64_kernel_160{};
inline constexpr Ntt64BlockKernel112 ntt64_kernel_112{};
inline constexpr Ntt64BlockKernel224 ntt64_kernel_224{};

namespace ntt64_detail {

template <typename Kernel>
constexpr void place(KernelTable<Ntt64BlockKernel>& table, const Kernel& kernel) {
    table[(Kernel::levels - 2) * 4 + Kernel::base / 2] = &kernel;
}

constexpr KernelTable<Ntt64BlockKernel> make_kernel_table() {
    KernelTable<Ntt64BlockKernel> table{};
    table.fill(nullptr);
    place(table, ntt64_kernel_32);
    place(table, ntt64_kernel_64);
    place(table, ntt64_kernel_128);
    place(table, ntt64_kernel_48);
    place(table, ntt64_kernel_96);
    place(table, ntt64_kernel_192);
    place(table, ntt64_kernel_80);
    place(table, ntt64_kernel_160);
    place(table, ntt64_kernel_112);
    place(table, ntt64_kernel_224);
    return table;
}

}  // namespace ntt64_detail

// Slot (k - 2) * 4 + b / 2: ten kernels, fourteen nulls. A constant, so no
// start-up order can see it unfilled.
inline constexpr KernelTable<Ntt64BlockKernel> ntt64_block_kernels = ntt64_detail::make_kernel_table();

// The kernel of b * 2^k residues, or null (k outside 2 to 7, a base other
// than 1, 3, 5, 7, or a length without a class).
constexpr const Ntt64BlockKernel* ntt64_kernel(int32_t base, int32_t levels) {
    return find_kernel(ntt64_block_kernels, base, levels);
}

}  // namespace kvp
