// The ten fixed-length kernel classes of the 32-bit NTT: one template whose
// seven slots compose the forward and inverse steps of one block with the
// pointwise steps between them, so every class and every slot is one code
// path. The block routines (the forward in place, the inverse, the inverse
// that hints the caller's next block) are the same steps with the block as
// their own sink and source. Kept spectra are streamed; no kernel fences.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "platform/vector/lanes.h"
#include "transforms/ntt32/kernels/ntt32_kernel_forward.h"
#include "transforms/ntt32/kernels/ntt32_kernel_inverse.h"
#include "transforms/ntt32/kernels/ntt32_kernel_shape.h"
#include "transforms/ntt32/ntt32_kernels.h"
#include "transforms/ntt32/ntt32_records.h"

namespace kvp::ntt32_kernels {

template <uint32_t B, uint32_t K>
class Ntt32Kernel final : public Ntt32KernelFixed {
public:
    using S = Shape<B, K>;
    static constexpr uint32_t length = S::length;
    // Lines of the caller's next block hinted by the inverses: all 4L bytes.
    static constexpr uint32_t block_lines = length / 16;
    // Lines hinted during the forward's radix-2 levels: the 4L bytes, or 128
    // bytes fewer for the three classes of five levels.
    static constexpr uint32_t forward_lines = K >= 6 ? length / 16 : (length - 32) / 16;

    constexpr Ntt32Kernel() : Ntt32KernelFixed(int32_t(B), int32_t(K)) {}

    // The block's forward in place, reduced, in spectrum order.
    static void forward_block(const Ntt32PrimeRecord& r, uint32_t* block, Hint hint = {}) {
        forward_steps<B, K>(
            r, block, [block](uint32_t v, __m256i x) { lanes_store(block + 8 * v, x); }, hint);
    }
    // The inverse in place of a block in spectrum order, values below 2p:
    // natural order, unscaled, in [0, 2p).
    static void inverse_block(const Ntt32PrimeRecord& r, uint32_t* block) {
        inverse_steps<B, K>(r, block, [block](uint32_t v) { return lanes_load(block + 8 * v); });
    }
    // The same, hinting the 4L bytes at *cursor and advancing it past them.
    static void inverse_block_prefetch(const Ntt32PrimeRecord& r, uint32_t* block, const char** cursor) {
        inverse_steps<B, K>(
            r, block, [block](uint32_t v) { return lanes_load(block + 8 * v); }, Hint(*cursor, block_lines));
        *cursor += 4 * length;
    }

    void forward_ip(const Ntt32PrimeRecord& r, uint32_t* block, const void* next) const override {
        forward_block(r, block, Hint(next, forward_lines));
    }
    void forward(const Ntt32PrimeRecord& r, uint32_t* block, uint32_t* spectrum) const override {
        forward_steps<B, K>(r, block, [spectrum](uint32_t v, __m256i x) { lanes_stream(spectrum + 8 * v, x); });
    }
    void inverse_fsqr(const Ntt32PrimeRecord& r, uint32_t* block, const uint32_t* s, const void* next) const override {
        const Lanes c(r.constants);
        inverse_steps<B, K>(
            r, block, [s, &c](uint32_t v) { return square_lazy(lanes_stream_load(s + 8 * v), c); },
            Hint(next, block_lines));
    }
    // b holds the reduced factor, whose quotient is computed.
    void inverse_fmul(const Ntt32PrimeRecord& r, uint32_t* block, const uint32_t* a, const uint32_t* b,
                      const void* next_a, const void* next_b) const override {
        const Lanes c(r.constants);
        inverse_steps<B, K>(
            r, block,
            [a, b, &c](uint32_t v) {
                return product_lazy(lanes_stream_load(a + 8 * v), lanes_stream_load(b + 8 * v), c);
            },
            Hint(next_a, block_lines), Hint(next_a != nullptr ? next_b : nullptr, block_lines));
    }
    void sqr_block(const Ntt32PrimeRecord& r, uint32_t* block, uint32_t* keep, const void* next) const override {
        const Lanes c(r.constants);
        if (keep != nullptr) {
            forward_steps<B, K>(r, block, [block, keep, &c](uint32_t v, __m256i x) {
                lanes_stream(keep + 8 * v, x);
                lanes_store(block + 8 * v, square_lazy(x, c));
            });
        } else {
            forward_steps<B, K>(r, block,
                                [block, &c](uint32_t v, __m256i x) { lanes_store(block + 8 * v, square_lazy(x, c)); });
        }
        inverse_back(r, block, next);
    }
    void mul_block(const Ntt32PrimeRecord& r, uint32_t* block, const uint32_t* operand, uint32_t* keep,
                   const void* next) const override {
        const Lanes c(r.constants);
        if (keep != nullptr) {
            forward_steps<B, K>(r, block, [block, operand, keep, &c](uint32_t v, __m256i x) {
                const __m256i y = lanes_load(operand + 8 * v);
                lanes_stream(keep + 8 * v, y);
                lanes_store(block + 8 * v, product_lazy(y, x, c));
            });
        } else {
            forward_steps<B, K>(r, block, [block, operand, &c](uint32_t v, __m256i x) {
                lanes_store(block + 8 * v, product_lazy(lanes_load(operand + 8 * v), x, c));
            });
        }
        inverse_back(r, block, next);
    }
    // The kept spectrum is hinted during the forward's radix-2 levels.
    void mul_kept_block(const Ntt32PrimeRecord& r, uint32_t* block, const uint32_t* s,
                        const void* next) const override {
        const Lanes c(r.constants);
        forward_steps<B, K>(
            r, block,
            [block, s, &c](uint32_t v, __m256i x) {
                lanes_store(block + 8 * v, product_lazy(lanes_stream_load(s + 8 * v), x, c));
            },
            Hint(s, forward_lines));
        inverse_back(r, block, next);
    }

private:
    // The caller's hint is copied: its pointer never moves.
    static void inverse_back(const Ntt32PrimeRecord& r, uint32_t* block, const void* next) {
        if (next == nullptr) {
            inverse_block(r, block);
        } else {
            const char* cursor = static_cast<const char*>(next);
            inverse_block_prefetch(r, block, &cursor);
        }
    }
};

}  // namespace kvp::ntt32_kernels

namespace kvp {

// The ten classes' constant instances, each at its table slot
// (a - 3) * 4 + b / 2; the other slots null.
const KernelTable<Ntt32KernelFixed>& ntt32_fixed_kernels();

}  // namespace kvp
