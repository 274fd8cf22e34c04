/*
 * Runs a far square or product as a fixed chain over one transform: forward, pointwise step,
 * inverse of the requested window. spectrum_product owns the frame and the first operand's
 * spectrum, and calls a lambda for the pointwise step; the square works on that spectrum alone,
 * while the product makes and drops a second one inside the lambda. The lambda must leave its
 * outcome in the spectrum it is given, because the inverse reads no other.
 */
#include "multiply/far_transform_product.h"

#include <cstdint>

#include "farmemory/far_memory.h"
#include "multiply/swap_transform.h"
#include "numbers/swap_context.h"

namespace kvp {

namespace {

// One phase's label on the node, taken off when the phase ends.
class PhaseLabel {
public:
    // The label lives as long as scope_, so a phase ends at its enclosing brace, also when an
    // exception unwinds it.
    PhaseLabel(StatusNode* node, const char* label) : scope_(node) { scope_.push_text(ColorString{'T', label}); }

private:
    StatusScope scope_;
};

// The frame both products share: operand a's spectrum made, `middle` run on
// it, then the inverse into a new result of `words` words; no result is left
// when anything fails.
template <typename W, typename Middle>
void spectrum_product(std::unique_ptr<PersistentMemory>& result, const SwapTransform& t, StatusNode* node,
                      const SwapScanContext& ctx, FileAllocator& allocator, uint64_t words, uint64_t start,
                      uint64_t end, FarMemory& a, uint64_t a_offset, uint64_t na, const char* forward_label,
                      const char* inverse_label, Middle&& middle) {
    // The old array goes first, so it takes no space beside the spectra, and an early failure
    // leaves null. The operands are read after this, so neither may be the array `result` owns.
    result.reset();
    try {
        // Local to the try block: unwinding frees it before the handler below runs.
        std::unique_ptr<PersistentMemory> spectrum = allocator.create(t.spectrum_bytes);
        {
            // The inner braces take the forward label off before `middle` puts up its own.
            PhaseLabel phase(node, forward_label);
            swap_forward<W>(t, node, ctx, *spectrum, 0, na, a, a_offset);
        }
        middle(*spectrum);
        // Allocated only after `middle`, when a product's second spectrum is already gone, so two
        // spectra and the new result never exist together. The size is in bytes: 1000 words of
        // uint64_t make 8000. `words` must cover the end - start words of the window.
        result = allocator.create(words * sizeof(W));
        PhaseLabel phase(node, inverse_label);
        // Product word `start` lands at offset 0: a window [100, 150) fills result words 0 to 49.
        swap_inverse<W>(t, node, ctx, *spectrum, 0, start, *result, 0, end);
    } catch (...) {
        // A failed inverse may have written part of the window, so the array is dropped before the
        // exception goes on.
        result.reset();
        throw;
    }
}

template <typename W>
void transform_product(std::unique_ptr<PersistentMemory>& result, const SwapTransform& t, StatusNode* node,
                       const SwapScanContext& ctx, FileAllocator& allocator, uint64_t n, uint64_t start,
                       uint64_t end, FarMemory& a, uint64_t a_offset, uint64_t na, FarMemory& b, uint64_t b_offset,
                       uint64_t nb) {
    spectrum_product<W>(result, t, node, ctx, allocator, n, start, end, a, a_offset, na, "MA-", "MI-",
                        [&](FarMemory& sa) {
                            // Lives until the lambda returns. B is transformed even when it is the
                            // same operand as A; the square avoids that second pass.
                            std::unique_ptr<PersistentMemory> sb = allocator.create(t.spectrum_bytes);
                            {
                                PhaseLabel phase(node, "MB-");
                                swap_forward<W>(t, node, ctx, *sb, 0, nb, b, b_offset);
                            }
                            PhaseLabel phase(node, "MP-");
                            // The product has to land in sa, the spectrum the inverse reads; sb is
                            // not used again.
                            t.fmul(node, ctx, sa, 0, *sb, 0);
                        });
}

}  // namespace

void far_transform_product(std::unique_ptr<PersistentMemory>& result, const SwapTransform& t, StatusNode* node,
                           const SwapScanContext& ctx, FileAllocator& allocator, uint64_t n, uint64_t start,
                           uint64_t end, FarMemory& a, uint64_t a_offset, uint64_t na, FarMemory& b,
                           uint64_t b_offset, uint64_t nb) {
    transform_product<uint32_t>(result, t, node, ctx, allocator, n, start, end, a, a_offset, na, b, b_offset, nb);
}

void far_transform_product64(std::unique_ptr<PersistentMemory>& result, const SwapTransform& t, StatusNode* node,
                             const SwapScanContext& ctx, FileAllocator& allocator, uint64_t n, uint64_t start,
                             uint64_t end, FarMemory& a, uint64_t a_offset, uint64_t na, FarMemory& b,
                             uint64_t b_offset, uint64_t nb) {
    transform_product<uint64_t>(result, t, node, ctx, allocator, n, start, end, a, a_offset, na, b, b_offset, nb);
}

template <typename W>
void far_sqr_passes(std::unique_ptr<PersistentMemory>& result, const SwapTransform& t, StatusNode* node,
                    const SwapScanContext& ctx, FileAllocator& allocator, uint64_t words, uint64_t start,
                    uint64_t end, FarMemory& a, uint64_t a_offset, uint64_t n) {
    spectrum_product<W>(result, t, node, ctx, allocator, words, start, end, a, a_offset, n, "SF-", "SI-",
                        [&](FarMemory& spectrum) {
                            PhaseLabel phase(node, "SP-");
                            // Source and destination are the same spectrum, so a square needs no
                            // second one.
                            t.fsqr(node, ctx, spectrum, 0, spectrum, 0);
                        });
}

template <typename W>
void far_mul_passes(std::unique_ptr<PersistentMemory>& result, const SwapTransform& t, StatusNode* node,
                    const SwapScanContext& ctx, FileAllocator& allocator, uint64_t n, uint64_t start, uint64_t end,
                    FarMemory& a, uint64_t a_offset, uint64_t na, FarMemory& b, uint64_t b_offset, uint64_t nb) {
    // A W that is not 8 bytes wide takes the 32-bit path; only the two widths instantiated below
    // can reach this.
    if constexpr (sizeof(W) == 8) {
        far_transform_product64(result, t, node, ctx, allocator, n, start, end, a, a_offset, na, b, b_offset, nb);
    } else {
        far_transform_product(result, t, node, ctx, allocator, n, start, end, a, a_offset, na, b, b_offset, nb);
    }
}

template void far_mul_passes<uint32_t>(std::unique_ptr<PersistentMemory>&, const SwapTransform&, StatusNode*,
                                       const SwapScanContext&, FileAllocator&, uint64_t, uint64_t, uint64_t,
                                       FarMemory&, uint64_t, uint64_t, FarMemory&, uint64_t, uint64_t);
template void far_mul_passes<uint64_t>(std::unique_ptr<PersistentMemory>&, const SwapTransform&, StatusNode*,
                                       const SwapScanContext&, FileAllocator&, uint64_t, uint64_t, uint64_t,
                                       FarMemory&, uint64_t, uint64_t, FarMemory&, uint64_t, uint64_t);
template void far_sqr_passes<uint32_t>(std::unique_ptr<PersistentMemory>&, const SwapTransform&, StatusNode*,
                                       const SwapScanContext&, FileAllocator&, uint64_t, uint64_t, uint64_t,
                                       FarMemory&, uint64_t, uint64_t);
template void far_sqr_passes<uint64_t>(std::unique_ptr<PersistentMemory>&, const SwapTransform&, StatusNode*,
                                       const SwapScanContext&, FileAllocator&, uint64_t, uint64_t, uint64_t,
                                       FarMemory&, uint64_t, uint64_t);

}  // namespace kvp
