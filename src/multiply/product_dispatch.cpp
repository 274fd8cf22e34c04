/*
 * Turns a window of a product into an operand cut, a table lookup and a call of the algorithm
 * found. The truncated products choose the algorithm by the sum of the lengths left after the cut.
 * The truncated scratch figures make the same cut and read their sizes off a multiplier built for
 * that length, so figures and product must keep cutting alike. The status functions wrap the plain
 * table calls and the scratch figures.
 */
#include "multiply/product_dispatch.h"

#include <utility>

#include "multiply/algorithm_table.h"
#include "multiply/mul_algorithm.h"
#include "numbers/compute_context.h"
#include "numbers/product_cut.h"

namespace kvp {

namespace {

// The in-memory algorithm of W's size for a product of `length` words.
template <typename W>
const MulAlgorithm<W>& algorithm_for(uint64_t length) {
    // The cast is unchecked: it holds only while the table for W contains algorithms of that word
    // type.
    return static_cast<const MulAlgorithm<W>&>(product_table<W>().get_algorithm(length));
}

// Calls op(s, e, first operand, its length, second operand, its length) on
// the cut operands.
template <typename W, class Op>
void run_cut(uint64_t s, uint64_t e, const W* a, uint64_t na, const W* b, uint64_t nb, Op op) {
    const ProductCut c = cut_product(s, e, na, nb);
    // The skips and lengths in the cut refer to the operands after the exchange, so the swap has
    // to come before they are applied.
    if (c.swapped) std::swap(a, b);
    op(c.s, c.e, a + c.skip_a, c.na, b + c.skip_b, c.nb);
}

template <typename W>
ProductScratch multiplier_figures(uint64_t length, uint64_t tasks) {
    MultiplierBuffer buffer;
    // The guard is declared after the buffer and therefore destroyed first, while the storage
    // handed to build_multiplier still exists.
    MultiplierGuard m(AlgorithmTable::build_multiplier<W>(&buffer, length, tasks));
    // One spectrum for each operand plus the work area: a spectrum of 1000 bytes and 300 bytes of
    // work give 2300.
    return ProductScratch{2 * m->spectrum_bytes + m->work_bytes, m->spectrum_bytes};
}

}  // namespace

template <typename W>
ProductScratch mul_scratch_bytes(uint64_t length, uint64_t tasks) {
    return multiplier_figures<W>(length, tasks);
}

template <typename W>
ProductScratch mul_scratch_bytes(uint64_t a, uint64_t b, uint64_t tasks) {
    return multiplier_figures<W>(a + b, tasks);
}

template <typename W>
uint64_t mul_truncated_scratch_bytes(uint64_t s, uint64_t e, uint64_t a, uint64_t b, uint64_t tasks) {
    const ProductCut cut = cut_product(s, e, a, b);
    // Sized by the cut lengths, not by a + b, because the dispatcher looks up its algorithm by the
    // cut lengths too.
    return multiplier_figures<W>(cut.na + cut.nb, tasks).bytes;
}

template <typename W>
uint64_t mul_float_scratch_bytes(uint64_t a, uint64_t b, uint64_t p, uint64_t tasks) {
    const uint64_t length = a + b;
    // For a = b = 100 and p = 50, 52 words are kept and the window is [148, 200). For p = 300 the
    // whole 200 words are kept and the window starts at 0.
    const uint64_t kept = p + 2 < length ? p + 2 : length;
    return mul_truncated_scratch_bytes<W>(length - kept, length, a, b, tasks);
}

template <typename W>
void mul_truncated_dispatch(const ComputeContext& context, W* out, uint64_t s, uint64_t e, const W* a, uint64_t na,
                            const W* b, uint64_t nb) {
    // The algorithm gets the window as restated for the cut operands, cs and ce, while out is
    // passed unshifted: its first word is still the first word of the requested window.
    run_cut(s, e, a, na, b, nb, [&](uint64_t cs, uint64_t ce, const W* x, uint64_t nx, const W* y, uint64_t ny) {
        algorithm_for<W>(nx + ny).mul_truncated(context, out, cs, ce, x, nx, y, ny);
    });
}

template <typename W>
void mul_truncated_dispatch_sized(const ComputeContext& context, W* out, uint64_t s, uint64_t e, const W* a,
                                  uint64_t na, const W* b, uint64_t nb) {
    // The same cut and lookup as the plain form; only the algorithm's entry point differs.
    run_cut(s, e, a, na, b, nb, [&](uint64_t cs, uint64_t ce, const W* x, uint64_t nx, const W* y, uint64_t ny) {
        algorithm_for<W>(nx + ny).mul_truncated_sized(context, out, cs, ce, x, nx, y, ny);
    });
}

template <typename W>
void sqr_truncated_dispatch(const ComputeContext& context, W* out, uint64_t s, uint64_t e, const W* in, uint64_t n) {
    // One skip and one length serve both factors, so the cut operand is still squared and the
    // product has 2 * c.na words.
    const ProductCut c = cut_square(s, e, n);
    algorithm_for<W>(2 * c.na).sqr_truncated(context, out, c.s, c.e, in + c.skip_a, c.na);
}

template <typename W>
int table_sqr_status(const ComputeContext& context, W* out, const W* in, uint64_t n) {
    AlgorithmTable::get_algorithm_sqr(context, out, in, n);
    return 0;
}

template <typename W>
int table_mul_status(const ComputeContext& context, W* out, const W* a, uint64_t na, const W* b, uint64_t nb) {
    AlgorithmTable::get_algorithm_mul(context, out, a, na, b, nb);
    return 0;
}

// If the figure cannot be computed, the exception leaves before the store and *out keeps its old
// value.
template <typename W>
int table_scratch_status(uint64_t* out, uint64_t length, uint64_t tasks) {
    *out = mul_scratch_bytes<W>(length, tasks).bytes;
    return 0;
}

template <typename W>
int table_truncated_scratch_status(uint64_t* out, uint64_t s, uint64_t e, uint64_t a, uint64_t b, uint64_t tasks) {
    *out = mul_truncated_scratch_bytes<W>(s, e, a, b, tasks);
    return 0;
}

// The templates are defined only in this source, so one missing from this list would fail to link
// for its users. The last entry supplies the closing semicolon, which is why the uses below have
// none.
#define KVP_INSTANTIATE(W)                                                                                         \
    template ProductScratch mul_scratch_bytes<W>(uint64_t, uint64_t);                                              \
    template ProductScratch mul_scratch_bytes<W>(uint64_t, uint64_t, uint64_t);                                    \
    template uint64_t mul_truncated_scratch_bytes<W>(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);            \
    template uint64_t mul_float_scratch_bytes<W>(uint64_t, uint64_t, uint64_t, uint64_t);                          \
    template void mul_truncated_dispatch<W>(const ComputeContext&, W*, uint64_t, uint64_t, const W*, uint64_t,     \
                                            const W*, uint64_t);                                                   \
    template void mul_truncated_dispatch_sized<W>(const ComputeContext&, W*, uint64_t, uint64_t, const W*,         \
                                                  uint64_t, const W*, uint64_t);                                   \
    template void sqr_truncated_dispatch<W>(const ComputeContext&, W*, uint64_t, uint64_t, const W*, uint64_t);    \
    template int table_sqr_status<W>(const ComputeContext&, W*, const W*, uint64_t);                               \
    template int table_mul_status<W>(const ComputeContext&, W*, const W*, uint64_t, const W*, uint64_t);           \
    template int table_scratch_status<W>(uint64_t*, uint64_t, uint64_t);                                           \
    template int table_truncated_scratch_status<W>(uint64_t*, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);

KVP_INSTANTIATE(uint32_t)
KVP_INSTANTIATE(uint64_t)

#undef KVP_INSTANTIATE

}  // namespace kvp
