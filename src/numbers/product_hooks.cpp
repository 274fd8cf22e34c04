// The products of the views and the self-contained products of the owning
// numbers, each a call through the table its layer handed over; the owning
// numbers make their room first.
#include "numbers/product_hooks.h"

#include <atomic>
#include <utility>

#include "core/raise.h"
#include "numbers/block_allocator.h"
#include "numbers/number_object.h"
#include "numbers/number_views.h"

namespace kvp {

namespace {

// One slot for each table type, so the two kinds of table and the two word widths are set
// independently of each other. A slot is null until its setter runs.
template <class Table>
std::atomic<const Table*> handed_over{nullptr};

// Fetches the table for a product on every call, so a table set later takes effect from the next
// product on.
template <class Table>
const Table& table() {
    // Pairs with the release store in the setters: a thread that sees the pointer also sees the
    // table entries written before it was handed over.
    const Table* t = handed_over<Table>.load(std::memory_order_acquire);
    // Stops a product that runs before its layer has handed over the table, instead of calling
    // through a null pointer.
    if (t == nullptr) throw_unreachable();
    return *t;
}

}  // namespace

// Keeps the pointer and makes no copy, so the table must outlive every product that may use it.
// Each word width needs its own call.
template <typename W>
void set_view_products(const ViewProducts<W>* products) {
    handed_over<ViewProducts<W>>.store(products, std::memory_order_release);
}

// Same contract as set_view_products, but for a separate slot: setting one kind of table leaves
// the other as it was.
template <typename W>
void set_self_contained_products(const SelfContainedProducts<W>* products) {
    handed_over<SelfContainedProducts<W>>.store(products, std::memory_order_release);
}

template <typename W>
void BigInt<W>::set_sqr(const ComputeContext& context, const BigInt& a) {
    // The view products make no room here: the destination is passed on as it stands, so the
    // caller must have given it enough storage.
    table<ViewProducts<W>>().int_sqr(*this, context, a);
}

template <typename W>
void BigInt<W>::set_mul(const ComputeContext& context, const BigInt& a, const BigInt& b) {
    table<ViewProducts<W>>().int_mul(*this, context, a, b);
}

template <typename W>
void ExactFloat<W>::set_sqr(const ComputeContext& context, const ExactFloat& a) {
    table<ViewProducts<W>>().exact_sqr(*this, context, a);
}

template <typename W>
void ExactFloat<W>::set_mul(const ComputeContext& context, const ExactFloat& a, const ExactFloat& b) {
    table<ViewProducts<W>>().exact_mul(*this, context, a, b);
}

template <typename W>
void ExactFloat<W>::set_mul(const ComputeContext& context, const ExactFloat& a, const ExactFloat& b, int64_t t) {
    // The extending form has its own table entry, which receives t unchanged.
    table<ViewProducts<W>>().exact_mul_extend(*this, context, a, b, t);
}

template <typename W>
void BigFloat<W>::set_mul(uint64_t p, const ComputeContext& context, const BigFloat& a, const BigFloat& b) {
    // The table entries take the destination first and p second, unlike the argument order of the
    // self-contained float products below.
    table<ViewProducts<W>>().float_mul(*this, p, context, a, b);
}

template <typename W>
void BigFloat<W>::set_mul_small(uint64_t p, const ComputeContext& context, const BigFloat& a, const BigFloat& b) {
    // A separate entry from float_mul: the caller chooses between the two, and nothing here looks
    // at the operand sizes.
    table<ViewProducts<W>>().float_mul_small(*this, p, context, a, b);
}

template <typename W>
void BigFloat<W>::set_sqr(uint64_t p, const ComputeContext& context, const BigFloat& a) {
    table<ViewProducts<W>>().float_sqr(*this, p, context, a);
}

template <typename W>
void NumberObject<BigInt<W>>::set_sqr(const BigInt<W>& a, uint64_t tasks) {
    // The square of n words has at most 2n words. Room must come first, because the table function
    // writes into the destination as a plain view.
    this->make_room(default_block_allocator(), 2 * a.length);
    // NumberObject passes as its BigInt base here, so the function behind the table sees words and
    // length but not the owner.
    table<SelfContainedProducts<W>>().int_sqr(*this, a, tasks);
}

template <typename W>
void NumberObject<BigInt<W>>::set_mul(const BigInt<W>& a, const BigInt<W>& b, uint64_t tasks) {
    // A product of 3 and 2 words, for instance, has at most 5.
    this->make_room(default_block_allocator(), a.length + b.length);
    table<SelfContainedProducts<W>>().int_mul(*this, a, b, tasks);
}

template <typename W>
NumberObject<BigInt<W>>& NumberObject<BigInt<W>>::operator*=(const BigInt<W>& b) {
    // Through a temporary: the destination of a product is never an operand.
    NumberObject product;
    // Starts without room for the product; set_mul below makes it from the operand lengths.
    product.start_inline();
    product.sign = 1;
    // Runs as one task. *this is read here and replaced only afterwards, so it keeps its value if
    // the product throws, and b may be *this.
    product.set_mul(*this, b, 1);
    *this = std::move(product);
    return *this;
}

template <typename W>
void NumberObject<BigFloat<W>>::set_sqr(const BigFloat<W>& a, uint64_t p, uint64_t tasks) {
    // The room depends on p as well as on the operand, so the p given here must be the one passed
    // to the product below.
    this->make_room(default_block_allocator(), product_room(a, a, p));
    table<SelfContainedProducts<W>>().float_sqr(*this, a, p, tasks);
}

template <typename W>
void NumberObject<BigFloat<W>>::set_mul(const BigFloat<W>& a, const BigFloat<W>& b, uint64_t p, uint64_t tasks) {
    // As in set_sqr, the destination's storage may be replaced here, before the operands are read;
    // a product into one of its own operands has to go through a temporary.
    this->make_room(default_block_allocator(), product_room(a, b, p));
    table<SelfContainedProducts<W>>().float_mul(*this, a, b, p, tasks);
}

// Lists both the setters and the members, since their templates are defined only in this source
// file. A product added above needs a line here as well as an entry in its table.
#define KVP_PRODUCT_HOOKS_INSTANTIATE(W)                                                                         \
    template void set_view_products<W>(const ViewProducts<W>*);                                                  \
    template void set_self_contained_products<W>(const SelfContainedProducts<W>*);                               \
    template void BigInt<W>::set_sqr(const ComputeContext&, const BigInt<W>&);                                   \
    template void BigInt<W>::set_mul(const ComputeContext&, const BigInt<W>&, const BigInt<W>&);                 \
    template void ExactFloat<W>::set_sqr(const ComputeContext&, const ExactFloat<W>&);                           \
    template void ExactFloat<W>::set_mul(const ComputeContext&, const ExactFloat<W>&, const ExactFloat<W>&);     \
    template void ExactFloat<W>::set_mul(const ComputeContext&, const ExactFloat<W>&, const ExactFloat<W>&,      \
                                         int64_t);                                                               \
    template void BigFloat<W>::set_mul(uint64_t, const ComputeContext&, const BigFloat<W>&, const BigFloat<W>&); \
    template void BigFloat<W>::set_mul_small(uint64_t, const ComputeContext&, const BigFloat<W>&,                \
                                             const BigFloat<W>&);                                                \
    template void BigFloat<W>::set_sqr(uint64_t, const ComputeContext&, const BigFloat<W>&);                     \
    template void NumberObject<BigInt<W>>::set_sqr(const BigInt<W>&, uint64_t);                                  \
    template void NumberObject<BigInt<W>>::set_mul(const BigInt<W>&, const BigInt<W>&, uint64_t);                \
    template NumberObject<BigInt<W>>& NumberObject<BigInt<W>>::operator*=(const BigInt<W>&);                     \
    template void NumberObject<BigFloat<W>>::set_sqr(const BigFloat<W>&, uint64_t, uint64_t);                    \
    template void NumberObject<BigFloat<W>>::set_mul(const BigFloat<W>&, const BigFloat<W>&, uint64_t, uint64_t);

// The two word widths each get their own setters, slots and products.
KVP_PRODUCT_HOOKS_INSTANTIATE(uint32_t)
KVP_PRODUCT_HOOKS_INSTANTIATE(uint64_t)

#undef KVP_PRODUCT_HOOKS_INSTANTIATE

}  // namespace kvp
