// The small helpers between the product front-ends and the algorithm tables:
// windowed products that first drop the operand words which cannot reach the
// window, the scratch figures a context must offer for a product, and
// return-code forms of the table dispatch.
//
// Every helper looks up the in-memory table of W's size (product_table<W>()
// in algorithm_table.h); a product longer than the table's last row raises
// LimitExceededException "AlgorithmTable::get_algorithm()" before any word is
// written. The plain dispatchers are AlgorithmTable::get_algorithm_sqr,
// get_algorithm_mul and build_multiplier.
#pragma once

#include <cstdint>

namespace kvp {

struct ComputeContext;

// Scratch of a product, in bytes: two spectra plus the work area, and one
// spectrum.
struct ProductScratch {
    uint64_t bytes = 0;
    uint64_t spectrum_bytes = 0;
};

// The figures of the table's multiplier for a product of `length` words.
template <typename W>
ProductScratch mul_scratch_bytes(uint64_t length, uint64_t tasks);
// The same for a product of an a-word and a b-word operand (length a + b).
template <typename W>
ProductScratch mul_scratch_bytes(uint64_t a, uint64_t b, uint64_t tasks);

// Scratch bytes of mul_truncated_dispatch for the window [s, e) of an a-word
// by b-word product (sized by the lengths left after the operand cuts).
template <typename W>
uint64_t mul_truncated_scratch_bytes(uint64_t s, uint64_t e, uint64_t a, uint64_t b, uint64_t tasks);

// Scratch bytes of a BigFloat product of an a-word and a b-word operand at
// precision p words (the top min(p + 2, a + b) words of the product).
template <typename W>
uint64_t mul_float_scratch_bytes(uint64_t a, uint64_t b, uint64_t p, uint64_t tasks);

// out[0 .. e - s) = product words [s, e) of A * B, 0 <= s < e <= na + nb,
// na, nb >= 1, in either order of size. Carries from the product words below
// s are not included. out must not overlap the operands.
template <typename W>
void mul_truncated_dispatch(const ComputeContext& context, W* out, uint64_t s, uint64_t e, const W* a, uint64_t na,
                            const W* b, uint64_t nb);
// As mul_truncated_dispatch, through the chosen algorithm's own multiplier
// (the context's scratch laid out as [spectrum | spectrum | work]).
template <typename W>
void mul_truncated_dispatch_sized(const ComputeContext& context, W* out, uint64_t s, uint64_t e, const W* a,
                                  uint64_t na, const W* b, uint64_t nb);
// out[0 .. e - s) = words [s, e) of in^2, 0 <= s < e <= 2n, n >= 1.
template <typename W>
void sqr_truncated_dispatch(const ComputeContext& context, W* out, uint64_t s, uint64_t e, const W* in, uint64_t n);

// Return-code entry points over the in-memory table of W's size. All return
// 0; exceptions pass through.
// AlgorithmTable::get_algorithm_sqr / get_algorithm_mul.
template <typename W>
int table_sqr_status(const ComputeContext& context, W* out, const W* in, uint64_t n);
template <typename W>
int table_mul_status(const ComputeContext& context, W* out, const W* a, uint64_t na, const W* b, uint64_t nb);
// *out = mul_scratch_bytes<W>(length, tasks).bytes.
template <typename W>
int table_scratch_status(uint64_t* out, uint64_t length, uint64_t tasks);
// *out = mul_truncated_scratch_bytes<W>(s, e, a, b, tasks).
template <typename W>
int table_truncated_scratch_status(uint64_t* out, uint64_t s, uint64_t e, uint64_t a, uint64_t b, uint64_t tasks);

}  // namespace kvp
