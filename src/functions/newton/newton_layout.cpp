#include "functions/newton/newton_layout.h"

#include "multiply/far_products.h"
#include "multiply/mul_algorithm.h"

namespace kvp {

template <typename W>
uint64_t newton_product_bytes(uint64_t length, uint64_t tds) {
    return product_memory_bytes<W>(length, tds, false);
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
    FarProductContext record;
    record.memory_bytes = context.memory_bytes;
    record.tasks = context.task_count();
    MultiplierBuffer buffer;
    FarMultiplier* m = far_build_multiplier<W>(&buffer, record, length);
    const FarProductFigures f{m->spectrum_bytes, m->work_bytes};
    m->~FarMultiplier();
    return f;
}

#define KVP_NEWTON_LAYOUT(W)                                                                      \
    template uint64_t newton_product_bytes<W>(uint64_t, uint64_t);                                \
    template FarProductFigures far_product_figures<W>(const SwapContext&, uint64_t);              \
    template FarProductFigures far_inplace_figures<W>(const SwapContext&, uint64_t);              \
    template FarProductFigures far_multiplier_figures<W>(const SwapContext&, uint64_t);

KVP_NEWTON_LAYOUT(uint32_t)
KVP_NEWTON_LAYOUT(uint64_t)

#undef KVP_NEWTON_LAYOUT

}  // namespace kvp
