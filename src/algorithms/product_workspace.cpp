// Products for callers without a ComputeContext: each call sizes its
// scratch, takes the program-wide tables and Parallelizer, makes room in the
// destination and runs the product front-end.
#include "algorithms/product_workspace.h"

#include <utility>

#include "algorithms/transform_tables.h"
#include "multiply/product_dispatch.h"
#include "numbers/block_allocator.h"
#include "numbers/number_object.h"
#include "platform/parallel/shared_parallelizer.h"

namespace kvp {

ProductWorkspace::ProductWorkspace(uint64_t tasks, TransformTableSet* tables, uint64_t scratch_bytes) {
    context.tasks = tasks;
    context.parallelizer = &shared_parallelizer();
    context.allocator = &default_block_allocator();
    context.tables = tables;
    if (scratch_bytes <= inline_scratch_bytes) {
        context.scratch = inline_scratch;
    } else {
        BlockAllocator& allocator = default_block_allocator();
        scratch_block = allocator.allocate(scratch_bytes, 64);
        scratch_allocator = &allocator;
        context.scratch = scratch_block;
    }
    context.scratch_bytes = scratch_bytes;
}

ProductWorkspace::~ProductWorkspace() {
    number_detail::give_back_or_exit(scratch_allocator, scratch_block);
}

namespace {

// Tables for the full product length, then the workspace, then the product;
// the workspace gives its scratch back also when the product fails. A zero
// operand needs neither scratch nor tables.
template <typename W, class Product>
void run_product(uint64_t tasks, uint64_t length, bool zero, uint64_t scratch_bytes, Product&& product) {
    TransformTableSet* tables = zero ? nullptr : &acquire_transform_tables(length * sizeof(W) * 8);
    ProductWorkspace workspace(tasks, tables, zero ? 0 : scratch_bytes);
    product(workspace.context);
}

// min(p + 2, length) without overflowing p + 2.
uint64_t kept_words(uint64_t p, uint64_t length) {
    return (p >= length || length - p <= 2) ? length : p + 2;
}

}  // namespace

template <typename W>
void NumberObject<BigInt<W>>::set_sqr(const BigInt<W>& a, uint64_t tasks) {
    const uint64_t length = 2 * a.length;
    this->make_room(default_block_allocator(), length);
    const bool zero = a.length == 0;
    const uint64_t scratch = zero ? 0 : mul_scratch_bytes<W>(length, tasks).bytes;
    run_product<W>(tasks, length, zero, scratch,
                   [&](const ComputeContext& context) { BigInt<W>::set_sqr(context, a); });
}

template <typename W>
void NumberObject<BigInt<W>>::set_mul(const BigInt<W>& a, const BigInt<W>& b, uint64_t tasks) {
    const uint64_t length = a.length + b.length;
    this->make_room(default_block_allocator(), length);
    const bool zero = a.length == 0 || b.length == 0;
    const uint64_t scratch = zero ? 0 : mul_scratch_bytes<W>(length, tasks).bytes;
    run_product<W>(tasks, length, zero, scratch,
                   [&](const ComputeContext& context) { BigInt<W>::set_mul(context, a, b); });
}

template <typename W>
NumberObject<BigInt<W>>& NumberObject<BigInt<W>>::operator*=(const BigInt<W>& b) {
    // Through a temporary: the destination of a product is never an operand.
    NumberObject product;
    product.start_inline();
    product.sign = 1;
    product.set_mul(*this, b, 1);
    *this = std::move(product);
    return *this;
}

template <typename W>
void NumberObject<BigFloat<W>>::set_sqr(const BigFloat<W>& a, uint64_t p, uint64_t tasks) {
    const uint64_t length = 2 * a.length;
    this->make_room(default_block_allocator(), product_room(a, a, p));
    const bool zero = a.length == 0;
    const uint64_t kept = kept_words(p, length);
    const uint64_t scratch =
        zero ? 0 : mul_truncated_scratch_bytes<W>(length - kept, length, a.length, a.length, tasks);
    run_product<W>(tasks, length, zero, scratch,
                   [&](const ComputeContext& context) { BigFloat<W>::set_sqr(p, context, a); });
}

template <typename W>
void NumberObject<BigFloat<W>>::set_mul(const BigFloat<W>& a, const BigFloat<W>& b, uint64_t p, uint64_t tasks) {
    const uint64_t length = a.length + b.length;
    this->make_room(default_block_allocator(), product_room(a, b, p));
    const bool zero = a.length == 0 || b.length == 0;
    const uint64_t kept = kept_words(p, length);
    const uint64_t scratch =
        zero ? 0 : mul_truncated_scratch_bytes<W>(length - kept, length, a.length, b.length, tasks);
    run_product<W>(tasks, length, zero, scratch,
                   [&](const ComputeContext& context) { BigFloat<W>::set_mul(p, context, a, b); });
}

#define KVP_PRODUCT_WORKSPACE_INSTANTIATE(W)                                                              \
    template void NumberObject<BigInt<W>>::set_sqr(const BigInt<W>&, uint64_t);                          \
    template void NumberObject<BigInt<W>>::set_mul(const BigInt<W>&, const BigInt<W>&, uint64_t);        \
    template NumberObject<BigInt<W>>& NumberObject<BigInt<W>>::operator*=(const BigInt<W>&);             \
    template void NumberObject<BigFloat<W>>::set_sqr(const BigFloat<W>&, uint64_t, uint64_t);            \
    template void NumberObject<BigFloat<W>>::set_mul(const BigFloat<W>&, const BigFloat<W>&, uint64_t, uint64_t);

KVP_PRODUCT_WORKSPACE_INSTANTIATE(uint32_t)
KVP_PRODUCT_WORKSPACE_INSTANTIATE(uint64_t)

#undef KVP_PRODUCT_WORKSPACE_INSTANTIATE

}  // namespace kvp
