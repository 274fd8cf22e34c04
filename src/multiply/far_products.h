// Far-memory products: the lookups that pick a far-memory algorithm by
// product length from the far-memory table of a word size and run it, on the
// swap-mode context (numbers/swap_context.h). The products of far floats are built on them
// (algorithms/swap_float_products.h).
//
// Every lookup takes the first row whose threshold is at least the length;
// without one it raises LimitExceededException "AlgorithmTable::get_algorithm()"
// with the length, before anything is allocated.
#pragma once

#include <cstdint>
#include <memory>

#include "numbers/swap_context.h"

namespace kvp {

class AlgorithmTable;
class FarMemory;
class SwapTransform;
class FileAllocator;
class PersistentMemory;
class StatusNode;
struct FarProductContext;

// The record handed to far algorithms, from the context's fields.
FarProductContext far_product_record(const SwapContext& context);

// The far-memory table that far products of W's size look up: the start-up
// "Swap: 32-bit Word" / "Swap: 64-bit Word" table unless a test has put
// another in its place (null restores it; not to be changed while products
// run).
template <typename W>
const AlgorithmTable& far_product_table();
template <typename W>
void set_far_product_table(const AlgorithmTable* table);

// The far form of AlgorithmTable::build_multiplier: the chosen algorithm's
// far multiplier for a product of `length` words, built in `buffer` (a
// MultiplierBuffer); the caller destroys it.
template <typename W>
SwapTransform* far_build_multiplier(void* buffer, const FarProductContext& record, uint64_t length);

// The chosen algorithm's product_bytes: the bytes a product of `length` words
// needs, the lowest bit set when that fits the record's memory.
template <typename W>
uint64_t far_mul_memory_check(const FarProductContext& record, uint64_t length);

// Window [s, e) of the square of the n words at byte `offset` of `in` into a
// new far array of `words` words put into `result` (lookup 2n).
template <typename W>
void far_sqr_truncated(std::unique_ptr<PersistentMemory>& result, StatusNode* sink, const FarProductContext& record,
                       FileAllocator& allocator, uint64_t words, uint64_t s, uint64_t e, FarMemory& in,
                       uint64_t offset, uint64_t n);
// Window [s, e) of A * B (lookup a + b).
template <typename W>
void far_mul_truncated(std::unique_ptr<PersistentMemory>& result, StatusNode* sink, const FarProductContext& record,
                       FileAllocator& allocator, uint64_t words, uint64_t s, uint64_t e, FarMemory& a,
                       uint64_t a_offset, uint64_t na, FarMemory& b, uint64_t b_offset, uint64_t nb);
// As far_mul_truncated, through the algorithm's alternative truncated product.
template <typename W>
void far_mul_truncated_alt(std::unique_ptr<PersistentMemory>& result, StatusNode* sink, const FarProductContext& record,
                           FileAllocator& allocator, uint64_t words, uint64_t s, uint64_t e, FarMemory& a,
                           uint64_t a_offset, uint64_t na, FarMemory& b, uint64_t b_offset, uint64_t nb);

}  // namespace kvp
