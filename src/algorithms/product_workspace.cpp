// Products for callers without a ComputeContext: each call sizes its
// scratch, takes the program-wide tables and Parallelizer, makes room in the
// destination and runs the product front-end. The owning numbers reach them
// through the table handed over at start-up.
#include "algorithms/product_workspace.h"

#include "algorithms/transform_tables.h"
#include "multiply/product_dispatch.h"
#include "numbers/block_allocator.h"
#include "numbers/number_object.h"
#include "numbers/product_hooks.h"
#include "platform/parallel/shared_parallelizer.h"

namespace kvp {

// Fills the context a product runs with. Small scratch comes from the buffer inside the object,
// larger scratch from the block allocator, aligned to 64 bytes. The context may point into the
// object itself, so it must not be used after the workspace is gone.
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
        // Kept so that the destructor returns the block to the allocator it came from.
        scratch_allocator = &allocator;
        context.scratch = scratch_block;
    }
    // Records the size asked for, even when the inline buffer is larger.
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
void run_in_workspace(uint64_t tasks, uint64_t length, bool zero, uint64_t scratch_bytes, Product&& product) {
    // The length is in words and the tables are sized in bits: 1000 words of 64 bits ask for
    // 64000.
    TransformTableSet* tables = zero ? nullptr : &acquire_shared_mul_tables(length * sizeof(W) * 8);
    ProductWorkspace workspace(tasks, tables, zero ? 0 : scratch_bytes);
    product(workspace.context);
}

// min(p + 2, length) without overflowing p + 2.
uint64_t kept_product_words(uint64_t p, uint64_t length) {
    // The first test also keeps length - p from wrapping. With length 100, p = 10 keeps 12 words,
    // p = 99 keeps all 100, and a p near 2^64 keeps 100 as well.
    return (p >= length || length - p <= 2) ? length : p + 2;
}

template <typename W>
void workspace_int_sqr(BigInt<W>& r, const BigInt<W>& a, uint64_t tasks) {
    const uint64_t length = 2 * a.length;
    const bool zero = a.length == 0;
    // A number of length 0 is zero, and the scratch sizing is skipped for it. The product call
    // still runs, so r is set in that case too.
    const uint64_t scratch = zero ? 0 : mul_scratch_bytes<W>(length, tasks).bytes;
    run_in_workspace<W>(tasks, length, zero, scratch,
                        [&](const ComputeContext& context) { r.set_sqr(context, a); });
}

template <typename W>
void workspace_int_mul(BigInt<W>& r, const BigInt<W>& a, const BigInt<W>& b, uint64_t tasks) {
    const uint64_t length = a.length + b.length;
    // One zero factor is enough, although length is then still the other factor's length.
    const bool zero = a.length == 0 || b.length == 0;
    const uint64_t scratch = zero ? 0 : mul_scratch_bytes<W>(length, tasks).bytes;
    run_in_workspace<W>(tasks, length, zero, scratch,
                        [&](const ComputeContext& context) { r.set_mul(context, a, b); });
}

template <typename W>
void workspace_float_sqr(BigFloat<W>& r, const BigFloat<W>& a, uint64_t p, uint64_t tasks) {
    const uint64_t length = 2 * a.length;
    const bool zero = a.length == 0;
    const uint64_t kept = kept_product_words(p, length);
    // The first argument counts the low words left out. For a of 50 words and p = 10, length is
    // 100, kept is 12 and 88 are dropped; at p = 98 or more nothing is dropped.
    const uint64_t scratch =
        zero ? 0 : mul_truncated_scratch_bytes<W>(length - kept, length, a.length, a.length, tasks);
    run_in_workspace<W>(tasks, length, zero, scratch,
                        [&](const ComputeContext& context) { r.set_sqr(p, context, a); });
}

template <typename W>
void workspace_float_mul(BigFloat<W>& r, const BigFloat<W>& a, const BigFloat<W>& b, uint64_t p, uint64_t tasks) {
    const uint64_t length = a.length + b.length;
    const bool zero = a.length == 0 || b.length == 0;
    const uint64_t kept = kept_product_words(p, length);
    const uint64_t scratch =
        zero ? 0 : mul_truncated_scratch_bytes<W>(length - kept, length, a.length, b.length, tasks);
    // The lambda captures by reference, which is fine because run_in_workspace calls it before
    // returning.
    run_in_workspace<W>(tasks, length, zero, scratch,
                        [&](const ComputeContext& context) { r.set_mul(p, context, a, b); });
}

// One constant table of function pointers per word type. It has static storage, so the addresses
// handed over below stay valid for the whole run.
template <typename W>
constexpr SelfContainedProducts<W> self_contained{&workspace_int_sqr<W>, &workspace_int_mul<W>, &workspace_float_sqr<W>,
                                                  &workspace_float_mul<W>};

}  // namespace

void register_self_contained_products() {
    set_self_contained_products<uint32_t>(&self_contained<uint32_t>);
    set_self_contained_products<uint64_t>(&self_contained<uint64_t>);
}

}  // namespace kvp
