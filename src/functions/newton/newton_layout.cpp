/*
 * Turns word counts into the memory figures of Newton levels without running a product. The kernel
 * planner comes first, because the driver planner reads its finished record and keeps the larger
 * of each figure. The driver planner also reads the record's own tds, so that must be set
 * beforehand. The swap planner works from far product figures, of the kind the three far helpers
 * return.
 */
#include "functions/newton/newton_layout.h"

#include <algorithm>

#include "multiply/far_products.h"
#include "multiply/mul_algorithm.h"

namespace kvp {

template <typename W>
uint64_t newton_product_bytes(uint64_t length, uint64_t tds) {
    return product_memory_bytes<W>(length, tds, false);
}

template <typename W>
void plan_kernel_level(NewtonLayout<W>& record, uint64_t e, uint64_t tds, uint64_t result_words, uint64_t temp_words,
                       uint64_t product_length) {
    record.p = e;
    record.tds = tds;
    record.result_words = result_words;
    // With 4-byte words a line holds 16, so 13 temporary words count as 16.
    record.temp_words = LayoutUnits<W>::round_words(temp_words);
    record.scratch_bytes = round_up_64(newton_product_bytes<W>(product_length, tds));
}

template <typename W>
void plan_driver_level(NewtonLayout<W>& record, const NewtonLayout<W>& kernel, uint64_t result_words,
                       uint64_t temp1_words, uint64_t temp2_words, uint64_t product_length) {
    using U = LayoutUnits<W>;
    record.result_words = std::max(result_words + U::words_128, kernel.result_words);
    // Each temporary is rounded on its own because each cut takes whole lines: with 8-byte words,
    // 3 and 3 need 8 + 8 = 16, while their sum 6 would round to only 8.
    record.temp_words = std::max(U::round_words(temp1_words) + U::round_words(temp2_words), kernel.temp_words);
    record.scratch_bytes =
        std::max(round_up_64(newton_product_bytes<W>(product_length, record.tds)), kernel.scratch_bytes);
}

template <typename W>
void plan_swap_level(SwapNewtonLayout<W>& record, uint64_t result_words, uint64_t temp_words, uint64_t kernel_bytes,
                     const FarProductFigures& products) {
    record.result_words = result_words;
    record.temp_words = temp_words;
    // The maximum relies on kernel and products holding memory at different times; the far figure
    // is a sum because result and temporaries stay beside the products. With 8-byte words, 102 +
    // 102 words add 1632 bytes.
    record.ram = std::max(kernel_bytes, products.memory);
    record.product_far = products.far;
    record.far = products.far + LayoutUnits<W>::word_bytes * (result_words + temp_words);
}

template <typename W>
FarProductFigures far_product_figures(const SwapContext& context, uint64_t length) {
    FarProductFigures f;
    swap_product_sizes<W>(context, f.far, f.memory, length);
    return f;
}

template <typename W>
FarProductFigures far_inplace_figures(const SwapContext& context, uint64_t length) {
    FarProductFigures f;
    swap_product_inplace_sizes<W>(f.far, f.memory, length, context.far, context.task_count(), false);
    return f;
}

template <typename W>
FarProductFigures far_multiplier_figures(const SwapContext& context, uint64_t length) {
    MultiplierBuffer buffer;
    SwapTransform* m = far_build_multiplier<W>(&buffer, far_product_record(context), length);
    // Copied out now, since the multiplier's fields are gone once it is destroyed.
    const FarProductFigures f{m->spectrum_bytes, m->scratch_bytes};
    // The multiplier lives in the local buffer, so it is destroyed by hand and not deleted.
    m->~SwapTransform();
    return f;
}

#define KVP_NEWTON_LAYOUT(W)                                                                                          \
    template uint64_t newton_product_bytes<W>(uint64_t, uint64_t);                                                    \
    template void plan_kernel_level<W>(NewtonLayout<W>&, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);           \
    template void plan_driver_level<W>(NewtonLayout<W>&, const NewtonLayout<W>&, uint64_t, uint64_t, uint64_t,        \
                                       uint64_t);                                                                     \
    template void plan_swap_level<W>(SwapNewtonLayout<W>&, uint64_t, uint64_t, uint64_t, const FarProductFigures&);   \
    template FarProductFigures far_product_figures<W>(const SwapContext&, uint64_t);                                  \
    template FarProductFigures far_inplace_figures<W>(const SwapContext&, uint64_t);                                  \
    template FarProductFigures far_multiplier_figures<W>(const SwapContext&, uint64_t);

// The template bodies are in this source file, so other files can link only the word types listed
// here.
KVP_NEWTON_LAYOUT(uint32_t)
KVP_NEWTON_LAYOUT(uint64_t)

#undef KVP_NEWTON_LAYOUT

}  // namespace kvp
