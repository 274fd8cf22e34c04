// The products of the number views and the owning numbers' products without
// a context run code of higher layers: the views' products are the
// multiplication framework's front-ends (multiply/product_frontends.h), the
// self-contained products take the program-wide transform tables
// (algorithms/product_workspace.h). Those layers hand their functions over at
// start-up; a product before that is an internal error.
#pragma once

#include <cstdint>

#include "numbers/number_forward.h"

namespace kvp {

struct ComputeContext;

// The bodies of BigInt::set_sqr/set_mul, ExactFloat::set_sqr/set_mul (plain
// and extending) and BigFloat::set_mul/set_mul_small/set_sqr, with the
// destination first.
template <typename W>
struct ViewProducts {
    void (*int_sqr)(BigInt<W>& r, const ComputeContext& context, const BigInt<W>& a);
    void (*int_mul)(BigInt<W>& r, const ComputeContext& context, const BigInt<W>& a, const BigInt<W>& b);
    void (*exact_sqr)(ExactFloat<W>& r, const ComputeContext& context, const ExactFloat<W>& a);
    void (*exact_mul)(ExactFloat<W>& r, const ComputeContext& context, const ExactFloat<W>& a,
                      const ExactFloat<W>& b);
    void (*exact_mul_extend)(ExactFloat<W>& r, const ComputeContext& context, const ExactFloat<W>& a,
                             const ExactFloat<W>& b, int64_t t);
    void (*float_mul)(BigFloat<W>& r, uint64_t p, const ComputeContext& context, const BigFloat<W>& a,
                      const BigFloat<W>& b);
    void (*float_mul_small)(BigFloat<W>& r, uint64_t p, const ComputeContext& context, const BigFloat<W>& a,
                            const BigFloat<W>& b);
    void (*float_sqr)(BigFloat<W>& r, uint64_t p, const ComputeContext& context, const BigFloat<W>& a);
};

// What the owning numbers' set_sqr and set_mul that take a task count in
// place of a context do once the destination has its room: size the
// scratch, take the program-wide tables and Parallelizer, and run the view's
// product into the destination.
template <typename W>
struct SelfContainedProducts {
    void (*int_sqr)(BigInt<W>& r, const BigInt<W>& a, uint64_t tasks);
    void (*int_mul)(BigInt<W>& r, const BigInt<W>& a, const BigInt<W>& b, uint64_t tasks);
    void (*float_sqr)(BigFloat<W>& r, const BigFloat<W>& a, uint64_t p, uint64_t tasks);
    void (*float_mul)(BigFloat<W>& r, const BigFloat<W>& a, const BigFloat<W>& b, uint64_t p, uint64_t tasks);
};

// Null unsets them.
template <typename W>
void set_view_products(const ViewProducts<W>* products);
template <typename W>
void set_self_contained_products(const SelfContainedProducts<W>* products);

}  // namespace kvp
